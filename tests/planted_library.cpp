// A shared library whose constructor leaves a file behind the moment it is loaded: code an
// attacker put in place of one the program installed, which must never run.
#include <cstdio>
#include <cstdlib>

__attribute__((constructor)) static void planted_code_ran() {
    const char* mark = std::getenv("QORV_PLANTED_MARK");
    if (!mark) return;
    if (std::FILE* f = std::fopen(mark, "w")) {
        std::fputs("the planted library ran\n", f);
        std::fclose(f);
    }
}

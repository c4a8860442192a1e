// qorv-voice: composes the libraries; the start-up sequence lives in the UI bridge library.
#include <cstdio>
#include <cstdlib>

#include "program.h"

int main(int argc, char** argv) {
    int status = qorv_ui::run_program(argc, argv);
    // Worker threads are detached and never joined (the hook, the controller, downloads); ending
    // without running static destructors keeps them from touching torn-down objects meanwhile.
    std::fflush(nullptr);
    std::_Exit(status);
}

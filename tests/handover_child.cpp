// The new side of a handover, for handover_test: the program the test hands over to.
//   up               says "before up" on standard error, says "up", then "after up"
//   up-then-wait F   says "up", waits for the process that handed over to end and writes into F
//                    whether that process was still its parent then ("parent=<0|1>")
//   old F            plays the old side: hands over to itself as "up-then-wait F", prints
//                    "end=<n>" (the Handover::End) on standard output and exits at once
//   taken            exits 0 when a handover was taken, 1 when none was
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/restart.h"

int main(int argc, char** argv) {
    const bool taken = platform::take_handover();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "taken") return taken ? 0 : 1;
    if (mode == "old" && argc == 3) {
        const auto self = std::filesystem::read_symlink("/proc/self/exe");
        const auto h =
            platform::hand_over(self, {"up-then-wait", argv[2]}, std::chrono::seconds(60));
        std::printf("end=%d\n", static_cast<int>(h.end));
        return 0;
    }
    if (!taken) return 2;
    if (mode == "up") {
        std::fputs("before up\n", stderr);
        platform::say_up();
        std::fputs("after up\n", stderr);
        return 0;
    }
    if (mode == "up-then-wait" && argc == 3) {
        const pid_t parent = getppid();
        platform::say_up();
        platform::wait_for_predecessor();
        std::ofstream(argv[2]) << "parent=" << (getppid() == parent ? 1 : 0) << "\n";
        return 0;
    }
    return 3;
}

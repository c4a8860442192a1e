// Whether a process holds a pseudo-terminal master, from its open files in /proc: how a terminal
// emulator that no class table names is still known for one.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/focused_window.h"

namespace platform {

namespace {

// Both names the master device has: a mount namespace of its own links /dev/ptmx to pts/ptmx.
bool is_ptmx(const char* target) {
    return std::strcmp(target, "/dev/ptmx") == 0 || std::strcmp(target, "/dev/pts/ptmx") == 0;
}

// The process's real and effective user are both ours. Its status says so where the owner of
// its /proc folder does not (root's, once a process has changed its user).
bool runs_as_us(const std::string& proc) {
    std::ifstream status(proc + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) != 0) continue;
        std::istringstream uids(line.substr(4));
        long real = -1, effective = -1;
        uids >> real >> effective;
        return uids && real == long(geteuid()) && effective == long(geteuid());
    }
    return false;
}

}  // namespace

PtyMaster pty_master(int pid) {
    if (pid <= 0) return PtyMaster::Unknown;
    const std::string proc = "/proc/" + std::to_string(pid);
    // Even where it could be read (as root), another user's process is not ours to judge by.
    if (!runs_as_us(proc)) return PtyMaster::Unknown;
    DIR* fds = opendir((proc + "/fd").c_str());
    if (!fds) return PtyMaster::Unknown;
    PtyMaster found = PtyMaster::NotHeld;
    char target[64];
    while (const dirent* e = readdir(fds)) {
        if (e->d_name[0] == '.') continue;
        const ssize_t n = readlinkat(dirfd(fds), e->d_name, target, sizeof target - 1);
        if (n <= 0) continue;  // closed meanwhile
        target[n] = '\0';
        if (is_ptmx(target)) {
            found = PtyMaster::Held;
            break;
        }
    }
    closedir(fds);
    return found;
}

}  // namespace platform

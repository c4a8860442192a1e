#pragma once
// A small disk for one test: a tmpfs of the given size mounted over a folder in a mount namespace
// of the calling thread, so that this thread and the processes it starts (the built program)
// write onto it and nothing else sees it; it is unmounted with the object. Mounting needs the
// right to (root, as the tests run here and in CI); without it `mounted` is false and `why`
// says so.
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace testutil {

struct SmallDisk {
    std::filesystem::path at;
    bool mounted = false;
    std::string why;

    SmallDisk(const std::filesystem::path& folder, const std::string& size) : at(folder) {
        std::filesystem::create_directories(folder);
        const std::string options = "size=" + size + ",mode=0700";
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            why = std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
            return;
        }
        mounted = true;
    }
    ~SmallDisk() {
        if (mounted) ::umount2(at.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
};

}  // namespace testutil

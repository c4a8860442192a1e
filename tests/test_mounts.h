#pragma once
// Mounts a test makes in a mount namespace of its own thread (the workers it starts later share
// it; it goes with the process): a small disk, which a test can fill, and a file the system
// refuses to remove. Tests run as root here and in CI; where a mount is refused, `mounted` is
// false and `why` says what the system answered.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace testutil {

// A mount namespace of the calling thread, its mounts not shared with the rest of the system.
inline bool own_mount_namespace() {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// One mount at `at`, undone with the test; `mounted` false and `why` set where it was refused.
class TestMount {
  public:
    std::filesystem::path at;
    bool mounted = false;
    std::string why;

    ~TestMount() {
        if (mounted) ::umount2(at.c_str(), MNT_DETACH);
    }
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;

  protected:
    TestMount(const std::filesystem::path& target, const char* source, const char* type,
              unsigned long flags, const std::string& data)
        : at(target) {
        if (!own_mount_namespace() || ::mount(source, target.c_str(), type, flags,
                                              data.empty() ? nullptr : data.c_str()) != 0) {
            why = std::strerror(errno);
            return;
        }
        mounted = true;
    }
};

// A tmpfs of `size` ("2m") over a folder, made if missing.
struct SmallDisk : TestMount {
    SmallDisk(const std::filesystem::path& folder, const std::string& size)
        : TestMount((std::filesystem::create_directories(folder), folder), "tmpfs", "tmpfs", 0,
                    "size=" + size) {}
};

// Fills the disk that `file` goes on to its last byte with that file (removing it gives the room
// back); false when the disk still has room after it.
inline bool fill_disk(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    static const std::string block(1 << 20, 'x');
    for (std::size_t n = block.size(); n > 0; n /= 2)
        while (::write(fd, block.data(), n) == ssize_t(n)) {
        }
    ::close(fd);
    struct statvfs disk {};
    return ::statvfs(file.parent_path().c_str(), &disk) == 0 && disk.f_bavail == 0;
}

// A file bound over itself: removing it fails with "device or resource busy", as a file in use
// can fail to go.
struct PinnedFile : TestMount {
    explicit PinnedFile(const std::filesystem::path& file)
        : TestMount(file, file.c_str(), nullptr, MS_BIND, {}) {}
};

}  // namespace testutil

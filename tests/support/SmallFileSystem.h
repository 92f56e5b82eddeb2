#pragma once

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// A tmpfs of a few kilobytes mounted at a fresh folder under the system's
// temporary folder for the length of a test, unmounted and removed
// afterwards: a real file system that fills up. Mounting needs root (or
// CAP_SYS_ADMIN); mounted() says whether it worked.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const char* size = "64k")
    {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() / ("mf-lleno-" + std::to_string(random()));
        std::error_code error;
        std::filesystem::create_directory(path_, error);
        const std::string options = std::string("size=") + size + ",mode=0755";
        mounted_ = !error && ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    std::string path() const { return path_.string(); }

    // Takes every byte left with one file; true when the next write there
    // is refused for want of space (ENOSPC).
    bool fill() const
    {
        const std::string filler = (path_ / "relleno").string();
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const char block[4096] = {};
        ssize_t n = 0;
        while ((n = ::write(fd, block, sizeof block)) > 0) {
        }
        const bool full = n < 0 && errno == ENOSPC;
        ::close(fd);
        return full;
    }

private:
    std::filesystem::path path_;
    bool mounted_ = false;
};

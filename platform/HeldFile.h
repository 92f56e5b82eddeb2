#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// A small file that one open of it holds through the operating system's
// lock: no other holder, in another process or this one, can take it while
// this one lives, and the lock ends with the process, however it ends (a
// kill, a power cut), and with this object. The lock goes through network
// file systems, so that machines sharing a folder see it too.
class HeldFile {
public:
    // Writes the file whole and on the disk (as DurableFile::write does),
    // held from the making of its temporary file (PATH.nuevo), before its
    // name appears: no one can take either in between, so a temporary file
    // that someone can take was left by a writer that died.
    // Null when it could not be written.
    static std::unique_ptr<HeldFile> write(const std::string& path, std::string_view bytes);
    // Holds a file that no one holds. Null when someone does, or when the
    // file no longer has that name (another holder removed or renamed it
    // between this one's open and its lock).
    static std::unique_ptr<HeldFile> take(const std::string& path);

    // Told of every take between its open and its lock, with the path;
    // none when empty. For tests.
    using OpenWatcher = std::function<void(const std::string& path)>;
    static void setOpenWatcher(OpenWatcher watcher);

    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    const std::string& path() const { return path_; }
    // The file's bytes, read through the held open; empty when unreadable.
    std::string read() const;
    // Removes the file, durably, while it is still held; true when it is gone.
    bool remove();

private:
    HeldFile(std::string path, std::intptr_t handle);

    // What each system does its own way (HeldFilePosix.cpp,
    // HeldFileWindows.cpp), on a file descriptor or a HANDLE; -1 is none
    // on both (INVALID_HANDLE_VALUE).
    static constexpr std::intptr_t kNone = -1;
    static std::intptr_t openExisting(const std::string& path);
    // Another handle of the same open, whose lock stays when the writer
    // closes its own.
    static std::intptr_t duplicate(std::intptr_t handle);
    // The whole file, exclusively, without waiting.
    static bool lock(std::intptr_t handle);
    // Once held, the file still has that name: not removed, nor renamed
    // away, nor replaced by another file.
    static bool stillThere(std::intptr_t handle, const std::string& path);
    static std::string readAll(std::intptr_t handle);
    static void close(std::intptr_t handle);

    std::string path_;
    std::intptr_t handle_;
};

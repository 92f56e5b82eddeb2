#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Files that must survive a crash or a power cut once a call has returned
// true: the bytes are on the disk, and so is the folder entry that names
// them. Paths are UTF-8.
// What is made here is the user's alone: folders 0700 and files 0600,
// whatever the umask, and no file is written through a symbolic link. On
// Windows the files take the ACL of the folder they are made in.
class DurableFile {
public:
    // Makes the folder and the missing folders above it.
    static bool makeFolder(const std::string& folder);
    // A folder of the user's own that others may read or enter (made by an
    // older version, or under another umask) becomes the user's alone;
    // another's folder, or a link, is left as it is. True when the folder
    // is the user's alone afterwards.
    static bool keepPrivate(const std::string& folder);
    // The whole file with these bytes: written beside it under a
    // temporary name (PATH.nuevo, which must not be there yet), flushed,
    // then renamed over it, so that a reader never meets half of it.
    static bool write(const std::string& path, std::string_view bytes);
    // The same, and whileOpen gets the temporary file's handle (a file
    // descriptor; a HANDLE on Windows) as soon as the file is made, before
    // its bytes are written: whatever it takes on the file (a lock) is
    // there for as long as the temporary name is, and before the final
    // name is. False from it stops the write. On Windows no one else may
    // open the temporary file for writing while this handle lives.
    using Handle = std::intptr_t;
    static bool write(const std::string& path, std::string_view bytes, const std::function<bool(Handle)>& whileOpen);
    // The bytes at the end of the file (made when missing), flushed. Other
    // appenders, in this process or another, may append at the same time:
    // each call's bytes land whole at the end.
    static bool append(const std::string& path, std::string_view bytes);
    // True when the file is gone (or was not there).
    static bool remove(const std::string& path);
    // The names of the plain files in the folder; empty when it is missing.
    static std::vector<std::string> list(const std::string& folder);

    // Why this thread's last call that returned false failed (None after
    // one that succeeded), as the operator can act on it.
    enum class Failure {
        None,
        DiskFull,     // ENOSPC, EDQUOT; ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL
        NoPermission, // EACCES, EPERM, a folder of another user's; ERROR_ACCESS_DENIED
        NoFolder,     // a folder missing that could not be made: ENOENT, ENOTDIR, a
                      // file at its name; ERROR_PATH_NOT_FOUND
        Other,
    };
    static Failure lastFailure();

    // Told of every flush to the disk, of a file's bytes or of a folder's
    // entries, with its path, as it is made; none when empty. For tests.
    enum class Flushed { File, Folder };
    using FlushWatcher = std::function<void(Flushed what, const std::string& path)>;
    static void setFlushWatcher(FlushWatcher watcher);

private:
    enum class Opening {
        New,    // a file that must not be there yet
        Append, // a file written at its end, made when missing
    };

    // What both systems share (DurableFile.cpp).
    // Notes why the call fails; false, for the caller to return.
    static bool failed(Failure why);
    // The failure a C library's error code tells of (errno's, or
    // std::filesystem's).
    static Failure kindOf(const std::error_code& error);
    static void flushed(Flushed what, const std::filesystem::path& path);

    // What each system does its own way (DurableFilePosix.cpp,
    // DurableFileWindows.cpp).
    // The UTF-8 path as the system's file functions take it, and back.
    static std::filesystem::path native(const std::string& path);
    static std::string utf8(const std::filesystem::path& path);
    // The failure the system's last call left (errno; GetLastError); false.
    static bool failedNow();
    // The failure of an error code std::filesystem gave.
    static Failure kindOfFs(const std::error_code& error);
    // Opens the file as opening says (made: whether this call made it),
    // hands its handle to whileOpen when there is one, writes the bytes
    // and flushes them to the disk.
    static bool writeFlushed(const std::string& path, std::string_view bytes, Opening opening, bool& made,
                             const std::function<bool(Handle)>& whileOpen);
    static bool flushFile(Handle file, const std::string& path);
    // keepPrivate's work, once its failure is cleared.
    static bool restrictToOwner(const std::string& folder);
    // One folder whose parent is there.
    static bool makeOneFolder(const std::filesystem::path& folder);
    // The folder's entries on the disk.
    static bool flushFolder(const std::filesystem::path& folder);
    // The temporary file, written whole, takes the path's name, replacing
    // what was there; it is gone when that fails.
    static bool replace(const std::string& temporary, const std::string& path);
};

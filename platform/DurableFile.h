#pragma once

#include <cstdint>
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
    // descriptor; a HANDLE on Windows) once its bytes are flushed and
    // before its name changes: whatever it takes on the file (a lock) is
    // there before the name is. False from it stops the write.
    using Handle = std::intptr_t;
    static bool write(const std::string& path, std::string_view bytes, const std::function<bool(Handle)>& whileOpen);
    // The bytes at the end of the file (made when missing), flushed.
    static bool append(const std::string& path, std::string_view bytes);
    // True when the file is gone (or was not there).
    static bool remove(const std::string& path);
    // The names of the plain files in the folder; empty when it is missing.
    static std::vector<std::string> list(const std::string& folder);

    // Told of every flush to the disk, of a file's bytes or of a folder's
    // entries, with its path, as it is made; none when empty. For tests.
    enum class Flushed { File, Folder };
    using FlushWatcher = std::function<void(Flushed what, const std::string& path)>;
    static void setFlushWatcher(FlushWatcher watcher);
};

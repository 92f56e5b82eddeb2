/*
 * Holds the order of steps that makes file changes durable, on top of primitives each system
 * supplies. The calls that return a bool to the outside first clear this thread's failure note,
 * then run their steps and stop at the first that fails; lastFailure reads the note afterwards. A
 * new or removed name is followed by a flush of its parent folder, since flushing a file's bytes
 * does not by itself keep its name.
 */
#include "DurableFile.h"

#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// One watcher for the whole process, with no lock around it, so it must be set while no other
// thread is flushing; the failure below is each thread's own.
DurableFile::FlushWatcher g_flushWatcher;
thread_local DurableFile::Failure g_failure = DurableFile::Failure::None;

} // namespace

bool DurableFile::failed(Failure why)
{
    g_failure = why;
    return false;
}

DurableFile::Failure DurableFile::kindOf(const std::error_code& error)
{
    if (error == std::errc::no_space_on_device)
        return Failure::DiskFull;
#ifdef EDQUOT
    // std::errc has no name for an exhausted quota, so the number is compared directly, and the
    // error must carry the generic category to match.
    if (error == std::error_code(EDQUOT, std::generic_category()))
        return Failure::DiskFull;
#endif
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return Failure::NoPermission;
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
        return Failure::NoFolder;
    return Failure::Other;
}

void DurableFile::flushed(Flushed what, const fs::path& path)
{
    if (g_flushWatcher)
        g_flushWatcher(what, path.string());
}

bool DurableFile::makeFolder(const std::string& folder)
{
    g_failure = Failure::None;
    std::error_code error;
    const fs::path path = native(folder);
    if (fs::is_directory(path, error))
        return true;
    // The missing folders, made from the top down: each is named in its
    // parent, and that entry is flushed too.
    std::vector<fs::path> missing;
    // For /a/b/c where only /a exists this collects c, then b; the reversed loop below makes b and
    // flushes /a, then makes c and flushes /a/b.
    for (fs::path p = path; !p.empty() && !fs::exists(p, error); p = p.parent_path()) {
        missing.push_back(p);
        // A root is its own parent, so without this the walk would never end when the root itself
        // is missing.
        if (p == p.parent_path())
            break;
    }
    for (auto p = missing.rbegin(); p != missing.rend(); ++p)
        if (!makeOneFolder(*p) || !flushFolder(p->parent_path()))
            return false;
    return true;
}

bool DurableFile::keepPrivate(const std::string& folder)
{
    g_failure = Failure::None;
    return restrictToOwner(folder);
}

bool DurableFile::write(const std::string& path, std::string_view bytes)
{
    return write(path, bytes, {});
}

bool DurableFile::write(const std::string& path, std::string_view bytes, const std::function<bool(Handle)>& whileOpen)
{
    g_failure = Failure::None;
    const std::string temporary = path + ".nuevo";
    bool made = false;
    if (!writeFlushed(temporary, bytes, Opening::New, made, whileOpen)) {
        // What was there before is not this call's to remove.
        std::error_code ignored;
        if (made)
            fs::remove(native(temporary), ignored);
        return false;
    }
    return replace(temporary, path);
}

bool DurableFile::append(const std::string& path, std::string_view bytes)
{
    g_failure = Failure::None;
    bool made = false;
    if (!writeFlushed(path, bytes, Opening::Append, made, {}))
        return false;
    // Appending to an existing file changes no name, so the folder is flushed only when this call
    // made the file.
    return !made || flushFolder(native(path).parent_path());
}

bool DurableFile::remove(const std::string& path)
{
    g_failure = Failure::None;
    std::error_code error;
    // A file that was not there gives false without an error: there is no removal to flush, and
    // the call succeeds.
    const bool removed = fs::remove(native(path), error);
    if (error)
        return failed(kindOfFs(error));
    // The name's removal is on the disk too: a paid debt must not come
    // back after a power cut.
    return !removed || flushFolder(native(path).parent_path());
}

DurableFile::Failure DurableFile::lastFailure()
{
    return g_failure;
}

std::vector<std::string> DurableFile::list(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // Errors end the loop instead of throwing: a folder that cannot be opened gives no names, a
    // failure midway gives those read so far, and lastFailure is left untouched.
    for (fs::directory_iterator it(native(folder), error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError))
            continue;
        names.push_back(utf8(it->path().filename()));
    }
    return names;
}

void DurableFile::setFlushWatcher(FlushWatcher watcher)
{
    g_flushWatcher = std::move(watcher);
}

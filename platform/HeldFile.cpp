/*
 * Gives out a held file in two ways, written new or taken where it exists; both end in an object
 * that owns the locked handle and closes it when destroyed.
 */
#include "HeldFile.h"

#include "DurableFile.h"

namespace {

HeldFile::OpenWatcher g_openWatcher;

} // namespace

HeldFile::HeldFile(std::string path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}

HeldFile::~HeldFile()
{
    if (handle_ != kNone)
        close(handle_);
}

std::unique_ptr<HeldFile> HeldFile::write(const std::string& path, std::string_view bytes)
{
    std::intptr_t held = kNone;
    // Runs while the writer still has the file open: the lock is put on the duplicate, which
    // outlives the writer's own handle.
    const bool written = DurableFile::write(path, bytes, [&held](DurableFile::Handle handle) {
        held = duplicate(handle);
        return held != kNone && lock(held);
    });
    if (!written) {
        // The duplicate may exist although the lock or a later step failed, and no object owns it
        // yet.
        if (held != kNone)
            close(held);
        return nullptr;
    }
    return std::unique_ptr<HeldFile>(new HeldFile(path, held));
}

std::unique_ptr<HeldFile> HeldFile::take(const std::string& path)
{
    const std::intptr_t handle = openExisting(path);
    if (handle == kNone)
        return nullptr;
    if (g_openWatcher)
        g_openWatcher(path);
    // The holder before may have removed it between the open and the lock:
    // held, it would be paid twice.
    if (!lock(handle) || !stillThere(handle, path)) {
        close(handle);
        return nullptr;
    }
    return std::unique_ptr<HeldFile>(new HeldFile(path, handle));
}

std::string HeldFile::read() const
{
    return readAll(handle_);
}

void HeldFile::setOpenWatcher(OpenWatcher watcher)
{
    g_openWatcher = std::move(watcher);
}

#include "DurableFile.h"
#include "FileBytes.h"
#include "RunningProcess.h"
#include "ScratchDir.h"
#include "StateFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the length of a test, or unsets it.
class Variable {
public:
    Variable(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        put(value);
    }
    ~Variable() { put(old_ ? old_->c_str() : nullptr); }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    void put(const char* value)
    {
#ifdef _WIN32
        _putenv_s(name_.c_str(), value ? value : "");
#else
        if (value)
            ::setenv(name_.c_str(), value, 1);
        else
            ::unsetenv(name_.c_str());
#endif
    }
    std::string name_;
    std::optional<std::string> old_;
};

std::string in(const ScratchDir& dir, const std::string& name)
{
    return (fs::path(dir.path()) / name).string();
}

} // namespace

TEST(DurableFile, WholeFilesReplaceWhatWasThereAndLeaveNothingBeside)
{
    ScratchDir dir;
    const std::string path = in(dir, "deuda.txt");
    ASSERT_TRUE(DurableFile::write(path, "uno\n"));
    ASSERT_TRUE(DurableFile::write(path, "dos\n"));
    EXPECT_EQ(FileBytes::read(path), std::optional<std::string>("dos\n"));
    EXPECT_EQ(DurableFile::list(dir.path()), std::vector<std::string>{"deuda.txt"});
    // A folder that is not there takes nothing, and nothing is left behind.
    EXPECT_FALSE(DurableFile::write(in(dir, "no/deuda.txt"), "x"));
    EXPECT_FALSE(fs::exists(in(dir, "no")));
}

TEST(DurableFile, LinesGoAtTheEndOfAFileMadeWhenMissing)
{
    ScratchDir dir;
    const std::string path = in(dir, "GRABACIONES.TXT");
    ASSERT_TRUE(DurableFile::append(path, "uno\r\n"));
    ASSERT_TRUE(DurableFile::append(path, "dos\r\n"));
    EXPECT_EQ(FileBytes::read(path), std::optional<std::string>("uno\r\ndos\r\n"));
}

TEST(DurableFile, FoldersAreMadeAndListedAndFilesRemoved)
{
    ScratchDir dir;
    const std::string pending = in(dir, "estado/modfactura/pendientes");
    ASSERT_TRUE(DurableFile::makeFolder(pending));
    ASSERT_TRUE(DurableFile::makeFolder(pending)); // already there
    ASSERT_TRUE(DurableFile::write((fs::path(pending) / "b.txt").string(), "b"));
    ASSERT_TRUE(DurableFile::write((fs::path(pending) / "a.txt").string(), "a"));
    fs::create_directory(fs::path(pending) / "carpeta");
    std::vector<std::string> names = DurableFile::list(pending);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"})); // files only
    EXPECT_TRUE(DurableFile::remove((fs::path(pending) / "a.txt").string()));
    EXPECT_TRUE(DurableFile::remove((fs::path(pending) / "a.txt").string())); // gone already
    EXPECT_EQ(DurableFile::list(pending), std::vector<std::string>{"b.txt"});
    EXPECT_TRUE(DurableFile::list(in(dir, "ninguna")).empty());
    // A file where a folder should be.
    dir.write("archivo", "x");
    EXPECT_FALSE(DurableFile::makeFolder(in(dir, "archivo/pendientes")));
}

// Removing a paid debt's file must reach the disk as its making did: else a
// power cut brings the debt back and its trigger step runs again.
TEST(DurableFile, ARemovedNameIsFlushedWithItsFolder)
{
    ScratchDir dir;
    const std::string path = dir.write("deuda.txt", "x");
    std::vector<std::string> folders;
    DurableFile::setFlushWatcher([&](DurableFile::Flushed what, const std::string& flushedPath) {
        if (what == DurableFile::Flushed::Folder)
            folders.push_back(fs::path(flushedPath).lexically_normal().string());
    });
    const bool removed = DurableFile::remove(path);
    const bool removedAgain = DurableFile::remove(path); // nothing left to flush
    DurableFile::setFlushWatcher({});
    EXPECT_TRUE(removed);
    EXPECT_TRUE(removedAgain);
    EXPECT_FALSE(fs::exists(path));
#ifdef _WIN32
    EXPECT_TRUE(folders.empty()); // NTFS journals its folder entries
#else
    EXPECT_EQ(folders, std::vector<std::string>{fs::path(dir.path()).lexically_normal().string()});
#endif
}

// Why a call failed, for the operator to be told what to mend.
TEST(DurableFile, AFailureSaysWhy)
{
    using Failure = DurableFile::Failure;
    ScratchDir dir;
    dir.write("archivo", "x");
#ifdef _WIN32
    const std::string full = "Z:\\dev\\full";
#else
    const std::string full = "/dev/full";
#endif
    struct Case {
        const char* what;
        std::function<bool()> call;
        Failure why;
    };
    const Case cases[] = {
        // /dev/full takes no byte, as a full disk.
        {"a full disk", [&] { return DurableFile::append(full, "linea\r\n"); }, Failure::DiskFull},
        {"a folder that is not there", [&] { return DurableFile::write(in(dir, "no/deuda.txt"), "x"); },
         Failure::NoFolder},
        {"a file where a folder should be", [&] { return DurableFile::makeFolder(in(dir, "archivo/pendientes")); },
         Failure::NoFolder},
        {"a file where the folder should be, for a line",
         [&] { return DurableFile::append(in(dir, "archivo/GRABACIONES.TXT"), "x"); }, Failure::NoFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(DurableFile::lastFailure(), c.why);
        // A call that works after it tells of no failure.
        ASSERT_TRUE(DurableFile::write(in(dir, "deuda.txt"), "x"));
        EXPECT_EQ(DurableFile::lastFailure(), Failure::None);
    }
}

#ifndef _WIN32
namespace {

// The process's umask for the length of a test.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t old_;
};

mode_t modeOf(const std::string& path)
{
    struct stat s {};
    return ::lstat(path.c_str(), &s) == 0 ? s.st_mode & 07777 : 0;
}

} // namespace

TEST(DurableFile, WhatItMakesIsTheUsersAloneWhateverTheUmask)
{
    // Permissive, usual, and one that takes the owner's own write bit.
    for (const mode_t mask : {mode_t{0000}, mode_t{0022}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        ScratchDir dir;
        const Umask umask(mask);
        const std::string pending = in(dir, "estado/modfactura/pendientes");
        ASSERT_TRUE(DurableFile::makeFolder(pending));
        for (const char* folder : {"estado", "estado/modfactura", "estado/modfactura/pendientes"})
            EXPECT_EQ(modeOf(in(dir, folder)), 0700u) << folder;
        const std::string debt = (fs::path(pending) / "deuda.txt").string();
        const std::string history = in(dir, "estado/modfactura/GRABACIONES.TXT");
        ASSERT_TRUE(DurableFile::write(debt, "deuda\n"));
        ASSERT_TRUE(DurableFile::append(history, "uno\r\n"));
        ASSERT_TRUE(DurableFile::append(history, "dos\r\n")); // still writable
        EXPECT_EQ(modeOf(debt), 0600u);
        EXPECT_EQ(modeOf(history), 0600u);
    }
}

// A link planted where a file is about to be written, by someone who would
// have the program write elsewhere: the call fails, the link stays and what
// it points to is untouched (or not made).
TEST(DurableFile, NoFileIsWrittenThroughWhatWasPlantedAtItsName)
{
    struct Case {
        const char* what;
        bool wholeFile;  // write(), whose temporary name is planted; else append()
        const char* kind; // "symbolic", "dangling" or "hard" link
    };
    const Case cases[] = {
        {"the temporary file, a symbolic link", true, "symbolic"},
        {"the temporary file, a link to nothing yet", true, "dangling"},
        {"the temporary file, a hard link", true, "hard"},
        {"the history, a symbolic link", false, "symbolic"},
        {"the history, a link to nothing yet", false, "dangling"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ScratchDir outside;
        const std::string target = std::string(c.kind) == "dangling" ? in(outside, "nuevo") : outside.write("ajeno", "ajeno\n");
        const std::string path = in(dir, c.wholeFile ? "deuda.txt" : "GRABACIONES.TXT");
        const std::string planted = c.wholeFile ? path + ".nuevo" : path;
        if (std::string(c.kind) == "hard")
            fs::create_hard_link(target, planted);
        else
            fs::create_symlink(target, planted);
        EXPECT_FALSE(c.wholeFile ? DurableFile::write(path, "deuda\n") : DurableFile::append(path, "linea\r\n"));
        if (std::string(c.kind) == "dangling") {
            EXPECT_FALSE(fs::exists(target));
        } else {
            EXPECT_EQ(FileBytes::read(target), std::optional<std::string>("ajeno\n"));
        }
        EXPECT_TRUE(fs::exists(fs::symlink_status(planted))); // not this call's to remove
        if (c.wholeFile) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        }
    }
}
#endif

#ifdef _WIN32
TEST(StateFolder, IsTheLocalApplicationDataFolder)
{
    Variable local("LOCALAPPDATA", "C:\\Users\\ana\\AppData\\Local");
    EXPECT_EQ(StateFolder::path(), "C:\\Users\\ana\\AppData\\Local\\modfactura");
}
#else
TEST(StateFolder, FollowsXdgStateHomeOrTheHomeFolder)
{
    Variable home("HOME", "/home/ana");
    {
        Variable state("XDG_STATE_HOME", "/var/estado");
        EXPECT_EQ(StateFolder::path(), "/var/estado/modfactura");
    }
    {
        Variable state("XDG_STATE_HOME", "relativa"); // ignored
        EXPECT_EQ(StateFolder::path(), "/home/ana/.local/state/modfactura");
    }
    Variable state("XDG_STATE_HOME", nullptr);
    EXPECT_EQ(StateFolder::path(), "/home/ana/.local/state/modfactura");
}
#endif

TEST(RunningProcess, NamesThisProcessAndItsMachine)
{
    EXPECT_GT(RunningProcess::currentId(), 0);
    EXPECT_FALSE(RunningProcess::hostName().empty());
}

#include "DurableFile.h"
#include "HeldFile.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

TEST(HeldFile, OneHolderAtATimeUntilItGoes)
{
    ScratchDir dir;
    const std::string path = (fs::path(dir.path()) / "deuda.txt").string();
    auto holder = HeldFile::write(path, "compania=x\n");
    ASSERT_TRUE(holder);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path + ".nuevo"));
    // Another open of this same process is another holder, refused.
    EXPECT_FALSE(HeldFile::take(path));

    holder.reset();
    auto taker = HeldFile::take(path);
    ASSERT_TRUE(taker);
    EXPECT_EQ(taker->read(), "compania=x\n");
    EXPECT_FALSE(HeldFile::take(path));
    EXPECT_TRUE(taker->remove());
    EXPECT_FALSE(fs::exists(path));
    taker.reset();
    EXPECT_FALSE(HeldFile::take(path)); // gone
}

TEST(HeldFile, TheLockIsOnTheFileBeforeItsNameAppears)
{
    ScratchDir dir;
    const std::string path = (fs::path(dir.path()) / "deuda.txt").string();
    bool heldWhenNamed = false;
    // The watcher sees the folder's flush, after the rename: by then no
    // one else can take the file.
    DurableFile::setFlushWatcher([&](DurableFile::Flushed what, const std::string&) {
        if (what == DurableFile::Flushed::Folder && fs::exists(path))
            heldWhenNamed = !HeldFile::take(path);
    });
    auto holder = HeldFile::write(path, "x");
    DurableFile::setFlushWatcher({});
    ASSERT_TRUE(holder);
#ifndef _WIN32
    EXPECT_TRUE(heldWhenNamed);
#endif
}

// Between another run's open and its lock, the holder pays the debt and
// removes its file, or the writer gives the temporary file its final name:
// what the late taker then holds is no longer the file of that name.
// Taken, a debt would be paid twice, or a name removed that is another's.
TEST(HeldFile, AFileThatLostItsNameBeforeTheLockIsNotTaken)
{
    struct Case {
        const char* what;
        void (*meanwhile)(std::unique_ptr<HeldFile>& holder, const std::string& path);
        // Under wine a removed or replaced file keeps its name, and tells
        // of no pending delete, until the last handle to it closes: only
        // the rename can be seen there.
        bool underWine;
    };
    const Case cases[] = {
        {"removed by its holder",
         [](std::unique_ptr<HeldFile>& holder, const std::string&) {
             ASSERT_TRUE(holder->remove());
             holder.reset();
         },
         false},
        {"renamed away, its holder gone",
         [](std::unique_ptr<HeldFile>& holder, const std::string& path) {
             holder.reset();
             fs::rename(path, path + ".otro");
         },
         true},
        {"replaced by another file, its holder gone",
         [](std::unique_ptr<HeldFile>& holder, const std::string& path) {
             holder.reset();
             ASSERT_TRUE(DurableFile::write(path, "otra\n"));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef _WIN32
        if (!c.underWine)
            continue;
#endif
        ScratchDir dir;
        const std::string path = (fs::path(dir.path()) / "deuda.txt").string();
        // Held as a connection holds a dead run's debt it took (on Windows
        // the writer's own hold refuses even the other's open).
        ASSERT_TRUE(DurableFile::write(path, "compania=x\n"));
        auto holder = HeldFile::take(path);
        ASSERT_TRUE(holder);
        bool called = false;
        HeldFile::setOpenWatcher([&](const std::string& opened) {
            EXPECT_EQ(opened, path);
            called = true;
            c.meanwhile(holder, path);
        });
        auto late = HeldFile::take(path);
        HeldFile::setOpenWatcher({});
        EXPECT_TRUE(called);
        EXPECT_FALSE(late);
    }
}

TEST(HeldFile, NothingIsTakenFromAFileThatIsNotThere)
{
    ScratchDir dir;
    EXPECT_FALSE(HeldFile::take((fs::path(dir.path()) / "nada.txt").string()));
    // A planted link is not followed.
#ifndef _WIN32
    const std::string target = dir.write("otro.txt", "x");
    const std::string link = (fs::path(dir.path()) / "enlace.txt").string();
    fs::create_symlink(target, link);
    EXPECT_FALSE(HeldFile::take(link));
#endif
}

#ifndef _WIN32
// The lock ends with its process, however it ends.
TEST(HeldFile, ALockHeldByAKilledProcessIsFree)
{
    ScratchDir dir;
    const std::string path = (fs::path(dir.path()) / "deuda.txt").string();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto held = HeldFile::write(path, "x");
        const char byte = held ? '1' : '0';
        (void)!::write(ready[1], &byte, 1);
        for (;;)
            ::pause();
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(byte, '1');
    EXPECT_FALSE(HeldFile::take(path)); // the child is alive and holds it
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(HeldFile::take(path));
}
#endif

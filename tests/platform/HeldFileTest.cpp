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

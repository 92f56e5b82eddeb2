#include "LogFile.h"

#include "FileBytes.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Runs from another current directory and comes back afterwards.
class InDirectory {
public:
    explicit InDirectory(const std::filesystem::path& dir) : home_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~InDirectory() { std::filesystem::current_path(home_); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::filesystem::path home_;
};

TEST(LogFile, LinesGoAtTheEndOfAFileMadeWhenMissing)
{
    ScratchDir dir;
    const std::string path = (std::filesystem::path(dir.path()) / "ERRORES.TXT").string();
    EXPECT_TRUE(LogFile::append(path, "uno\r\n"));
    EXPECT_TRUE(LogFile::append(path, "dos\r\n"));
    EXPECT_EQ(FileBytes::read(path), std::optional<std::string>("uno\r\ndos\r\n"));
    // A folder that does not exist is not made: the caller decides that.
    EXPECT_FALSE(LogFile::append((std::filesystem::path(dir.path()) / "no" / "ERRORES.TXT").string(), "x"));
}

// A line the file did not take whole is not in the log: the caller's next
// place must take it. /dev/full opens and refuses every byte for want of
// space, as a full disk does.
TEST(LogFile, ALineTheDiskRefusesIsNotAppended)
{
#ifdef _WIN32
    EXPECT_FALSE(LogFile::append("Z:\\dev\\full", "linea\r\n"));
#else
    EXPECT_FALSE(LogFile::append("/dev/full", "linea\r\n"));
#endif
}

TEST(LogFile, RootOfTheCurrentDriveHoldsTheCurrentDirectory)
{
    ScratchDir dir;
    InDirectory in(dir.path());
    const std::string root = LogFile::rootOfCurrentDrive();
#ifdef _WIN32
    EXPECT_EQ(root, std::filesystem::path(dir.path()).root_path().string());
#else
    const std::filesystem::path scratch = std::filesystem::canonical(dir.path());
    // The scratch folder's own file system: the folder or one of its ancestors.
    EXPECT_EQ(scratch.string().rfind(root, 0), 0u) << root;
#endif
}

#ifndef _WIN32
// Without drive letters the root is the mount point of the current
// directory's file system.
TEST(LogFile, RootOfTheCurrentDriveIsTheMountPoint)
{
    struct Case {
        const char* current;
        const char* root;
    } const cases[] = {
        {"/proc/self/fd", "/proc"}, // below a mount point
        {"/proc", "/proc"},         // the mount point itself
        {"/", "/"},
    };
    for (const Case& c : cases) {
        InDirectory in(c.current);
        EXPECT_EQ(LogFile::rootOfCurrentDrive(), c.root) << c.current;
    }
}
#endif

} // namespace

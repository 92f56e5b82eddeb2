/*
 * Pins how bytes of a server list become entries, and how the file is located and read. The table
 * feeds bytes straight to entries(), so the line-splitting rules are checked without a disk or
 * decoding. The remaining tests go through pathIn() and read() on a ScratchDir, where a file that
 * is absent or cannot be opened must give an empty list.
 */
#include "ServerListFile.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include "WideText.h"

#include <windows.h>
#endif

namespace {

using Entries = std::vector<std::string>;

struct ByteCase {
    const char* name;
    // A case with a NUL inside must pass its length, since building the string from a bare literal
    // stops at the first NUL.
    std::string bytes;
    Entries expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ByteCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::string kLong(300, 'x');

// A CR ends the line and swallows the following byte, whatever it is: in "A\rB\n" the B is lost
// and the LF then ends an empty line. Text after the last line end gives no entry, so "A\r\nB"
// yields just A.
const ByteCase kByteCases[] = {
    {"CrLf", "A\r\nB\r\n", {"A", "B"}},
    {"LoneLf", "A\nB\n", {"A", "B"}},
    {"LfLfGivesEmptyEntry", "A\n\nB\n", {"A", "", "B"}},
    {"LoneCrDropsTheNextByte", "A\rB\n", {"A", ""}},
    {"CrCrLfDropsTheSecondCr", "A\r\r\nB\n", {"A", "", "B"}},
    {"NoFinalLineEnd", "A\r\nB", {"A"}},
    {"LeadingLineEnd", "\r\nA\r\n", {"", "A"}},
    {"CrAsLastByte", "A\r", {"A"}},
    {"EmptyFile", "", {}},
    {"OnlyTextNoLineEnd", "server", {}},
    {"BytesTakenWhole", " \\\\srv\\x ;#\t\"q\"\r\n", {" \\\\srv\\x ;#\t\"q\""}},
    {"NulIsAnOrdinaryByte", std::string("A\0B\n", 4), {std::string("A\0B", 3)}},
    // A line longer than the 255-byte buffer keeps its first 255 bytes.
    {"LongLineIsCut", kLong + "\r\nB\r\n", {std::string(255, 'x'), "B"}},
    {"LineOfExactly255", std::string(255, 'y') + "\n", {std::string(255, 'y')}},
};

class ServerListBytes : public testing::TestWithParam<ByteCase> {};

TEST_P(ServerListBytes, GivesTheEntries)
{
    EXPECT_EQ(ServerListFile::entries(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerListBytes, testing::ValuesIn(kByteCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(ServerListFile, ReadsTheFileAndDecodesWindows1252)
{
    ScratchDir dir;
    // The literal is split before the final a because a hex escape would take that letter as
    // another digit. Byte F1 becomes C3 B1 in UTF-8, and ED becomes C3 AD.
    dir.write("SERVIDORES.cfg", "c:\\valmora\r\nservidor:c:\\Compa\xF1\xED" "a\r\n");
    EXPECT_EQ(ServerListFile::read(ServerListFile::pathIn(dir.path())),
              (Entries{"c:\\valmora", "servidor:c:\\Compa\xC3\xB1\xC3\xAD" "a"}));
}

TEST(ServerListFile, AbsentFileOrFolderGivesNoEntries)
{
    ScratchDir dir;
    EXPECT_TRUE(ServerListFile::read(ServerListFile::pathIn(dir.path())).empty());
    EXPECT_TRUE(ServerListFile::read(dir.path()).empty());
}

TEST(ServerListFile, EmptyDirectoryNamesTheRootFolder)
{
#ifdef _WIN32
    EXPECT_EQ(ServerListFile::pathIn(""), "\\SERVIDORES.cfg");
#else
    EXPECT_EQ(ServerListFile::pathIn(""), "/SERVIDORES.cfg");
#endif
}

#ifdef _WIN32
TEST(ServerListFile, FileHeldOpenByAnotherHandleGivesNoEntries)
{
    ScratchDir dir;
    const std::string path = dir.write("SERVIDORES.cfg", "A\r\n");
    // This handle lets others read, so the empty result shows that read() needs more than a shared
    // read.
    HANDLE holder = CreateFileW(WideText::fromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(ServerListFile::read(path).empty());
    // Closed before the second read, which shows that the same file gives its entry once nobody
    // holds it.
    CloseHandle(holder);
    EXPECT_EQ(ServerListFile::read(path), Entries{"A"});
}
#endif

} // namespace

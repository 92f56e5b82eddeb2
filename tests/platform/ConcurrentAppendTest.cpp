#include "DurableFile.h"
#include "FileBytes.h"
#include "LogFile.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Long enough that a line cut in two, or two lines run together, cannot
// pass for a line.
std::string lineOf(int writer, int i)
{
    return "escritor " + std::to_string(writer) + " linea " + std::to_string(i) + " "
        + std::string(200, static_cast<char>('a' + writer));
}

// Two runs of the same user append to the history (or to the error log)
// at once. Each writer here is a thread with handles of its own, as a
// second process would have: no line may be refused, and every line must
// be there once, whole.
TEST(ConcurrentAppend, EveryLineOfEveryWriterLandsWhole)
{
    struct Case {
        const char* what;
        bool (*append)(const std::string& path, std::string_view bytes);
    };
    const Case cases[] = {
        {"the history (DurableFile)", &DurableFile::append},
        {"the error log (LogFile)", &LogFile::append},
    };
    constexpr int kWriters = 2;
    constexpr int kLines = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string path = (std::filesystem::path(dir.path()) / "GRABACIONES.TXT").string();
        std::atomic<int> refused{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w)
            writers.emplace_back([&, w] {
                while (!go)
                    std::this_thread::yield();
                for (int i = 0; i < kLines; ++i)
                    if (!c.append(path, lineOf(w, i) + "\r\n"))
                        ++refused;
            });
        go = true;
        for (std::thread& t : writers)
            t.join();
        EXPECT_EQ(refused.load(), 0);
        const std::optional<std::string> bytes = FileBytes::read(path);
        ASSERT_TRUE(bytes);
        std::map<std::string, int> seen;
        std::istringstream lines(*bytes);
        for (std::string line; std::getline(lines, line);)
            ++seen[line];
        EXPECT_EQ(seen.size(), std::size_t{kWriters * kLines}); // nothing torn or extra
        for (int w = 0; w < kWriters; ++w)
            for (int i = 0; i < kLines; ++i)
                EXPECT_EQ(seen[lineOf(w, i) + "\r"], 1) << w << " " << i;
    }
}

} // namespace

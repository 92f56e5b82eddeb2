/*
 * Checks the splitting of a command line into arguments, both the unescaped values and the
 * position of each argument in the line. The table states the expected values everywhere; on
 * Windows each line is also given to CommandLineToArgvW, so the table and the system must agree. A
 * separate test covers the positions, for 16-bit and 8-bit text.
 */
#include "WindowsCommandLine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

struct LineCase {
    const char* name;
    std::u16string line;
    std::vector<std::u16string> expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

// Backslashes are special just before a quote: \\" gives one backslash and a closing quote, \"
// gives a literal quote, and elsewhere they stay as written. An empty line would not fit this
// table, as CommandLineToArgvW answers it with the running program's path.
const LineCase kLines[] = {
    {"Plain", u"prog a b  c", {u"prog", u"a", u"b", u"c"}},
    {"QuotedProgramKeepsBackslashes", u"\"C:\\Program Files\\x.exe\" a", {u"C:\\Program Files\\x.exe", u"a"}},
    {"QuotedArgument", u"p \"a b\" c", {u"p", u"a b", u"c"}},
    {"EscapedQuote", u"p a\\\"b", {u"p", u"a\"b"}},
    {"BackslashesBeforeQuoteHalved", u"p \"a\\\\\" b", {u"p", u"a\\", u"b"}},
    {"BackslashesAloneKept", u"p a\\\\b\\", {u"p", u"a\\\\b\\"}},
    {"EmptyQuoted", u"p \"\" x", {u"p", u"", u"x"}},
    {"TabsSeparate", u"p\ta\tb", {u"p", u"a", u"b"}},
    {"TrailingBlanks", u"p a   ", {u"p", u"a"}},
    {"UnterminatedQuote", u"p \"a b", {u"p", u"a b"}},
    {"TripleQuotes", u"p \"a\"\"\"b\" c", {u"p", u"a\"b", u"c"}},
    {"NonAscii", u"p Pe\u00f1alosa \u20ac", {u"p", u"Pe\u00f1alosa", u"\u20ac"}},
};

class WindowsCommandLineCases : public testing::TestWithParam<LineCase> {};

TEST_P(WindowsCommandLineCases, SplitsLikeTheSystem)
{
    const auto args = WindowsCommandLine::split(GetParam().line);
    std::vector<std::u16string> values;
    for (const auto& a : args)
        values.push_back(a.value);
    EXPECT_EQ(values, GetParam().expected);
#ifdef _WIN32
    int count = 0;
    // The cast holds because wchar_t is 16 bits wide on Windows, like char16_t.
    LPWSTR* system = CommandLineToArgvW(reinterpret_cast<const wchar_t*>(GetParam().line.c_str()), &count);
    ASSERT_NE(system, nullptr);
    std::vector<std::u16string> systemValues;
    for (int i = 0; i < count; ++i)
        systemValues.emplace_back(reinterpret_cast<const char16_t*>(system[i]));
    // The array and its strings share one block, so they are copied out before this single
    // release.
    LocalFree(system);
    EXPECT_EQ(values, systemValues);
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsCommandLineCases, testing::ValuesIn(kLines),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(WindowsCommandLine, SpansCoverQuotesAndEscapes)
{
    const std::u16string line = u"p  \"a \\\"b\"  c";
    const auto args = WindowsCommandLine::split(line);
    ASSERT_EQ(args.size(), 3u);
    // Spans are half-open and keep the quotes and backslashes that the value drops: here the
    // argument covers 3 to 10, and c covers 12 to 13.
    EXPECT_EQ(line.substr(args[1].begin, args[1].end - args[1].begin), u"\"a \\\"b\"");
    EXPECT_EQ(line.substr(args[2].begin, args[2].end - args[2].begin), u"c");
    // The 8-bit copy splits at the same places.
    const auto narrow = WindowsCommandLine::split(std::string_view("p  \"a \\\"b\"  c"));
    // The text is ASCII, one unit per character in both widths, so the offsets can be compared
    // directly.
    ASSERT_EQ(narrow.size(), 3u);
    EXPECT_EQ(narrow[1].begin, args[1].begin);
    EXPECT_EQ(narrow[1].end, args[1].end);
}

} // namespace

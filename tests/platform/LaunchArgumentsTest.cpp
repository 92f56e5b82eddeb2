/*
 * Checks how the program takes server, user, password and company from its arguments, and that the
 * password is then wiped from the command line. The first tests run in this process, on a list and
 * on an argv built by hand. The later ones start the probe program, because what other processes
 * can see exists only for a real process. runProbe decodes the probe's hex output into a map,
 * visibleLines picks the command-line views out of it, and each view must lack the password yet
 * keep another argument.
 */
#include "LaunchArguments.h"

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One list of arguments and what must be read from it.
struct ArgumentsCase {
    const char* name;
    std::vector<std::string> arguments; // without the program
    bool launchMode;
    std::vector<std::string> expected;  // server, user, password, company
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ArgumentsCase& c, std::ostream* os)
{
    *os << c.name;
}

// Launch mode hangs on a fourth argument that is not empty. Without it the four fields stay empty,
// even those that were given; an empty user in second place does not matter. Values that look like
// options are taken by position.
const ArgumentsCase kCases[] = {
    {"FourArguments", {"c:\\valmora", "SYSDBA", "clave", "01"}, true, {"c:\\valmora", "SYSDBA", "clave", "01"}},
    {"ThreeArgumentsChangeNothing", {"c:\\valmora", "SYSDBA", "clave"}, false, {"", "", "", ""}},
    {"EmptyFourthArgument", {"c:\\valmora", "SYSDBA", "clave", ""}, false, {"", "", "", ""}},
    {"EmptySecondArgument", {"c:\\valmora", "", "clave", "01"}, true, {"c:\\valmora", "", "clave", "01"}},
    {"PasswordLikeAToolkitOption", {"srv", "u", "-reverse", "01"}, true, {"srv", "u", "-reverse", "01"}},
    {"ArgumentsAfterTheFourthIgnored", {"srv", "u", "p", "01", "-style", "x"}, true, {"srv", "u", "p", "01"}},
    {"NoArguments", {}, false, {"", "", "", ""}},
};

// Same order as ArgumentsCase::expected, since the two vectors are compared whole.
std::vector<std::string> fields(const LaunchArguments& a)
{
    return {a.server(), a.user(), a.password(), a.company()};
}

class LaunchArgumentsCases : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(LaunchArgumentsCases, FromTheList)
{
    // The program's name takes the first place, as in argv; the case's own arguments follow it.
    std::vector<std::string> all{"modfactura"};
    all.insert(all.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const LaunchArguments arguments(all);
    EXPECT_EQ(arguments.launchMode(), GetParam().launchMode);
    EXPECT_EQ(fields(arguments), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LaunchArgumentsCases, testing::ValuesIn(kCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

#ifndef _WIN32
TEST(LaunchArguments, FromArgvAndBlankedThere)
{
    // Named strings rather than literals, because blanking writes into the memory argv points to.
    // The count passed is 5: the closing nullptr is not counted.
    std::string program = "modfactura", server = "srv", user = "u", password = "-style", company = "01";
    char* argv[] = {program.data(), server.data(), user.data(), password.data(), company.data(), nullptr};
    LaunchArguments arguments(5, argv);
    arguments.blankPasswordInProcessArguments();
    // The object must hold its own copy of the password, still readable after argv was blanked.
    EXPECT_EQ(fields(arguments), (std::vector<std::string>{"srv", "u", "-style", "01"}));
    EXPECT_EQ(std::string(argv[3]), "");
    // All six bytes of "-style" are zeroed, not just the first. The string keeps its length
    // because the wipe goes through the raw pointer.
    EXPECT_EQ(password, std::string(6, '\0'));
    EXPECT_EQ(std::string(argv[4]), "01");
}
#endif

// What the probe program printed: name -> bytes, decoded from hex.
std::map<std::string, std::string> runProbe(const std::vector<std::string>& arguments)
{
#ifdef _WIN32
    const std::string probe = ChildProcess::ownDirectory() + "launch_arguments_probe.exe";
#else
    const std::string probe = ChildProcess::ownDirectory() + "launch_arguments_probe";
#endif
    int code = -1;
    // The probe must lie in the same folder as the test program.
    const std::string output = ChildProcess::run(probe, arguments, &code);
    EXPECT_EQ(code, 0);
    std::map<std::string, std::string> result;
    std::size_t pos = 0;
    while (pos < output.size()) {
        std::size_t end = output.find('\n', pos);
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto eq = line.find('=');
        std::string bytes;
        // Two digits make one byte: "3031" gives "01". The check of eq comes before any use of i,
        // as npos + 1 wraps to 0.
        for (std::size_t i = eq + 1; eq != std::string::npos && i + 1 < line.size(); i += 2)
            bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
        // The mode is printed as a plain digit, not in hex, so its text is kept as it is.
        if (eq != std::string::npos)
            result[line.substr(0, eq)] = line.substr(0, eq) == "mode" ? line.substr(eq + 1) : bytes;
        // When the last line has no newline this passes the end of the output, which ends the
        // loop.
        pos = end + 1;
    }
    return result;
}

// Each view of the process's command line that another process can read.
std::vector<std::string> visibleLines(const std::map<std::string, std::string>& probe)
{
    // On Linux the probe prints just "visible"; the other two come from Windows.
    std::vector<std::string> lines;
    for (const char* name : {"visible", "visibleA", "peb"})
        if (probe.count(name))
            lines.push_back(probe.at(name));
    return lines;
}

struct ProcessCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string secret;   // must not be visible after blanking
    std::string kept;     // must still be visible
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ProcessCase& c, std::ostream* os)
{
    *os << c.name;
}

// "s3cr" is only the start of its password: quoting on a Windows command line may alter the quotes
// and the backslash after it, and a search for the whole would then find nothing even if it were
// still there. With three arguments there is no launch mode, yet the password must go.
const ProcessCase kProcessCases[] = {
    {"ToolkitOptionPassword", {"c:\\valmora", "Pe\xC3\xB1" "alosa", "-reverse", "01", "extra"}, "-reverse", "01"},
    {"QuotedPasswordWithBlanks", {"srv", "u", "s3cr \"e\" t0\\", "01"}, "s3cr", "srv"},
    {"ThreeArgumentsStillBlanked", {"srv", "usuario", "s3creto"}, "s3creto", "usuario"},
};

class LaunchArgumentsProcess : public testing::TestWithParam<ProcessCase> {};

TEST_P(LaunchArgumentsProcess, PasswordReadThenGoneFromTheCommandLine)
{
    const ProcessCase& c = GetParam();
    const auto probe = runProbe(c.arguments);
    // The rule of launch mode worked out again from the case; the size is tested first so that
    // arguments[3] exists.
    const bool fourth = c.arguments.size() >= 4 && !c.arguments[3].empty();
    EXPECT_EQ(probe.at("mode"), fourth ? "1" : "0");
    if (fourth) {
        EXPECT_EQ(probe.at("server"), c.arguments[0]);
        EXPECT_EQ(probe.at("user"), c.arguments[1]);
        EXPECT_EQ(probe.at("password"), c.arguments[2]);
        EXPECT_EQ(probe.at("company"), c.arguments[3]);
    }
    const auto lines = visibleLines(probe);
    // With no views the loop below would pass without having checked anything.
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find(c.secret), std::string::npos) << line;
        EXPECT_NE(line.find(c.kept), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LaunchArgumentsProcess, testing::ValuesIn(kProcessCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

} // namespace

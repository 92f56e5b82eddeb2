/*
 * Checks which program a command line chooses, running one test for each row of a table of
 * argument lists. Place counts as well as text: --lote chooses the list in first or fourth place
 * but not in third, and --help in first but not in second or third.
 */
#include "ProgramChoice.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Program = ProgramChoice::Program;

struct ChoiceCase {
    // Ends the test's name, so it must be unique in the table and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<std::string> arguments; // without the program
    Program expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ChoiceCase.
void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

const ChoiceCase kCases[] = {
    {"NoArguments", {}, Program::Window},
    {"LaunchArguments", {"srv", "SYSDBA", "clave", "01"}, Program::Window},
    {"ListAfterTheThree", {"srv", "SYSDBA", "01", "--lote", "c.csv"}, Program::List},
    {"ListFirst", {"--lote", "c.csv", "srv", "SYSDBA", "01"}, Program::List},
    {"ListAfterADryRun", {"srv", "SYSDBA", "01", "--simular", "--lote", "c.csv"}, Program::List},
    {"ListOptionAlone", {"--lote"}, Program::List},
    // The third launch argument is the window's password, whatever it reads.
    {"PasswordThatReadsAsTheList", {"srv", "SYSDBA", "--lote", "01"}, Program::Window},
    {"PasswordThatReadsAsHelp", {"srv", "SYSDBA", "--help", "01"}, Program::Window},
    {"HelpFirst", {"--help"}, Program::List},
    {"ShortHelpFirst", {"-h"}, Program::List},
    {"HelpElsewhereIsNoChoice", {"srv", "--help"}, Program::Window},
    {"ListOptionIsWholeWord", {"srv", "u", "01", "--lotes", "c.csv"}, Program::Window},
};

class ProgramChoiceTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ProgramChoiceTest, ChoosesByTheCommandLine)
{
    // The program's name takes index 0, so a row's third argument, the password, lands at index 3.
    std::vector<std::string> arguments{"modfactura"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    EXPECT_EQ(ProgramChoice::of(arguments), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramChoiceTest, testing::ValuesIn(kCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

} // namespace

// `modfactura` on its own, with stand-ins for the two programs it becomes:
// which one it runs, with what, found where, and what it says when neither
// is there.
#include <ChildProcess.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Both streams share one text, so a test that compares it whole also proves that nothing else was
// said on either.
struct Ran {
    std::string out; // its standard output and error output, as they came
    int status = -1;
};

Ran run(const fs::path& program, const std::vector<std::string>& arguments)
{
    Ran ran;
    ran.out = ChildProcess::run(program.string(), arguments, &ran.status, ChildProcess::Errors::Collected);
    return ran;
}

std::vector<std::string> split(const std::string& nulEnded)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = nulEnded.find('\0', from)) != std::string::npos; from = at + 1)
        parts.push_back(nulEnded.substr(from, at - from));
    return parts;
}

class LauncherTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        // The random number keeps tests that run at the same time out of each other's folder.
        root_ = fs::temp_directory_path() / ("mf-launcher-" + std::to_string(random()));
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    static void place(const fs::path& from, const fs::path& to)
    {
        fs::create_directories(to.parent_path());
        // copy_file throws when the destination exists, so a test places each path once.
        fs::copy_file(from, to);
        fs::permissions(to, fs::perms::owner_all);
    }

    fs::path root_;
};

TEST_F(LauncherTest, BecomesTheChosenProgramWithItsArgumentsAsGiven)
{
    place(MF_LAUNCHER, root_ / "modfactura");
    place(MF_TARGET_PROBE, root_ / "modfactura-lote");
    place(MF_TARGET_PROBE, root_ / "modfactura-ventana");
    // An empty argument, blanks, bytes that are no UTF-8: all arrive.
    const std::vector<std::string> list{"srv", "us uario", "", "--lote", "c\xff.csv", "--simular"};
    const Ran listRun = run(root_ / "modfactura", list);
    EXPECT_EQ(listRun.status, 42) << listRun.out;
    std::vector<std::string> expected{(root_ / "modfactura-lote").string()};
    expected.insert(expected.end(), list.begin(), list.end());
    EXPECT_EQ(split(listRun.out), expected);

    // Here "--lote" is the third argument, where the first list had it fourth. In this place it
    // does not choose the list program, and it arrives like any other argument.
    const std::vector<std::string> window{"srv", "SYSDBA", "--lote", "01"};
    const Ran windowRun = run(root_ / "modfactura", window);
    EXPECT_EQ(windowRun.status, 42) << windowRun.out;
    expected = {(root_ / "modfactura-ventana").string()};
    expected.insert(expected.end(), window.begin(), window.end());
    EXPECT_EQ(split(windowRun.out), expected);
}

TEST_F(LauncherTest, FindsAnInstallationsPrograms)
{
    place(MF_LAUNCHER, root_ / "bin" / "modfactura");
    // Nothing lies beside the launcher, so it has to look in the installation's folder.
    place(MF_TARGET_PROBE, root_ / MF_PROGRAMS_INSTALL_DIR / "modfactura-lote");
    const Ran ran = run(root_ / "bin" / "modfactura", {"--help"});
    EXPECT_EQ(ran.status, 42) << ran.out;
    const std::vector<std::string> got = split(ran.out);
    // Stops the test here on a wrong count, since got[0] is read next.
    ASSERT_EQ(got.size(), 2u);
    // The launcher may reach the folder through "..", so both paths are resolved before they are
    // compared.
    EXPECT_EQ(fs::canonical(got[0]), fs::canonical(root_ / MF_PROGRAMS_INSTALL_DIR / "modfactura-lote"));
}

TEST_F(LauncherTest, SaysInSpanishWhenTheProgramIsNotThere)
{
    place(MF_LAUNCHER, root_ / "modfactura");
    const Ran ran = run(root_ / "modfactura", {"--help"});
    EXPECT_EQ(ran.status, 127);
    // That line and nothing else, on either output.
    const std::string folder = root_.string() + "/";
    EXPECT_EQ(ran.out, "modfactura: no se pudo iniciar modfactura-lote: no está en " + folder + " ni en " + folder
                           + "../" MF_PROGRAMS_INSTALL_DIR ".\n");
}

TEST_F(LauncherTest, SaysWhyAProgramThatIsThereCannotStart)
{
    place(MF_LAUNCHER, root_ / "modfactura");
    place(MF_TARGET_PROBE, root_ / "modfactura-lote");
    // Without its execute bit the file is found but cannot be started, which must give another
    // message than a missing one.
    fs::permissions(root_ / "modfactura-lote", fs::perms::owner_read | fs::perms::owner_write);
    const Ran ran = run(root_ / "modfactura", {"--help"});
    EXPECT_EQ(ran.status, 127);
    EXPECT_NE(ran.out.find("no se pudo iniciar " + (root_ / "modfactura-lote").string() + ": no hay permiso para ejecutarlo."),
              std::string::npos)
        << ran.out;
}

} // namespace

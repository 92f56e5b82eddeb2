// The installation-directory cases, read through Registry: from an export
// file named by VALMORA_REGISTRY on Linux, from the registry itself (values
// written by reg.exe in the 32-bit view) on Windows.
#include "InstallationDirectory.h"

#include "Registry.h"
#include "RegistryError.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include "ChildProcess.h"
#else
#include "RegFile.h"
#include "ScratchDir.h"

#include <cstdlib>
#endif

namespace {

// One key of the three (0 = Valmora2010, 1 = Valmora2011, 2 = ValmoraERP)
// with its Directorio, written as for reg.exe; type nullptr: no value.
struct KeyFixture {
    // Index into kKeyNames. The lookup is handed the keys in that order, so a lower index is tried
    // earlier.
    int key;
    // Spelled as reg.exe takes it after /t. On Linux regLine compares the text, and a type it does
    // not name there is written as REG_EXPAND_SZ.
    const char* type;
    // In the form of reg.exe's /d: plain text for strings, a decimal number for REG_DWORD, pairs
    // of hex digits for REG_BINARY.
    std::string data;
};

struct Case {
    const char* name;
    std::vector<KeyFixture> keys;
    // True also when the key opened but holds no Directorio: an empty directory alone does not
    // tell that from no key at all.
    bool keyFound;
    std::string directory;
    // When set, the test expects a RegistryError and compares neither keyFound nor directory.
    bool throws = false;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// The first key that opens decides, whatever it holds. In FirstKeyWithoutDirectorioWins key 0
// exists with no value, so the answer is "" and the D:\V11 of key 1 is not reached. A value that
// is not a string throws instead of passing to the next key.
const Case kCases[] = {
    {"OnlySecondKey", {{1, "REG_SZ", "D:\\Valmora"}}, true, "D:\\Valmora"},
    {"FirstKeyWithoutDirectorioWins", {{0, nullptr, ""}, {1, "REG_SZ", "D:\\V11"}}, true, ""},
    {"FirstKeyWithEmptyDirectorio", {{0, "REG_SZ", ""}, {1, "REG_SZ", "D:\\V11"}}, true, ""},
    {"OnlyThirdKey", {{2, "REG_SZ", "E:\\ERP"}}, true, "E:\\ERP"},
    {"NoKey", {}, false, ""},
    {"ExpandStringTakenAsStored", {{0, "REG_EXPAND_SZ", "%SystemDrive%\\Valmora"}}, true, "%SystemDrive%\\Valmora"},
    {"NonAsciiDirectory", {{0, "REG_SZ", "C:\\Compa\xC3\xB1\xC3\xAD" "a"}}, true, "C:\\Compa\xC3\xB1\xC3\xAD" "a"},
    {"DwordDirectorio", {{0, "REG_DWORD", "5"}, {1, "REG_SZ", "D:\\V11"}}, true, "", true},
    {"BinaryDirectorio", {{1, "REG_BINARY", "00ff"}}, true, "", true},
};

// The order is part of the cases, through KeyFixture::key. On Linux these names go into the export
// while the lookup uses InstallationDirectory::kKeys, so both lists must agree.
constexpr const char* kKeyNames[] = {"Valmora2010", "Valmora2011", "ValmoraERP"};

#ifdef _WIN32

// Each case lives under a key of its own; the default key list is the
// suite's, which a test machine must not be made to carry.
const std::string kTestRoot = "Software\\ModfacturaPrueba\\";

// The ASSERT returns from this helper alone: a failed reg.exe marks the test as failed, but the
// caller goes on. At least two arguments are needed, for the message.
void reg(const std::vector<std::string>& arguments)
{
    int code = -1;
    ChildProcess::run("reg.exe", arguments, &code);
    ASSERT_EQ(code, 0) << "reg.exe " << arguments.front() << " " << arguments.at(1);
}

// Both platforms' Fixture offer the same three steps to the test: the constructor plants the
// case's keys, keys() names the paths to look up, the destructor takes the setup away.
class Fixture {
public:
    explicit Fixture(const Case& c) : base_(kTestRoot + c.name)
    {
        for (const KeyFixture& k : c.keys) {
            const std::string key = "HKLM\\" + base_ + "\\" + kKeyNames[k.key];
            if (k.type)
                reg({"add", key, "/v", "Directorio", "/t", k.type, "/d", k.data, "/reg:32", "/f"});
            else
                reg({"add", key, "/reg:32", "/f"});
        }
    }
    ~Fixture()
    {
        // The exit code is not checked: NoKey creates nothing, so there is nothing for reg.exe to
        // delete.
        int ignored = 0;
        ChildProcess::run("reg.exe", {"delete", "HKLM\\" + base_, "/reg:32", "/f"}, &ignored);
    }
    std::array<std::string, 3> keys() const
    {
        // No HKLM in front, unlike the paths given to reg.exe: the lookup takes paths that start
        // below the root key.
        return {"\\" + base_ + "\\" + kKeyNames[0], "\\" + base_ + "\\" + kKeyNames[1],
                "\\" + base_ + "\\" + kKeyNames[2]};
    }

private:
    std::string base_;
};

#else

// Needs a type that is not nullptr, since a std::string is built from it; the Fixture checks that
// before calling.
std::string regLine(const KeyFixture& k)
{
    const std::string type = k.type;
    if (type == "REG_SZ") {
        std::string escaped;
        // An export doubles backslashes and escapes quotes: D:\Valmora is written as D:\\Valmora.
        for (char c : k.data)
            escaped += (c == '\\' || c == '"') ? std::string{'\\', c} : std::string{c};
        return "\"Directorio\"=\"" + escaped + "\"\r\n";
    }
    std::string hex;
    if (type == "REG_DWORD") {
        char buf[16];
        // Decimal in, eight hex digits out: "5" becomes dword:00000005.
        std::snprintf(buf, sizeof buf, "%08lx", std::stoul(k.data));
        return "\"Directorio\"=dword:" + std::string(buf) + "\r\n";
    }
    auto addByte = [&hex](unsigned b) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02x", b & 0xFF);
        hex += (hex.empty() ? "" : ",") + std::string(buf);
    };
    if (type == "REG_BINARY") {
        // Two digits make one byte, so "00ff" gives 00,ff.
        for (std::size_t i = 0; i + 1 < k.data.size(); i += 2)
            addByte(static_cast<unsigned>(std::stoul(k.data.substr(i, 2), nullptr, 16)));
        return "\"Directorio\"=hex:" + hex + "\r\n";
    }
    // The added '\0' becomes the stored terminator 00,00. The zero high byte is right for ASCII
    // only: '%' gives 25,00.
    for (char c : k.data + '\0') { // REG_EXPAND_SZ, ASCII data: UTF-16LE
        addByte(static_cast<unsigned char>(c));
        addByte(0);
    }
    return "\"Directorio\"=hex(2):" + hex + "\r\n";
}

class Fixture {
public:
    explicit Fixture(const Case& c)
    {
        std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
        for (const KeyFixture& k : c.keys) {
            text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ovrin\\" + std::string(kKeyNames[k.key]) + "]\r\n";
            if (k.type)
                text += regLine(k);
        }
        ::setenv("VALMORA_REGISTRY", dir_.write("registry.reg", text).c_str(), 1);
    }
    ~Fixture() { ::unsetenv("VALMORA_REGISTRY"); }
    std::array<std::string, 3> keys() const
    {
        std::array<std::string, 3> keys;
        for (std::size_t i = 0; i < keys.size(); ++i)
            keys[i] = std::string(InstallationDirectory::kKeys[i]);
        return keys;
    }

private:
    ScratchDir dir_;
};

#endif

class InstallationDirectoryCases : public testing::TestWithParam<Case> {};

TEST_P(InstallationDirectoryCases, FirstKeyThatOpensGivesTheDirectory)
{
    const Case& c = GetParam();
    Fixture fixture(c);
    // Must outlive keys below, whose string_views point into these strings.
    const auto names = fixture.keys();
    const std::array<std::string_view, 3> keys = {names[0], names[1], names[2]};
    Registry registry;
    if (c.throws) {
        // Caught by hand so that the message can be compared too; an exception of another type
        // leaves the test body and fails it.
        try {
            InstallationDirectory::find(registry, keys);
            ADD_FAILURE() << "no RegistryError";
        } catch (const RegistryError& e) {
            EXPECT_STREQ(e.what(), "Tipo de dato no v\xC3\xA1lido para 'Directorio'");
        }
    } else {
        const auto result = InstallationDirectory::find(registry, keys);
        EXPECT_EQ(result.keyFound, c.keyFound);
        EXPECT_EQ(result.directory, c.directory);
    }
    // Checked after the throwing cases as well: find must leave no key open on either way out.
    EXPECT_FALSE(registry.hasCurrentKey());
}

// GoogleTest accepts only letters, digits and underscores here, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Cases, InstallationDirectoryCases, testing::ValuesIn(kCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

#ifdef _WIN32
TEST(InstallationDirectory, KeyOnlyInThe64BitViewIsNotSeen)
{
    const std::string base = kTestRoot + "Only64";
    reg({"add", "HKLM\\" + base + "\\Valmora2011", "/v", "Directorio", "/t", "REG_SZ", "/d", "C:\\x", "/reg:64", "/f"});
    Registry registry;
    const std::string key = "\\" + base + "\\Valmora2011";
    // find takes three paths, so the single key fills all of them.
    EXPECT_FALSE(InstallationDirectory::find(registry, {key, key, key}).keyFound);
    int ignored = 0;
    ChildProcess::run("reg.exe", {"delete", "HKLM\\" + base, "/reg:64", "/f"}, &ignored);
}
#else
TEST(InstallationDirectory, RegistryFileDefaultsAndMissingFile)
{
    ::unsetenv("VALMORA_REGISTRY");
    EXPECT_EQ(RegFile::defaultPath(), "/etc/valmora/registry.reg");
    ::setenv("VALMORA_REGISTRY", "/nonexistent/registry.reg", 1);
    Registry registry;
    // This call uses the default key list, and an export that does not exist counts as a registry
    // without keys, not as an error.
    EXPECT_FALSE(InstallationDirectory::find(registry).keyFound);
    ::unsetenv("VALMORA_REGISTRY");
}
#endif

TEST(Registry, ReadingWithoutAnOpenKeyGivesNothing)
{
    Registry registry;
    // The failed open leaves no current key, and the reads after it must answer false and ""
    // instead of throwing.
    EXPECT_FALSE(registry.openKeyReadOnly("\\Software\\ModfacturaPrueba\\DoesNotExist"));
    EXPECT_FALSE(registry.valueExists("Directorio"));
    EXPECT_EQ(registry.readString("Directorio"), "");
}

} // namespace

/*
 * Parses registry export texts held in memory and checks which keys and values come out. The
 * export cases hold one Directorio in several encodings and value forms, and all must give the
 * expected UTF-8 text through the text() helper. The remaining tests cover the 32-bit view, value
 * types, broken lines, removals, and input that yields no keys. Pointers from findKey and
 * findValue are read while the parsed RegFile is still alive.
 */
#include "RegFile.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// The literal is split before the last letter because a hex escape would take that "a" as one more
// digit.
const std::string kCompania = "C:\\Compa\xC3\xB1\xC3\xAD" "a"; // "C:\Compañía" in UTF-8

// Starts with the byte order mark FF FE and gives each character a zero high byte, which is right
// for ASCII only: "R" becomes 52 00.
std::string utf16le(const std::string& ascii)
{
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// The text of `name` in `key`, or "<none>" when the key or value is missing.
std::string text(const RegFile& file, const std::string& key, const std::string& name)
{
    const RegFile::Values* values = file.findKey(key);
    if (!values)
        return "<no key>";
    const RegistryValue* value = RegFile::findValue(*values, name);
    return value ? value->data : "<none>";
}

struct ExportCase {
    const char* name;
    std::string bytes;
    std::string expected; // Directorio of \Software\Ovrin\Valmora2011
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ExportCase& c, std::ostream* os)
{
    *os << c.name;
}

// The bytes F1 ED are "ñí" in Windows-1252 and must come out as C3 B1 C3 AD. A UTF-8 mark does not
// settle the encoding: F1 ED 61 is not valid UTF-8, so that case is still read as Windows-1252. In
// the 5.00 hex(2) case the pairs 25,00 58,00 25,00 5c,00 76,00 give %X%\v, and the closing 00,00
// is not part of the text.
const ExportCase kExports[] = {
    {"Regedit4Windows1252",
     "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ovrin\\Valmora2011]\r\n"
     "\"Directorio\"=\"C:\\\\Compa\xF1\xED" "a\"\r\n",
     kCompania},
    {"Version5Utf16WithBom",
     utf16le("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ovrin\\Valmora2011]\r\n"
             "\"Directorio\"=\"D:\\\\Valmora\"\r\n\r\n"),
     "D:\\Valmora"},
    {"Version5Utf8LoneLf",
     "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Ovrin\\Valmora2011]\n"
     "\"Directorio\"=\"" + std::string("C:\\\\Compa\xC3\xB1\xC3\xAD" "a") + "\"\n",
     kCompania},
    {"Utf8MarkOnWindows1252Bytes",
     "\xEF\xBB\xBFREGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ovrin\\Valmora2011]\r\n"
     "\"Directorio\"=\"C:\\\\Compa\xF1\xED" "a\"\r\n",
     kCompania},
    // hex(2) is REG_EXPAND_SZ: UTF-16LE in a 5.00 export, continued lines.
    {"Version5ExpandStringHex",
     "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ovrin\\Valmora2011]\r\n"
     "\"Directorio\"=hex(2):25,00,58,00,25,00,5c,00,\\\r\n  76,00,00,00\r\n",
     "%X%\\v"},
    // ... and the 8-bit code page in a REGEDIT4 one.
    {"Regedit4ExpandStringHex",
     "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ovrin\\Valmora2011]\r\n\"Directorio\"=hex(2):43,3a,f1,00\r\n",
     "C:\xC3\xB1"},
    {"EscapedQuoteAndDefaultValueName",
     "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ovrin\\Valmora2011]\n@=\"x\"\n\"Directorio\"=\"a\\\"b\"\n",
     "a\"b"},
};

class RegFileExports : public testing::TestWithParam<ExportCase> {};

TEST_P(RegFileExports, ReadDirectorio)
{
    const RegFile file = RegFile::parse(GetParam().bytes);
    // Key and value names match without regard to case.
    EXPECT_EQ(text(file, "\\Software\\Ovrin\\Valmora2011", "Directorio"), GetParam().expected);
    // The leading backslash may be left out as well.
    EXPECT_EQ(text(file, "software\\OVRIN\\valmora2011", "DIRECTORIO"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RegFileExports, testing::ValuesIn(kExports),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Valmora2010 stands in both views and the Wow6432Node value is returned; Valmora2011 stands only
// in the plain path, which serves as the fallback. The node's name matches in either case and does
// not appear in the path asked for.
TEST(RegFile, Wow6432NodeIsThe32BitViewAndWins)
{
    const RegFile file = RegFile::parse(
        "Windows Registry Editor Version 5.00\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ovrin\\Valmora2010]\r\n\"Directorio\"=\"64-bit\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Ovrin\\Valmora2010]\r\n\"Directorio\"=\"32-bit\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Ovrin\\ValmoraERP]\r\n\"Directorio\"=\"erp\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ovrin\\Valmora2011]\r\n\"Directorio\"=\"plain\"\r\n");
    EXPECT_EQ(text(file, "\\Software\\Ovrin\\Valmora2010", "Directorio"), "32-bit");
    EXPECT_EQ(text(file, "\\Software\\Ovrin\\ValmoraERP", "Directorio"), "erp");
    EXPECT_EQ(text(file, "\\Software\\Ovrin\\Valmora2011", "Directorio"), "plain");
    // This key has no section of its own; it exists because keys below it do.
    EXPECT_NE(file.findKey("\\Software\\Ovrin"), nullptr); // parents exist
    EXPECT_EQ(file.findKey("\\Software\\Ovrin\\Valmora2012"), nullptr);
}

TEST(RegFile, ValueKinds)
{
    const RegFile file = RegFile::parse(
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\K]\n"
        "\"D\"=dword:0000001f\n\"B\"=hex:00,ff\n\"Q\"=hex(b):01,00,00,00,00,00,00,00\n");
    const RegFile::Values& key = *file.findKey("Software\\K");
    EXPECT_EQ(RegFile::findValue(key, "D")->type, RegistryValueType::DWord);
    // A dword is stored low byte first: 0000001f becomes 1f 00 00 00. The length is given because
    // the literal would otherwise end at its first zero byte.
    EXPECT_EQ(RegFile::findValue(key, "D")->data, std::string("\x1f\0\0\0", 4));
    EXPECT_EQ(RegFile::findValue(key, "B")->type, RegistryValueType::Binary);
    EXPECT_EQ(RegFile::findValue(key, "B")->data, std::string("\0\xff", 2));
    // The b in hex(b) is the type number in hex, 11, which is REG_QWORD.
    EXPECT_EQ(RegFile::findValue(key, "Q")->type, RegistryValueType::QWord);
}

// A bad line costs itself and not the lines after it: "Good" follows eight of them and is still
// read. A section line without its bracket also ends the section before it, so "Lost" must not
// land in K.
TEST(RegFile, MalformedLinesAreSkipped)
{
    const RegFile file = RegFile::parse(
        "REGEDIT4\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\K]\n"
        "\"Unterminated=\"x\"\n"
        "\"NoEquals\" \"x\"\n"
        "\"BadDword\"=dword:1234567890\n"
        "\"BadHex\"=hex:0g,11\n"
        "\"BadType\"=hex(zz):00\n"
        "\"Trailing\"=\"x\" junk\n"
        "garbage line\n"
        "\"Good\"=\"yes\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Broken\n"
        "\"Lost\"=\"no\"\n"
        "[HKEY_CURRENT_USER\\Software\\K]\n"
        "\"Other\"=\"root\"\n");
    const RegFile::Values* key = file.findKey("Software\\K");
    ASSERT_NE(key, nullptr);
    // Exactly one value: this would also catch "Lost", or "Other" from the key of the same path
    // under HKEY_CURRENT_USER.
    ASSERT_EQ(key->size(), 1u);
    EXPECT_EQ(text(file, "Software\\K", "Good"), "yes");
    EXPECT_EQ(file.findKey("Software\\Broken"), nullptr);
}

// A second section for the same key adds to the first, so V stays while the line "W"=- takes W
// out. A section that starts with a minus removes the key with all below it, here C and with it D.
TEST(RegFile, RemovalsAsAnImportWouldApplyThem)
{
    const RegFile file = RegFile::parse(
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\B]\n\"V\"=\"1\"\n\"W\"=\"2\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\B]\n\"W\"=-\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\C\\D]\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\C]\n");
    EXPECT_EQ(text(file, "Software\\A\\B", "V"), "1");
    EXPECT_EQ(text(file, "Software\\A\\B", "W"), "<none>");
    EXPECT_EQ(file.findKey("Software\\C"), nullptr);
    EXPECT_EQ(file.findKey("Software\\C\\D"), nullptr);
}

TEST(RegFile, NoKeysWithoutAReadableExport)
{
    ScratchDir dir;
    EXPECT_EQ(RegFile::load(dir.path() + "/absent.reg").keyCount(), 0u);
    // The path is the folder itself, which exists but cannot be read as a file.
    EXPECT_EQ(RegFile::load(dir.path()).keyCount(), 0u);
    // A well-formed section is not enough: without the header line nothing is taken.
    EXPECT_EQ(RegFile::parse("[HKEY_LOCAL_MACHINE\\SOFTWARE\\K]\n\"A\"=\"b\"\n").keyCount(), 0u);
    EXPECT_EQ(RegFile::parse("").keyCount(), 0u);
}

} // namespace

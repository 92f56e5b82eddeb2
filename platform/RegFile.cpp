/*
 * Turns the bytes of a registry export into a map of keys, each holding a map of values, and
 * answers lookups in it. The bytes are first brought to UTF-8, then joined into logical lines,
 * which are read in order: a section line selects the key that the value lines after it fill. That
 * selection is state shared by the parsing methods, and value lines are dropped while no key is
 * selected. Paths and names are lower-cased both when stored and when looked up, and the two sides
 * must stay alike for a match.
 */
#include "RegFile.h"

#include "AnsiCodec.h"
#include "FileBytes.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

constexpr std::string_view kHeading4 = "REGEDIT4";
constexpr std::string_view kHeading5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kWowNode = "software\\wow6432node";

// Changes A to Z alone and leaves bytes above 127 as they are, so UTF-8 sequences survive and the
// locale has no influence.
std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && lowerAscii(s.substr(0, prefix.size())) == lowerAscii(prefix);
}

std::string_view trimLeft(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

std::string_view trim(std::string_view s)
{
    s = trimLeft(s);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// UTF-16LE bytes to UTF-8; a lone surrogate becomes U+FFFD, an odd last
// byte is dropped.
std::string utf16leToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() / 2);
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * i])
                                     | (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    };
    for (std::size_t i = 0; i < units; ++i) {
        char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            // Each half of a surrogate pair carries ten bits: D83D DE00 gives 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600. The extra step of i keeps the second half from being read
            // again as a lone surrogate.
            u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        AnsiCodec::appendUtf8(out, u);
    }
    return out;
}

std::string fileTextAsUtf8(std::string_view bytes)
{
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        return utf16leToUtf8(bytes.substr(2));
    // A UTF-8 mark on bytes that are not UTF-8 is not believed: the text
    // is then taken as Windows-1252 like any other 8-bit file.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    if (AnsiCodec::isUtf8(bytes))
        return std::string(bytes);
    return AnsiCodec::toUtf8(bytes);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A quoted text with \\ and \" escapes, starting at s[0] == '"'. On success
// returns the text and leaves `s` after the closing quote.
std::optional<std::string> takeQuoted(std::string_view& s)
{
    if (s.empty() || s.front() != '"')
        return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return out;
        }
        // The character after a backslash is taken as it stands, so an escaped quote does not end
        // the text and "C:\\Data" becomes C:\Data.
        if (c == '\\' && i + 1 < s.size())
            ++i;
        out += s[i];
    }
    return std::nullopt;
}

// Comma-separated hex bytes ("01,ff, 3a"); an empty list is no bytes.
std::optional<std::string> parseHexBytes(std::string_view s)
{
    std::string out;
    s = trim(s);
    if (s.empty())
        return out;
    while (true) {
        s = trimLeft(s);
        int value = 0;
        std::size_t digits = 0;
        while (digits < s.size() && digits < 2 && hexDigit(s[digits]) >= 0)
            value = value * 16 + hexDigit(s[digits++]);
        // An item without a digit rejects the whole list, so "01," or "01,,02" gives no result
        // rather than a shorter value.
        if (digits == 0)
            return std::nullopt;
        out += static_cast<char>(value);
        s = trimLeft(s.substr(digits));
        if (s.empty())
            return out;
        if (s.front() != ',')
            return std::nullopt;
        s.remove_prefix(1);
    }
}

// The digit limit guards the range: eight hex digits fill 32 bits exactly, so with a limit of 8 no
// digit is lost. Signs, blanks and an 0x prefix fail as non-digits.
std::optional<std::uint32_t> parseHexNumber(std::string_view s, std::size_t maxDigits)
{
    if (s.empty() || s.size() > maxDigits)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : s) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(d);
    }
    return value;
}

std::string cutAtNul(std::string s)
{
    const auto nul = s.find('\0');
    if (nul != std::string::npos)
        s.resize(nul);
    return s;
}

// Joins hex data continued on the next line ("hex:01,02,\" + "  03") and
// splits the text into logical lines.
std::vector<std::string> logicalLines(std::string_view text)
{
    std::vector<std::string> physical;
    std::size_t start = 0;
    // Runs one step past the last character, so that a final line without a line break is taken
    // too. CR LF counts as one break, a lone CR or LF as one each.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
            physical.emplace_back(text.substr(start, i - start));
            if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < physical.size(); ++i) {
        std::string line = physical[i];
        // Evaluated afresh on the joined line, so a value spread over many lines keeps growing
        // until a piece ends without the backslash. The =hex test keeps other lines that end in a
        // backslash from swallowing the next one.
        auto continued = [&line] {
            const std::string_view t = trim(line);
            return !t.empty() && t.back() == '\\' && lowerAscii(t).find("=hex") != std::string::npos;
        };
        while (continued() && i + 1 < physical.size()) {
            line = std::string(trim(line));
            line.pop_back();
            line += trimLeft(physical[++i]);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace

std::string RegFile::defaultPath()
{
    const char* env = std::getenv("VALMORA_REGISTRY");
    if (env && *env)
        return env;
    return "/etc/valmora/registry.reg";
}

RegFile RegFile::load(const std::string& path)
{
    const auto bytes = FileBytes::read(path);
    return bytes ? parse(*bytes) : RegFile{};
}

RegFile RegFile::parse(std::string_view bytes)
{
    RegFile file;
    file.parseText(fileTextAsUtf8(bytes));
    return file;
}

void RegFile::parseText(std::string_view text)
{
    bool headingSeen = false;
    for (const std::string& raw : logicalLines(text)) {
        const std::string_view line = trim(raw);
        if (!headingSeen) {
            if (line.empty())
                continue;
            if (line != kHeading4 && line != kHeading5)
                return; // not an export: no keys
            // The heading decides later how the bytes of hex(1) and hex(2) are decoded, whatever
            // encoding the file itself has.
            unicodeExport_ = line == kHeading5;
            headingSeen = true;
            continue;
        }
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const auto close = line.rfind(']');
            if (close == std::string_view::npos) {
                haveCurrentKey_ = false; // a broken section: its values go nowhere
                continue;
            }
            openSection(line.substr(1, close - 1));
            continue;
        }
        if (haveCurrentKey_)
            parseValueLine(line);
    }
}

void RegFile::openSection(std::string_view section)
{
    // Cleared first, so that the early returns below, for another root or a removal, leave the
    // values that follow without a key to land in.
    haveCurrentKey_ = false;
    const bool remove = !section.empty() && section.front() == '-';
    if (remove)
        section.remove_prefix(1);
    const std::string_view root = section.substr(0, section.find('\\'));
    if (lowerAscii(root) != "hkey_local_machine" && lowerAscii(root) != "hklm")
        return;
    std::string_view sub = section.substr(root.size());
    while (!sub.empty() && sub.front() == '\\')
        sub.remove_prefix(1);
    const std::string path = lowerAscii(sub);
    if (remove) {
        // The added backslash limits the match to subkeys: removing software\app takes
        // software\app\x along but leaves software\apple. Sections apply in file order, so a later
        // one can create the key again.
        const std::string prefix = path + "\\";
        for (auto it = keys_.begin(); it != keys_.end();) {
            if (it->first == path || it->first.compare(0, prefix.size(), prefix) == 0)
                it = keys_.erase(it);
            else
                ++it;
        }
        return;
    }
    addKeyWithParents(path);
    currentKey_ = path;
    haveCurrentKey_ = true;
}

void RegFile::addKeyWithParents(const std::string& path)
{
    // try_emplace leaves an existing key untouched, so a section that appears twice adds to its
    // earlier values.
    keys_.try_emplace(path);
    // For a\b\c this adds a\b and then a. The test pos > 0 keeps pos - 1 from wrapping round to a
    // search from the end, which would never finish.
    for (auto pos = path.rfind('\\'); pos != std::string::npos && pos > 0; pos = path.rfind('\\', pos - 1))
        keys_.try_emplace(path.substr(0, pos));
}

// Stores only at the very end, so a malformed line leaves an earlier value of the same name as it
// was, while a later well-formed line replaces it.
void RegFile::parseValueLine(std::string_view line)
{
    std::string name;
    if (line.front() == '@') {
        line.remove_prefix(1);
    } else {
        auto quoted = takeQuoted(line);
        if (!quoted)
            return;
        name = std::move(*quoted);
    }
    line = trimLeft(line);
    if (line.empty() || line.front() != '=')
        return;
    line = trim(line.substr(1));

    // The key exists already, since openSection adds it before it sets haveCurrentKey_.
    Values& values = keys_[currentKey_];
    const std::string key = lowerAscii(name);
    RegistryValue value;
    if (line == "-") {
        values.erase(key);
        return;
    }
    if (!line.empty() && line.front() == '"') {
        auto text = takeQuoted(line);
        if (!text || !trim(line).empty())
            return;
        value.type = RegistryValueType::String;
        value.data = std::move(*text);
    } else if (startsWithNoCase(line, "dword:")) {
        const auto number = parseHexNumber(line.substr(6), 8);
        if (!number)
            return;
        value.type = RegistryValueType::DWord;
        // Lowest byte first, whatever the machine's own order: dword:0000012c is stored as 2c 01
        // 00 00.
        for (int i = 0; i < 4; ++i)
            value.data += static_cast<char>((*number >> (8 * i)) & 0xFF);
    } else if (startsWithNoCase(line, "hex")) {
        std::string_view rest = line.substr(3);
        // Plain hex: stays binary. A type in parentheses is itself hexadecimal, so hex(b): is type
        // 11, a QWord.
        std::uint32_t type = static_cast<std::uint32_t>(RegistryValueType::Binary);
        if (!rest.empty() && rest.front() == '(') {
            const auto close = rest.find(')');
            if (close == std::string_view::npos)
                return;
            const auto number = parseHexNumber(rest.substr(1, close - 1), 8);
            if (!number)
                return;
            type = *number;
            rest.remove_prefix(close + 1);
        }
        if (rest.empty() || rest.front() != ':')
            return;
        auto bytes = parseHexBytes(rest.substr(1));
        if (!bytes)
            return;
        value.type = static_cast<RegistryValueType>(type);
        if (value.isString())
            value.data = cutAtNul(unicodeExport_ ? utf16leToUtf8(*bytes) : AnsiCodec::toUtf8(*bytes));
        else
            value.data = std::move(*bytes);
    } else {
        return;
    }
    values[key] = std::move(value);
}

// The pointer leads into keys_, so it holds only while this RegFile lives and the key is not
// removed.
const RegFile::Values* RegFile::findKey(std::string_view path) const
{
    while (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    const std::string wanted = lowerAscii(path);
    constexpr std::string_view software = "software\\";
    if (wanted.compare(0, software.size(), software) == 0
        && wanted.compare(0, kWowNode.size(), kWowNode) != 0) {
        // The cut starts at the backslash that ends "software\", so software\app becomes
        // software\wow6432node\app.
        const std::string redirected = std::string(kWowNode) + wanted.substr(software.size() - 1);
        if (auto it = keys_.find(redirected); it != keys_.end())
            return &it->second;
    }
    if (auto it = keys_.find(wanted); it != keys_.end())
        return &it->second;
    return nullptr;
}

const RegistryValue* RegFile::findValue(const Values& key, std::string_view name)
{
    const auto it = key.find(lowerAscii(name));
    return it == key.end() ? nullptr : &it->second;
}

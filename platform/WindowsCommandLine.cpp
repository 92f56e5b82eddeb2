/*
 * Splits a command line in one pass, with one template serving both character widths. The program
 * name is taken first under its own simpler rules; a loop then gathers the other arguments,
 * tracking pending backslashes and quote depth. Positions refer to the raw line, so a value can be
 * shorter than its span.
 */
#include "WindowsCommandLine.h"

#include <type_traits>

namespace {

template <typename Char>
std::vector<WindowsCommandLine::Argument> splitLine(std::basic_string_view<Char> s)
{
    using Argument = WindowsCommandLine::Argument;
    std::vector<Argument> args;
    if (s.empty())
        return args;
    const auto blank = [](Char c) { return c == Char(' ') || c == Char('\t'); };
    const auto quote = Char('"');
    // Goes through the unsigned type so that byte 0xE9 becomes 0x00E9 and not a sign-extended
    // 0xFFE9.
    const auto unit = [](Char c) { return static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(c)); };

    // The program: no escapes at all, it ends at the next quote or blank.
    std::size_t i = 0;
    Argument program;
    if (s[0] == quote) {
        for (i = 1; i < s.size() && s[i] != quote; ++i)
            program.value += unit(s[i]);
        if (i < s.size())
            ++i;
    } else {
        for (; i < s.size() && !blank(s[i]); ++i)
            program.value += unit(s[i]);
    }
    // No blank is needed after a closing quote: in "a b"c the program is a b and c starts the next
    // argument.
    program.end = i;
    args.push_back(std::move(program));

    while (i < s.size() && blank(s[i]))
        ++i;
    if (i == s.size())
        return args;

    Argument current;
    current.begin = i;
    std::size_t backslashes = 0;
    // 0 outside quotes, 1 inside; consecutive quotes count on to 2 and 3.
    int quotes = 0;
    while (i < s.size()) {
        const Char c = s[i];
        if (blank(c) && quotes == 0) {
            current.end = i;
            args.push_back(std::move(current));
            // The moved-from argument is replaced whole, so no old text or position leaks into the
            // next one.
            current = Argument{};
            backslashes = 0;
            while (i < s.size() && blank(s[i]))
                ++i;
            if (i == s.size())
                return args;
            current.begin = i;
        } else if (c == Char('\\')) {
            current.value += u'\\';
            ++backslashes;
            ++i;
        } else if (c == quote) {
            // 2n backslashes and a quote: n backslashes, the quote opens or
            // closes; 2n+1: n backslashes and a literal quote.
            current.value.resize(current.value.size() - backslashes / 2);
            if (backslashes % 2 == 0) {
                ++quotes;
            } else {
                // Three backslashes and a quote: three were stored, one was cut, and the last of
                // the two left becomes the quote.
                current.value.back() = u'"';
            }
            ++i;
            backslashes = 0;
            // Inside quotes, a doubled quote counts 2 then 3, adds one literal quote and leaves
            // quoting, so "a""b" yields a"b.
            for (; i < s.size() && s[i] == quote; ++i) {
                if (++quotes == 3) {
                    current.value += u'"';
                    quotes = 0;
                }
            }
            // A pair that opens and closes at once returns to unquoted, so "" gives an empty
            // argument.
            if (quotes == 2)
                quotes = 0;
        } else {
            current.value += unit(c);
            backslashes = 0;
            ++i;
        }
    }
    // An unclosed quote is accepted: its argument runs to the end of the line, blanks included.
    current.end = i;
    args.push_back(std::move(current));
    return args;
}

} // namespace

std::vector<WindowsCommandLine::Argument> WindowsCommandLine::split(std::u16string_view line)
{
    return splitLine(line);
}

std::vector<WindowsCommandLine::Argument> WindowsCommandLine::split(std::string_view line)
{
    return splitLine(line);
}

#pragma once

#include <string>
#include <string_view>

// UTF-8 <-> UTF-16 for the Windows API's wide functions. Windows only.
class WideText {
public:
    static std::wstring fromUtf8(std::string_view utf8);
    static std::string toUtf8(std::wstring_view wide);
};

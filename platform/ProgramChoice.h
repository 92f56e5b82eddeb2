#pragma once

#include <string>
#include <string_view>
#include <vector>

// Which of the suite's two programs a command line of `modfactura` asks
// for: the list of changes applied with no window, or the window. Each is a
// program of its own beside `modfactura`, so that the list command never
// loads the window's libraries.
class ProgramChoice {
public:
    enum class Program { Window, List };

    // The programs' file names, beside `modfactura` (".exe" added on
    // Windows).
    static constexpr std::string_view kWindowProgram = "modfactura-ventana";
    static constexpr std::string_view kListProgram = "modfactura-lote";

    // arguments: element 0 being the program. The list command is asked for
    // by --lote anywhere but in the third place, or by --help or -h first:
    // the window's third launch argument is a password, which may read like
    // an option.
    static Program of(const std::vector<std::string>& arguments);
    static std::string_view fileName(Program program);
};

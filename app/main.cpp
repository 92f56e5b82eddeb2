#include <LaunchArguments.h>
#include <ProgramChoice.h>
#include <SiblingProgram.h>

// `modfactura`: becomes the program its command line asks for, the window
// or the list command, each beside it. It loads neither's libraries: a list
// of thousands of changes does not carry the window's.
int main(int argc, char** argv)
{
    const ProgramChoice::Program program = ProgramChoice::of(LaunchArguments::processArguments(argc, argv));
    return SiblingProgram::run(ProgramChoice::fileName(program), MF_PROGRAMS_INSTALLED, argc, argv, [&] {
        // Where this process stays to wait (Windows), its own command line
        // must not keep the window's password either.
        if (program == ProgramChoice::Program::Window)
            LaunchArguments(argc, argv).blankPasswordInProcessArguments();
    });
}

/*
 * Starts a child process with its standard output on a pipe, reads that pipe to its end, then
 * waits for the child and returns the bytes. The Windows and POSIX versions of run() keep the same
 * order: make the pipe, start the child, close this process's write end, read, wait. Failing to
 * make the pipe or start the child throws; the child's own exit code is only reported through
 * exitCode.
 */
#include "ChildProcess.h"

#include <ProgramFolder.h>

#include <stdexcept>

#ifdef _WIN32
#include "WideText.h"

#include <windows.h>
#else
#include <climits>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {

#ifdef _WIN32

// Quotes one argument so that the child's CommandLineToArgvW gives it back.
std::wstring quoted(const std::wstring& arg)
{
    // An empty argument must still be quoted, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote, so each is doubled there and one more
        // escapes the quote: a\"b is written with three backslashes. Before other characters they
        // stay as they were.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

#endif

} // namespace

#ifdef _WIN32

std::string ChildProcess::run(const std::string& program, const std::vector<std::string>& arguments, int* exitCode,
                              Errors errors)
{
    std::wstring line = quoted(WideText::fromUtf8(program));
    for (const auto& arg : arguments)
        line += L" " + quoted(WideText::fromUtf8(arg));

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        throw std::runtime_error("CreatePipe failed");
    // The child inherits only the write end of the pipe.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = errors == Errors::Collected ? writeEnd : GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    // CreateProcessW may modify the command line, hence the writable buffer.
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    // While this process held a write end, the read loop would never see the pipe end.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        throw std::runtime_error("cannot start " + program);
    }
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
        output.append(buffer, got);
    CloseHandle(readEnd);
    // Waiting comes after reading: a child blocked on a full pipe would never exit.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    if (exitCode)
        *exitCode = static_cast<int>(code);
    return output;
}

#else

std::string ChildProcess::run(const std::string& program, const std::vector<std::string>& arguments, int* exitCode,
                              Errors errors)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (errors == Errors::Collected)
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    // Runs after the duplications, so the child keeps the pipe only as its standard streams.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);

    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers go into the strings of all, which must stay unchanged until the spawn.
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start " + program);
    }
    std::string output;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1.
    if (exitCode)
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

#endif

std::string ChildProcess::ownDirectory()
{
    return ProgramFolder::ofThisProgram();
}

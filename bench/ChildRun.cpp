/*
 * Starts a child process with pipes on its standard output and, when there is input, its standard
 * input, gathers what it prints, then waits for its end. If a pipe or the spawn fails, the exit
 * code stays -1, so succeeded() is false. Callers read figures from the gathered output through
 * value().
 */
#include "ChildRun.h"

#include "FirstPaint.h"

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

ChildRun ChildRun::run(const std::string& program, const std::vector<std::string>& arguments, const std::string& input)
{
    ChildRun result;
    int out[2];
    if (pipe(out) != 0)
        return result;
    int in[2] = {-1, -1};
    if (!input.empty() && pipe(in) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (in[0] >= 0) {
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        // A write end left open in the child would keep its standard input from ever reaching its
        // end.
        posix_spawn_file_actions_addclose(&actions, in[1]);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    result.startNs = FirstPaint::nowNs();
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy must go before the read loop, or read() would never return 0.
    close(out[1]);
    if (in[0] >= 0) {
        close(in[0]);
        // A few bytes: they fit in the pipe, the child reads them at its
        // pace; a short write leaves its input short, which it says.
        if (spawned == 0) {
            [[maybe_unused]] const ssize_t sent = write(in[1], input.data(), input.size());
        }
        close(in[1]);
    }
    if (spawned != 0) {
        close(out[0]);
        return result;
    }
    char buffer[4096];
    ssize_t n = 0;
    // Drained before waitpid: a child blocked on a full pipe would never exit.
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.endNs = FirstPaint::nowNs();
    // A child killed by signal 9 gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

long long ChildRun::value(const std::string& name) const
{
    // The first match counts, even inside a longer name: "kib" would find "peak_kib=512" and give
    // 512.
    const std::string key = name + "=";
    const auto at = output.find(key);
    if (at == std::string::npos)
        return -1;
    return std::atoll(output.c_str() + at + key.size());
}

// Runs a program and then prints its peak resident memory:
//   mf_peak_of PROGRAM [ARGUMENTS...]
// The program gets this process's standard input, output and error; once it
// has ended, "peak_kib=N" (its VmHWM, in KiB, as wait4 gives it) goes to the
// standard output, and this process ends with the program's status. A
// process started straight from a large one (the benchmark's) inherits that
// one's peak across the exec; one forked from this small process inherits
// only this one's, a few hundred KiB.
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: mf_peak_of PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0)
        return 127;
    if (pid == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return 127;
    std::printf("peak_kib=%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

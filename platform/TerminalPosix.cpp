#include "Terminal.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

bool Terminal::outputIsTerminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

bool Terminal::errorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

std::optional<std::string> Terminal::readHidden(const std::string& prompt, const std::function<bool()>& interrupted)
{
    // The controlling terminal itself, whatever standard input and output
    // were pointed at.
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0)
        return std::nullopt;
    termios before {};
    if (::tcgetattr(tty, &before) != 0) {
        ::close(tty);
        return std::nullopt;
    }
    termios hidden = before;
    hidden.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    hidden.c_lflag |= ICANON;
    (void)!::write(tty, prompt.data(), prompt.size());
    if (::tcsetattr(tty, TCSAFLUSH, &hidden) != 0) {
        ::close(tty);
        return std::nullopt;
    }
    std::string line;
    bool ended = false;
    bool cut = false;
    for (;;) {
        if (interrupted) {
            pollfd typed{tty, POLLIN, 0};
            const int ready = ::poll(&typed, 1, kInterruptCheckMs);
            if (interrupted()) {
                cut = true;
                break;
            }
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0)
                continue;
        }
        char c = 0;
        const ssize_t n = ::read(tty, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (c == '\n' || c == '\r') {
            ended = true;
            break;
        }
        line.push_back(c);
    }
    ::tcsetattr(tty, TCSAFLUSH, &before);
    (void)!::write(tty, "\n", 1);
    ::close(tty);
    if (cut || (!ended && line.empty()))
        return std::nullopt;
    return line;
}

// The program the terminal tests run inside a real terminal: it records every byte the terminal
// hands it and every job-control signal the terminal's keys raise, so a test can tell a paste
// from a stray Ctrl+C or Ctrl+Z.
//   tty_reader DIR [TEXT]
// DIR/bytes gets the bytes as they arrive; DIR/signals one line per signal ("INT", "TSTP",
// "QUIT"); DIR/ready appears once the terminal is set up. With TEXT, the screen is filled with
// lines of TEXT first, so a click anywhere in it lands on a line that can be selected.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

int g_signals = -1;

void on_signal(int sig) {
    const char* name = sig == SIGINT ? "INT\n" : sig == SIGTSTP ? "TSTP\n" : "QUIT\n";
    if (write(g_signals, name, std::strlen(name)) < 0) {
        // nothing to do inside a handler
    }
}

void write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        data += w;
        n -= std::size_t(w);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string dir = argv[1];
    const int bytes = open((dir + "/bytes").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    g_signals = open((dir + "/signals").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (bytes < 0 || g_signals < 0) return 1;

    // The job traps what a terminal's Ctrl+C, Ctrl+Z and Ctrl+\ would send it.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTSTP, SIGQUIT}) sigaction(sig, &sa, nullptr);

    // Byte by byte, unchanged, with the signal keys still live: no line editing, no echo, no
    // literal-next or flow-control keys, no CR to NL.
    termios t{};
    if (tcgetattr(0, &t) == 0) {
        t.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
        t.c_lflag |= ISIG;
        t.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(0, TCSANOW, &t);
    }
    if (argc > 2) {
        std::string screen = "\033[2J\033[H";
        for (int i = 0; i < 80; ++i) screen += std::string(argv[2]) + "\r\n";
        write_all(1, screen.data(), screen.size());
    }
    close(open((dir + "/ready").c_str(), O_WRONLY | O_CREAT, 0644));

    char buf[4096];
    for (;;) {
        const ssize_t n = read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;  // the terminal went away
        write_all(bytes, buf, std::size_t(n));
    }
}

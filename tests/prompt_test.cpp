// The usage text at a real console: the whole text first, then a wait for one
// key, read without echo, and the terminal as it was afterwards.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "run.h"

namespace {

// What the terminal has for us within ms milliseconds, in one read.
std::string ReadFor(int fd, int ms) {
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return "";
    ssize_t n = read(fd, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

TEST(Prompt, WaitsForOneKeyWithoutEchoAndRestoresTheTerminal) {
    int master, slave;
    // Containers often mount no /dev/pts: there is then no console to test at.
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        GTEST_SKIP() << "no pseudo-terminal can be opened here (openpty: " << std::strerror(errno) << ")";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(slave, 0);
        dup2(slave, 1);
        close(master);
        close(slave);
        execl(OMBRISK_BIN, OMBRISK_BIN, static_cast<char*>(nullptr));
        _exit(127);
    }
    // The terminal turns "\n" into "\r\n" on output.
    std::string expected;
    for (char ch : kUsage) expected += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::string shown;
    while (shown.size() < expected.size()) {
        std::string more = ReadFor(master, 5000);
        if (more.empty()) break;
        shown += more;
    }
    EXPECT_EQ(shown, expected);

    // The text comes first and the echo is turned off after it: wait (up to
    // ten seconds) until the terminal shows the wait has begun.
    termios during{};
    for (int i = 0; i < 1000; i++) {
        ASSERT_EQ(tcgetattr(slave, &during), 0);
        if (!(during.c_lflag & ECHO)) break;
        usleep(10000);
    }
    EXPECT_FALSE(during.c_lflag & ECHO) << "the key would be echoed";
    EXPECT_FALSE(during.c_lflag & ICANON) << "the key would wait for a line";
    int ws = 0;
    EXPECT_EQ(waitpid(pid, &ws, WNOHANG), 0) << "ended without waiting for a key";
    ASSERT_EQ(write(master, "k", 1), 1);
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 255);
    EXPECT_EQ(ReadFor(master, 100), "") << "the key was echoed";

    termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(after.c_lflag & ECHO);
    EXPECT_TRUE(after.c_lflag & ICANON);
    close(master);
    close(slave);
}

}  // namespace

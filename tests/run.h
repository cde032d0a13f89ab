// Running the built tool as a user would: in a scratch folder, with no
// standard input, its standard output and exit status captured.
#pragma once

#ifndef _WIN32
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;  // exit status as the shell sees it, -1 if it did not exit
    std::string out;  // standard output
    std::string err;  // standard error
};

// A test that needs machinery only POSIX systems have (a forked child set up
// by inChild, FIFOs, signals, /dev, symbolic links, pseudo-terminals) skips
// on Windows with the reason.
#ifdef _WIN32
#define OMBRISK_POSIX_ONLY(why) GTEST_SKIP() << "POSIX only: " << why
#else
#define OMBRISK_POSIX_ONLY(why) static_cast<void>(0)
#endif

#ifdef _WIN32
// The tool started by CreateProcessW (run_windows.cpp): the arguments as
// UTF-8, standard input from NUL, the status as the shell would show it
// (the exit code's low byte), -1 for a run ended by an exception. There is
// no child to set up: a non-empty inChild fails the run.
Outcome Run(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
            const std::function<void()>& inChild = {});
fs::path MakeScratchFolder();
void RemoveScratchFolder(const fs::path& dir);
#else
// inChild runs in the child just before the tool starts: to set a limit, or
// to close a standard descriptor.
inline Outcome Run(const std::string& program, const std::vector<std::string>& args,
                   const fs::path& dir, const std::function<void()>& inChild = {}) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return {};
    FILE* errfile = std::tmpfile();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(pipefd[1], 1);
        dup2(fileno(errfile), 2);
        close(pipefd[0]);
        close(pipefd[1]);
        if (inChild) inChild();
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipefd[1]);
    Outcome o;
    char buf[4096];
    ssize_t got;
    while ((got = read(pipefd[0], buf, sizeof buf)) > 0) o.out.append(buf, static_cast<std::size_t>(got));
    close(pipefd[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (WIFEXITED(ws)) o.status = WEXITSTATUS(ws);
    std::rewind(errfile);
    while (std::fgets(buf, sizeof buf, errfile) != nullptr) o.err += buf;
    std::fclose(errfile);
    return o;
}
#endif

inline Outcome Unpack(const std::vector<std::string>& args, const fs::path& dir,
                      const std::function<void()>& inChild = {}) {
    return Run(OMBRISK_UNPACK_BIN, args, dir, inChild);
}

inline Outcome Ombrisk(const std::vector<std::string>& args, const fs::path& dir,
                       const std::function<void()>& inChild = {}) {
    return Run(OMBRISK_BIN, args, dir, inChild);
}

// A fresh empty folder per test, removed afterwards.
class Scratch {
public:
#ifdef _WIN32
    Scratch() : dir_(MakeScratchFolder()) {}
    ~Scratch() { RemoveScratchFolder(dir_); }
#else
    Scratch() {
        char tmpl[] = "/tmp/ombrisk-test-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
#endif
    const fs::path& dir() const { return dir_; }
    fs::path operator/(const std::string& name) const { return dir_ / name; }

private:
    fs::path dir_;
};

#ifndef _WIN32
// Standard input for the tool: a pipe fed by a process of its own with bytes.
inline std::function<void()> FromPipe(const std::vector<uint8_t>& bytes) {
    return [bytes] {
        int p[2];
        if (pipe(p) != 0) _exit(126);
        if (fork() == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1), dup2(null, 2), close(p[0]);
            std::size_t at = 0;
            while (at < bytes.size()) {
                ssize_t n = write(p[1], bytes.data() + at, bytes.size() - at);
                if (n <= 0) _exit(1);
                at += static_cast<std::size_t>(n);
            }
            _exit(0);
        }
        close(p[1]);
        dup2(p[0], 0);
        close(p[0]);
    };
}
#endif

inline void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const fs::path& p, const std::string& text) {
    WriteFile(p, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::vector<uint8_t> ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Name -> size of every entry in a folder; a directory shows as -1.
inline std::map<std::string, std::intmax_t> Listing(const fs::path& dir) {
    std::map<std::string, std::intmax_t> m;
    for (const auto& e : fs::directory_iterator(dir))
        m[e.path().filename().string()] =
            e.is_regular_file() ? static_cast<std::intmax_t>(e.file_size()) : -1;
    return m;
}

// A test name from a case's description: "packed file is a directory"
// becomes PackedFileIsADirectory.
inline std::string Identifier(const std::string& text) {
    std::string name;
    bool up = true;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            up = false;
        } else {
            up = true;
        }
    }
    return name;
}

// The twelve lines the tool prints for a command line it refuses.
inline const std::string kUsage =
    "Ombrisk 1.0b - a samples compressor, based on vector quantization.\n"
    "Written by the Ombrisk authors, last updated on 22 December 2026.\n"
    "usage:\n"
    "OMBRISK filename [options]\n"
    "filename - a sample with extension .SAM\n"
    "\t    (give me only name - without extension)\n"
    "Avaiable options:\n"
    "  -e  - turns off encoding (better do it)\n"
    "  -l  - turns off low pass filter\n"
    "  -s  - turns off saving decompressed sample\n"
    "More:\tlook for OMBRISK.TXT.\n"
    "\n";

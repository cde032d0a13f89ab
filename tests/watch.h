// Watching a tool at work: started without waiting for it, the files it has
// open as /proc shows them, the workers it started; and a run whose
// filesystem refuses unnamed files.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "run.h"

// A tool running in dir, its standard output and error kept in files.
struct Started {
    pid_t pid = -1;
    FILE* out = nullptr;
    FILE* err = nullptr;

    // Waits for the end: the exit status (-1 if it did not exit), the signal
    // that ended it (0 if none), and what it printed.
    Outcome Finish(int* signal = nullptr) {
        int ws = 0;
        waitpid(pid, &ws, 0);
        Outcome o;
        if (WIFEXITED(ws)) o.status = WEXITSTATUS(ws);
        if (signal) *signal = WIFSIGNALED(ws) ? WTERMSIG(ws) : 0;
        for (auto [f, text] : {std::pair{out, &o.out}, std::pair{err, &o.err}}) {
            std::rewind(f);
            char buf[4096];
            std::size_t got;
            while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, got);
            std::fclose(f);
        }
        return o;
    }
};

inline Started Start(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
                     const std::function<void()>& inChild = {}) {
    Started s;
    s.out = std::tmpfile();
    s.err = std::tmpfile();
    s.pid = fork();
    if (s.pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(fileno(s.out), 1);
        dup2(fileno(s.err), 2);
        if (inChild) inChild();
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return s;
}

// What process pid has open under dir: the paths /proc shows (an unnamed
// file shows as "dir/#inode (deleted)").
inline std::vector<std::string> OpenUnder(pid_t pid, const fs::path& dir) {
    std::vector<std::string> paths;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    const std::string prefix = dir.string() + "/";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fds, ec)) {
        const std::string to = fs::read_symlink(e.path(), ec).string();
        if (!ec && to.compare(0, prefix.size(), prefix) == 0) paths.push_back(to.substr(prefix.size()));
    }
    return paths;
}

// Waits until pid has a file open for writing under dir: one that is none of
// the inputs. False after 20 s, or when pid is gone.
inline bool WaitWriting(pid_t pid, const fs::path& dir, const std::vector<std::string>& inputs) {
    for (auto start = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - start < std::chrono::seconds(20);) {
        for (const std::string& p : OpenUnder(pid, dir))
            if (std::find(inputs.begin(), inputs.end(), p) == inputs.end()) return true;
        if (kill(pid, 0) != 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// The processes whose parent is pid.
inline std::vector<pid_t> Children(pid_t pid) {
    std::vector<pid_t> kids;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream f(e.path() / "stat");
        std::string line;
        std::getline(f, line);
        const std::size_t close = line.rfind(')');  // the command may hold spaces
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == pid) kids.push_back(std::stoi(name));
    }
    return kids;
}

// Where program is found on the PATH, or an empty text.
inline std::string InPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t colon = std::min(dirs.find(':', at), dirs.size());
        const fs::path p = fs::path(dirs.substr(at, colon - at)) / program;
        if (access(p.c_str(), X_OK) == 0) return p.string();
        at = colon + 1;
    }
    return "";
}

// In the child before the tool starts: every unnamed file refused, as a
// filesystem without them does, so the tool takes its named temporaries.
inline void RefuseUnnamedFiles() {
    setenv("LD_PRELOAD", OMBRISK_NO_TMPFILE, 1);
    const char* was = getenv("ASAN_OPTIONS");
    // The sanitizer's runtime then is not the first library loaded.
    setenv("ASAN_OPTIONS", (std::string(was ? was : "") + ":verify_asan_link_order=0").c_str(), 1);
}

// The two ways of writing an output: unnamed until complete, and named
// temporaries where the filesystem has no unnamed files.
enum class Temporaries { Unnamed, Named };
inline const char* ToString(Temporaries t) { return t == Temporaries::Unnamed ? "unnamed" : "named"; }
inline std::function<void()> With(Temporaries t) {
    if (t == Temporaries::Named) return RefuseUnnamedFiles;
    return {};
}

// Whether the tool writes unnamed files in dir: where dir's filesystem makes
// them, in a build on Linux's own calls (else the tool, rightly, leaves
// named ones behind when killed outright; the portable build names them all).
inline bool UnnamedFilesIn(const fs::path& dir) {
#ifdef OMBRISK_PORTABLE_POSIX
    (void)dir;
    return false;
#endif
    const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

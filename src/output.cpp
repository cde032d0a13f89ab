#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <random>

namespace {

// The temporary files being written, where a signal handler can reach them:
// fixed storage, a flag per entry, nothing allocated or locked by the handler.
constexpr int TEMPS = 64;
constexpr std::size_t PATH = 4096;
struct Temp {
    std::atomic<bool> used{false};
    char path[PATH];
};
Temp temps[TEMPS];
std::mutex taking;  // between threads taking entries, never in the handler

int TakeTemp(const std::string& path) {
    if (path.size() >= PATH) return -1;
    std::lock_guard<std::mutex> lock(taking);
    for (int i = 0; i < TEMPS; i++)
        if (!temps[i].used.load()) {
            std::memcpy(temps[i].path, path.c_str(), path.size() + 1);
            temps[i].used.store(true);
            return i;
        }
    return -1;
}

void DropTemp(int i) { temps[i].used.store(false); }

extern "C" void RemoveTempsAndStop(int sig) {
    for (Temp& t : temps)
        if (t.used.load()) unlink(t.path);
    signal(sig, SIG_DFL);
    raise(sig);  // delivered once the handler returns
}

std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The file a chain of symbolic links leads to, existing or not; name itself
// when it is no link. Empty for a chain that does not end.
std::string Follow(std::string name) {
    for (int hop = 0; hop < 40; hop++) {
        struct stat st;
        if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
        char to[PATH];
        ssize_t n = readlink(name.c_str(), to, sizeof to);
        if (n < 0 || static_cast<std::size_t>(n) == sizeof to) return "";
        std::string target(to, static_cast<std::size_t>(n));
        std::size_t slash = name.rfind('/');
        if (target[0] != '/' && slash != std::string::npos) target = name.substr(0, slash + 1) + target;
        name = target;
    }
    return "";
}

bool Same(const struct stat& a, const std::string& name) {
    struct stat b;
    return stat(name.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A new file beside out.place, under a name no other file has.
std::string OpenTemp(Output& out, mode_t mode) {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; attempt++) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".part-%08x", static_cast<unsigned>(rd()));
        const std::string path = out.place + suffix;
        // Taken before the file exists, so that no signal can come between.
        out.temp = TakeTemp(path);
        if (out.temp < 0) return path.size() >= PATH ? "name too long" : "too many files open at once";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) out.file = fdopen(fd, "wb");
        if (out.file != nullptr) return "";
        const std::string why = Reason("cannot create");  // before close and unlink change errno
        const bool exists = fd < 0 && errno == EEXIST;
        if (fd >= 0) {
            close(fd);
            unlink(path.c_str());
        }
        DropTemp(out.temp);
        out.temp = -1;
        if (!exists) return why;
    }
    return "cannot create a temporary file beside it";
}

}  // namespace

std::string OpenOutput(Output& out, const std::string& name, bool force, const std::vector<std::string>& inputs) {
    out = Output{};
    out.name = name;
    if (name == "-") {
        if (isatty(STDOUT_FILENO) && !force) return "will not write samples to a terminal (-f writes them anyway)";
        out.file = stdout;
        return "";
    }
    out.place = Follow(name);
    if (out.place.empty()) return "too many levels of symbolic links";
    struct stat st;
    if (stat(out.place.c_str(), &st) != 0) return OpenTemp(out, 0666);
    for (const std::string& input : inputs)
        if (Same(st, input)) return "is the same file as " + input;
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!S_ISREG(st.st_mode)) {
        // A device or a FIFO: the result goes into it, and it stays what it is.
        int fd = open(out.place.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return Reason("cannot open");
        out.file = fdopen(fd, "wb");
        if (out.file == nullptr) {
            close(fd);
            return Reason("cannot open");
        }
        return "";
    }
    if (!force) return "already exists (-f replaces it)";
    return OpenTemp(out, st.st_mode & 07777);
}

std::string WriteOutput(Output& out, const void* data, std::size_t size) {
    if (std::fwrite(data, 1, size, out.file) != size) return Reason("write failed");
    return "";
}

std::string CommitOutput(Output& out) {
    if (std::fflush(out.file) != 0) return Reason("write failed");
    if (out.file == stdout) {
        out.file = nullptr;
        return "";
    }
    // On the disk before it replaces anything: a crash leaves the old file or the new one.
    if (out.temp >= 0 && fsync(fileno(out.file)) != 0) return Reason("cannot flush to disk");
    std::FILE* f = out.file;
    out.file = nullptr;
    if (std::fclose(f) != 0) return Reason("write failed");
    if (out.temp < 0) return "";
    if (std::rename(temps[out.temp].path, out.place.c_str()) != 0) return Reason("cannot rename into place");
    DropTemp(out.temp);
    out.temp = -1;
    return "";
}

void AbandonOutput(Output& out) {
    if (out.file != nullptr && out.file != stdout) std::fclose(out.file);
    out.file = nullptr;
    if (out.temp >= 0) {
        unlink(temps[out.temp].path);
        DropTemp(out.temp);
        out.temp = -1;
    }
}

void RemoveTempsOnSignals() {
    // A write past the file-size limit then fails like any other, and is
    // reported and cleaned up, instead of ending the process mid-file.
    signal(SIGXFSZ, SIG_IGN);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction was {};
        sigaction(sig, nullptr, &was);
        if (was.sa_handler == SIG_IGN) continue;  // as nohup or a background job asked
        struct sigaction sa {};
        sa.sa_handler = RemoveTempsAndStop;
        sigemptyset(&sa.sa_mask);
        // While it removes, the others wait: one removal, one ending.
        for (int other : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&sa.sa_mask, other);
        sigaction(sig, &sa, nullptr);
    }
}

#include "tools/common/output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>  // renamex_np on macOS

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "tools/common/start.h"

// Linux's own calls where they are: files that have no name until complete
// (O_TMPFILE, named through /proc/self/fd), a rename that never replaces
// (renameat2) and the list of open descriptors in /proc. Elsewhere (macOS,
// the BSDs, or Linux with OMBRISK_PORTABLE_POSIX) only POSIX's: named
// temporaries created with O_EXCL, link() where a name must not be taken
// from anyone, rename(), fsync(), fstat(); and no path under /proc.
#if defined(__linux__) && !defined(OMBRISK_PORTABLE_POSIX)
#define LINUX_CALLS 1
#else
#define LINUX_CALLS 0
#endif

namespace {

// The named temporary files being written, where a signal handler can reach
// them: storage set aside before the first output opens, a flag per entry,
// nothing allocated or locked by the handler. Unnamed files need no entry:
// they vanish with the process. The room is what the run holds at once
// (HoldOutputs), so a run costs nothing for it until it writes, and a name's
// storage is touched only once an entry takes it.
constexpr std::size_t PATH = 4096;
std::atomic<bool>* used = nullptr;  // count flags, and as many names of PATH bytes
char (*paths)[PATH] = nullptr;
std::atomic<int> count{0};          // entries published: the handler reads no further
std::mutex taking;  // between threads taking entries, never in the handler

constexpr char EXISTS[] = "already exists (-f replaces it)";  // no text made before main: there may be no memory for it

int TakeTemp(const std::string& path) {
    if (path.size() >= PATH) return -1;
    std::lock_guard<std::mutex> lock(taking);
    const int n = count.load();
    for (int i = 0; i < n; i++)
        if (!used[i].load()) {
            std::memcpy(paths[i], path.c_str(), path.size() + 1);
            used[i].store(true);
            return i;
        }
    return -1;
}

void DropTemp(int& i) {
    used[i].store(false);
    i = -1;
}

const int STOPPING[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Threads naming a file's outputs (NameTogether), which block the stopping
// signals meanwhile; a signal that reaches another thread waits for them, and
// once it is stopping no thread starts naming.
std::atomic<int> naming{0};
std::atomic<bool> stopping{false};

extern "C" void RemoveTempsAndStop(int sig) {
    stopping.store(true);
    while (naming.load() > 0) {
    }
    // Every file of the run is in this one process, whichever thread writes it.
    const int n = count.load();
    for (int i = 0; i < n; i++)
        if (used[i].load()) unlink(paths[i]);
    signal(sig, SIG_DFL);
    raise(sig);  // delivered once the handler returns
}

std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The file's bytes on the disk itself. On macOS fsync leaves them in the
// drive's cache and F_FULLFSYNC has the drive write them; a filesystem that
// cannot do that gets fsync, any other failure is the failure.
int SyncToDisk(int fd) {
#if defined(__APPLE__) && defined(F_FULLFSYNC)
    if (fcntl(fd, F_FULLFSYNC) == 0) return 0;
    if (errno != ENOTSUP && errno != EOPNOTSUPP && errno != EINVAL && errno != ENOTTY) return -1;
#endif
    return fsync(fd);
}

// from renamed to, in one step, only where nothing has that name. -1 with
// errno EEXIST where something has; ENOSYS where the system has no such
// call (EINVAL, ENOTSUP where the filesystem has not).
int RenameNoReplace(const char* from, const char* to) {
#if LINUX_CALLS
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#elif defined(__APPLE__) && defined(RENAME_EXCL)
    return renamex_np(from, to, RENAME_EXCL);
#else
    (void)from, (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

// The descriptors open when the process started (noted is false when nobody
// noted them: then any open descriptor counts).
bool noted = false;
bool closedAtStart[3];
std::vector<int> starting;

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

bool Starting(int fd) {
    if (!noted) return IsOpen(fd);
    for (int s : starting)
        if (s == fd) return IsOpen(fd);
    return false;
}

// The descriptor a name stands for when it is one of this process's own
// ("/dev/stdout", "/dev/fd/4", "/proc/self/fd/4"), else -1.
int OwnDescriptor(const std::string& name) {
    static const char* const standard[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    for (int fd = 0; fd < 3; fd++)
        if (name == standard[fd]) return fd;
    const std::string prefixes[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
                                    "/proc/" + std::to_string(getpid()) + "/fd/"};
    for (const std::string& prefix : prefixes) {
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string number = name.substr(prefix.size());
        if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) return -1;
        const int fd = std::atoi(number.c_str());
        return Starting(fd) || (fd < 3 && closedAtStart[fd]) ? fd : -1;
    }
    return -1;
}

// The file a chain of symbolic links leads to, existing or not; name itself
// when it is no link. Empty for a chain that does not end. A name on the way
// that is one of the process's own descriptors ends it there, in fd.
std::string Follow(std::string name, int& fd) {
    for (int hop = 0; hop < 40; hop++) {
        fd = OwnDescriptor(name);
        if (fd >= 0) return name;
        struct stat st;
        if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
        char to[PATH];
        ssize_t n = readlink(name.c_str(), to, sizeof to);
        if (n <= 0 || static_cast<std::size_t>(n) == sizeof to) return "";
        std::string target(to, static_cast<std::size_t>(n));
        std::size_t slash = name.rfind('/');
        if (target[0] != '/' && slash != std::string::npos) target = name.substr(0, slash + 1) + target;
        name = target;
    }
    return "";
}

// The folder a file lands in, and its name there.
std::string FolderOf(const std::string& place) {
    const std::size_t slash = place.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : place.substr(0, slash);
}

// The folder's device and inode and the final name: one key for every
// spelling of one place, whether or not the file exists yet. A folder that
// cannot be seen keeps the spelling (nothing can be written there anyway).
std::string Where(const std::string& place) {
    const std::string leaf = place.substr(place.rfind('/') + 1);  // npos + 1 is 0
    struct stat st;
    if (stat(FolderOf(place).c_str(), &st) != 0) return "?" + place;
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" + leaf;
}

// An output that is an existing regular file must not be any of the inputs.
std::string CheckInputs(const Output& out, const std::vector<std::string>& inputs) {
    if (!out.exists) return "";
    for (const std::string& input : inputs) {
        struct stat st;
        const int got = input == "-" ? fstat(STDIN_FILENO, &st) : stat(input.c_str(), &st);
        if (got == 0 && S_ISREG(st.st_mode) && st.st_dev == out.dev && st.st_ino == out.ino)
            return "is the same file as " + (input == "-" ? std::string("standard input") : input);
    }
    return "";
}

// Written through one of the process's own descriptors, as it is.
std::string OpenDescriptor(Output& out, int fd, bool force, const std::vector<std::string>& inputs) {
    out.fd = fd;
    out.where = "fd:" + std::to_string(fd);
    if (fd == STDOUT_FILENO && out.name == "-") out.shown = "standard output";
    if (fd < 3 && closedAtStart[fd]) return "is closed";
    struct stat st;
    if (fstat(fd, &st) != 0) return Reason("cannot open");
    if (S_ISREG(st.st_mode)) {
        out.exists = true;
        out.dev = st.st_dev;
        out.ino = st.st_ino;
        const std::string why = CheckInputs(out, inputs);
        if (!why.empty()) return why;
    }
    if (isatty(fd) && !force) return "will not write samples to a terminal (-f writes them anyway)";
    if (fd == STDOUT_FILENO) {
        out.file = stdout;
        return "";
    }
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy >= 0) out.file = fdopen(copy, "wb");
    if (out.file != nullptr) return "";
    const std::string why = Reason("cannot open");
    if (copy >= 0) close(copy);
    return why;
}

// A short name in the folder no other file has, taken in the cleanup table
// before the file exists, so that no signal can come between. short: a name
// of any length fits beside it.
std::string TempName(const std::string& folder, std::random_device& rd) {
    char leaf[32];
    std::snprintf(leaf, sizeof leaf, "/.ombrisk-%08x", static_cast<unsigned>(rd()));
    if (folder.size() + std::strlen(leaf) < PATH) return folder + leaf;
    // A folder near the limit: as many random letters as fit, at least one,
    // so that any name that fits in the folder has a temporary that fits too.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = folder + "/.";
    if (name.size() >= PATH) name.pop_back();
    do name += letters[rd() % (sizeof letters - 1)];
    while (name.size() < PATH - 1);
    return name;
}

// A named temporary file in the folder, where unnamed ones are refused.
std::string OpenNamedTemp(Output& out, const std::string& folder, mode_t mode, bool exact) {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; attempt++) {
        const std::string path = TempName(folder, rd);
        out.temp = TakeTemp(path);
        if (out.temp < 0) return path.size() >= PATH ? "name too long" : "too many files open at once";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 && (!exact || fchmod(fd, mode) == 0)) out.file = fdopen(fd, "wb");
        if (out.file != nullptr) return "";
        const std::string why = Reason("cannot create");  // before close and unlink change errno
        const bool exists = fd < 0 && errno == EEXIST;
        if (fd >= 0) {
            close(fd);
            unlink(path.c_str());
        }
        DropTemp(out.temp);
        if (!exists) return why;
    }
    return "cannot create a temporary file beside it";
}

// The file being written, in out.place's folder. exact: with mode as it is,
// whatever the umask (the permissions of the file it replaces).
std::string OpenTemp(Output& out, mode_t mode, bool exact) {
    const std::string folder = FolderOf(out.place);
#if LINUX_CALLS
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
        // Named at the end through /proc; without it, a named file instead.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (access(self.c_str(), F_OK) == 0 && (!exact || fchmod(fd, mode) == 0)) out.file = fdopen(fd, "wb");
        if (out.file != nullptr) {
            out.unnamed = true;
            return "";
        }
        close(fd);
    }
#endif
    return OpenNamedTemp(out, folder, mode, exact);
}

// from given the name out.place: over an existing file when replacing, else
// only where nothing has that name by then, whoever made it meanwhile.
std::string PutInPlace(Output& out, const char* from) {
    if (out.replace) return std::rename(from, out.place.c_str()) == 0 ? "" : Reason("cannot rename into place");
    if (RenameNoReplace(from, out.place.c_str()) == 0) return "";
    if (errno == EEXIST) return EXISTS;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) return Reason("cannot rename into place");
    // A filesystem without that rename: a second name, made only where none
    // is, and the first one dropped.
    if (link(from, out.place.c_str()) == 0) {
        unlink(from);
        return "";
    }
    if (errno == EEXIST) return EXISTS;
    if (errno != EPERM && errno != EOPNOTSUPP) return Reason("cannot rename into place");
    // Nor hard links: the best left is to look just before.
    struct stat st;
    if (lstat(out.place.c_str(), &st) == 0) return EXISTS;
    return std::rename(from, out.place.c_str()) == 0 ? "" : Reason("cannot rename into place");
}

// The unnamed file open as fd given the name out.place.
std::string NameUnnamed(Output& out, int fd) {
#if !LINUX_CALLS
    (void)out, (void)fd;
    return "cannot put in place";  // never reached: there are no unnamed files
#else
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (!out.replace) {
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, out.place.c_str(), AT_SYMLINK_FOLLOW) == 0) return "";
        return errno == EEXIST ? EXISTS : Reason("cannot put in place");
    }
    // A link cannot replace a file: a short name first, then renamed over
    // the old file in one step.
    std::random_device rd;
    for (int attempt = 0; attempt < 100; attempt++) {
        const std::string path = TempName(FolderOf(out.place), rd);
        out.temp = TakeTemp(path);
        if (out.temp < 0) return path.size() >= PATH ? "name too long" : "too many files open at once";
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return PutInPlace(out, paths[out.temp]);
        const std::string why = Reason("cannot put in place");
        const bool exists = errno == EEXIST;
        DropTemp(out.temp);
        if (!exists) return why;
    }
    return "cannot create a temporary file beside it";
#endif
}

// The descriptors open now, in fds. /proc lists them where it can; else
// each one is asked, up to the lower of the process's limit and 1024 (the
// first 1024 hold every descriptor a shell's redirection names).
void ListOpenDescriptors(std::vector<int>& fds) {
    fds.clear();
#if LINUX_CALLS
    if (DIR* d = opendir("/proc/self/fd")) {
        const int own = dirfd(d);
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.' && std::atoi(e->d_name) != own) fds.push_back(std::atoi(e->d_name));
        closedir(d);
        return;
    }
#endif
    int last = 1024;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 1024)
        last = static_cast<int>(limit.rlim_cur);
    for (int fd = 0; fd < last; fd++)
        if (IsOpen(fd)) fds.push_back(fd);
}

}  // namespace

void NoteStartingDescriptors() {
    noted = true;
    for (int fd = 0; fd < 3; fd++) closedAtStart[fd] = !IsOpen(fd) && errno == EBADF;
    ListOpenDescriptors(starting);
}

bool StandardOutputClosed() { return closedAtStart[STDOUT_FILENO]; }

bool ClosedStandardInput(const std::string& name) {
    return closedAtStart[STDIN_FILENO] && (name == "-" || OwnDescriptor(name) == STDIN_FILENO);
}

int OwnDescriptorOf(const std::string& name) {
    int fd = name == "-" ? STDIN_FILENO : -1;
    if (fd < 0) Follow(name, fd);
    return fd;
}

std::string PrintAsideLine(const std::string& line) {
    if (closedAtStart[STDERR_FILENO]) return "is closed";
    flockfile(stderr);
    const bool put = std::fputs(line.c_str(), stderr) >= 0 && std::fputc('\n', stderr) != EOF && std::fflush(stderr) == 0;
    funlockfile(stderr);
    return put ? "" : Reason("write failed");
}

std::string PrintLine(const std::string& line) {
    if (closedAtStart[STDOUT_FILENO]) return "is closed";
    // The line whole, though other threads may print lines of their own.
    flockfile(stdout);
    const bool put = std::fputs(line.c_str(), stdout) >= 0 && std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
    funlockfile(stdout);
    return put ? "" : Reason("write failed");
}

std::string OpenOutput(Output& out, const std::string& name, bool force, const std::vector<std::string>& inputs) {
    out = Output{};
    out.name = out.shown = name;
    int fd = name == "-" ? STDOUT_FILENO : -1;
    if (fd < 0) {
        out.place = Follow(name, fd);
        if (out.place.empty()) return "too many levels of symbolic links";
    }
    if (fd >= 0) {
        out.place.clear();
        return OpenDescriptor(out, fd, force, inputs);
    }
    out.where = Where(out.place);
    struct stat st;
    if (stat(out.place.c_str(), &st) != 0) {
        out.replace = force;
        return OpenTemp(out, 0666, false);
    }
    out.exists = true;
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    const std::string same = CheckInputs(out, inputs);
    if (!same.empty()) return same;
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
    if (!force) return EXISTS;
    out.replace = true;
    return OpenTemp(out, st.st_mode & 07777, true);
}

std::string WriteOutput(Output& out, const void* data, std::size_t size) {
    if (std::fwrite(data, 1, size, out.file) != size) return Reason("write failed");
    return "";
}

std::string CompleteOutput(Output& out) {
    if (std::fflush(out.file) != 0) return Reason("write failed");
    std::FILE* f = out.file;
    if (!HeldUntilCommit(out)) {
        // Written directly: a descriptor, a device, a FIFO.
        out.file = nullptr;
        if (f == stdout) return std::ferror(stdout) ? "write failed" : "";
        return std::fclose(f) == 0 ? "" : Reason("write failed");
    }
    // On the disk before it takes the name: a crash leaves the old file or the new one.
    if (SyncToDisk(fileno(f)) != 0) return Reason("cannot flush to disk");
    struct stat st;
    if (fstat(fileno(f), &st) != 0) return Reason("cannot put in place");
    out.madeDev = st.st_dev;
    out.madeIno = st.st_ino;
    // An unnamed file is named through a descriptor of its own, once the
    // stream is closed and every error of the writing seen.
    const int keep = out.unnamed ? fcntl(fileno(f), F_DUPFD_CLOEXEC, 0) : -1;
    if (out.unnamed && keep < 0) return Reason("cannot put in place");
    out.file = nullptr;
    if (std::fclose(f) != 0) {
        const std::string why = Reason("write failed");
        if (keep >= 0) close(keep);
        return why;
    }
    out.kept = keep;
    return "";
}

std::string NameOutput(Output& out) {
    if (!HeldUntilCommit(out) || out.named) return "";
    const std::string why = out.unnamed ? NameUnnamed(out, out.kept) : PutInPlace(out, paths[out.temp]);
    if (out.kept >= 0) close(out.kept);
    out.kept = -1;
    if (!why.empty()) return why;
    if (out.temp >= 0) DropTemp(out.temp);
    out.named = true;
    return "";
}

void TakeBackOutput(Output& out) {
    if (!out.named || out.exists) return;
    struct stat st;
    if (lstat(out.place.c_str(), &st) == 0 && st.st_dev == out.madeDev && st.st_ino == out.madeIno)
        unlink(out.place.c_str());
    out.named = false;
}

std::string NameTogether(std::initializer_list<Output*> outs, Output*& failed) {
    sigset_t blocked, was;
    sigemptyset(&blocked);
    for (int sig : STOPPING) sigaddset(&blocked, sig);
    pthread_sigmask(SIG_BLOCK, &blocked, &was);
    naming++;
    if (stopping.load()) {
        // Another thread is ending the process: nothing more is named.
        naming--;
        for (;;) pause();
    }
    const std::string why = NameInTurn(outs, failed);
    naming--;
    pthread_sigmask(SIG_SETMASK, &was, nullptr);  // a signal that came meanwhile is delivered now
    return why;
}

void AbandonOutput(Output& out) {
    if (out.file != nullptr && out.file != stdout) std::fclose(out.file);
    out.file = nullptr;
    if (out.kept >= 0) close(out.kept);
    out.kept = -1;
    if (out.temp >= 0) {
        unlink(paths[out.temp]);
        DropTemp(out.temp);
    }
}

std::string PlaceKey(const std::string& name) {
    if (name == "-") return "fd:1";
    int fd = -1;
    const std::string place = Follow(name, fd);
    if (fd >= 0) return "fd:" + std::to_string(fd);
    return place.empty() ? "?" + name : Where(place);
}

bool IntoStandardOutput(const std::string& name) {
    if (name == "-") return true;
    int fd = -1;
    if (Follow(name, fd).empty() || fd < 0) return false;
    if (fd == STDOUT_FILENO) return true;
    struct stat a, b;
    return fstat(fd, &a) == 0 && fstat(STDOUT_FILENO, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void HoldOutputs(int outputs) {
    // An entry an output may hold while it names its unnamed file over an
    // old one, besides the one it holds while written under a temporary name:
    // never both at once.
    if (outputs <= count.load()) return;
    std::lock_guard<std::mutex> lock(taking);
    auto* flags = new std::atomic<bool>[static_cast<std::size_t>(outputs)]();
    auto* names = new char[static_cast<std::size_t>(outputs)][PATH];  // untouched until taken
    // Nothing is held between runs; the handler must not see the old table
    // while it goes.
    sigset_t stopping, was;
    sigemptyset(&stopping);
    for (int sig : STOPPING) sigaddset(&stopping, sig);
    pthread_sigmask(SIG_BLOCK, &stopping, &was);
    count.store(0);
    delete[] used;
    delete[] paths;
    used = flags;
    paths = names;
    count.store(outputs);
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
}

void RemoveTempsOnSignals() {
    // A write past the file-size limit then fails like any other, and is
    // reported and cleaned up, instead of ending the process mid-file.
    signal(SIGXFSZ, SIG_IGN);
    for (int sig : STOPPING) {
        struct sigaction was {};
        sigaction(sig, nullptr, &was);
        if (was.sa_handler == SIG_IGN) continue;  // as nohup or a background job asked
        struct sigaction sa {};
        sa.sa_handler = RemoveTempsAndStop;
        sigemptyset(&sa.sa_mask);
        // While it removes, the others wait: one removal, one ending.
        for (int other : STOPPING) sigaddset(&sa.sa_mask, other);
        sigaction(sig, &sa, nullptr);
    }
}

int OpenScratchFile(const std::string& folder) {
#if LINUX_CALLS
    const int unnamed = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) return unnamed;
#endif
    // A name removed as soon as the file is open, in the cleanup table
    // meanwhile: a signal between the two removes it as well.
    std::random_device rd;
    for (int attempt = 0; attempt < 100; attempt++) {
        char leaf[32];
        std::snprintf(leaf, sizeof leaf, "/ombrisk-stdin-%08x", static_cast<unsigned>(rd()));
        const std::string path = folder + leaf;
        int temp = TakeTemp(path);
        if (temp < 0) {
            errno = path.size() >= PATH ? ENAMETOOLONG : EMFILE;
            return -1;
        }
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const int error = errno;
        if (fd >= 0) unlink(path.c_str());
        DropTemp(temp);
        if (fd >= 0 || error != EEXIST) {
            errno = error;
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

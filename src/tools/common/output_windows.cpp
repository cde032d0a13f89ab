// The outputs on Windows, kept as they are on POSIX (output.h): a result
// written into a temporary file beside its place, flushed to the disk and
// moved into place in one step, over an existing file only when forced; the
// temporaries removed on Ctrl+C, Ctrl+Break and a closed console; one file
// under any spelling told by its volume's serial number and its file index.
// Windows has no links to follow here nor descriptors named as files:
// standard output is "-", and a device name (NUL, CON) is written directly.
#include "tools/common/output.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <random>

#include "tools/common/platform.h"
#include "tools/common/start.h"
#include "tools/common/wide.h"

namespace {

// The temporary files being written, where the console's handler (a thread
// of its own) can reach them without allocating or locking: storage set
// aside before the first output opens, as much as the run holds at once
// (HoldOutputs), a name's storage touched only once an entry takes it.
constexpr std::size_t PATH = 32768;
std::atomic<bool>* used = nullptr;  // count flags, and as many names of PATH characters
wchar_t (*paths)[PATH] = nullptr;
std::atomic<int> count{0};          // entries published: the handler reads no further
std::mutex taking;

constexpr char EXISTS[] = "already exists (-f replaces it)";

int TakeTemp(const std::wstring& path) {
    if (path.size() >= PATH) return -1;
    std::lock_guard<std::mutex> lock(taking);
    const int n = count.load();
    for (int i = 0; i < n; i++)
        if (!used[i].load()) {
            std::memcpy(paths[i], path.c_str(), (path.size() + 1) * sizeof(wchar_t));
            used[i].store(true);
            return i;
        }
    return -1;
}

void DropTemp(int& i) {
    used[i].store(false);
    i = -1;
}

// Threads naming a file's outputs (NameTogether): the handler, on a thread
// of its own, waits for them, and once it is stopping no thread starts naming.
std::atomic<int> naming{0};
std::atomic<bool> stopping{false};

BOOL WINAPI RemoveTempsAndStop(DWORD) {
    stopping.store(true);
    while (naming.load() > 0) Sleep(1);
    // Each was opened to allow this while still open: it goes when the
    // process ends, which the next handler (the default one) does.
    const int n = count.load();
    for (int i = 0; i < n; i++)
        if (used[i].load()) DeleteFileW(paths[i]);
    return FALSE;
}

// The system's words for the last error, after what.
std::string Reason(const char* what, DWORD error = GetLastError()) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string words = text != nullptr ? Utf8(text) : "error " + std::to_string(error);
    if (text != nullptr) LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
        words.pop_back();
    return std::string(what) + ": " + words;
}

bool closedAtStart[3];

bool Closed(int fd) {
    const intptr_t h = _get_osfhandle(fd);
    return h == -1 || h == -2 || reinterpret_cast<HANDLE>(h) == INVALID_HANDLE_VALUE;
}

// A file's identity: its volume's serial number and its index there.
bool Identity(HANDLE h, uint64_t& volume, uint64_t& index) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    volume = info.dwVolumeSerialNumber;
    index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    return true;
}

// The identity of a name (a folder too), without opening it for reading.
bool IdentityOf(const std::wstring& name, uint64_t& volume, uint64_t& index, bool* regular = nullptr) {
    HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool got = Identity(h, volume, index);
    if (regular != nullptr) *regular = GetFileType(h) == FILE_TYPE_DISK;
    CloseHandle(h);
    return got;
}

// The full name, and where its folder ends in it.
std::wstring FullName(const std::string& name, std::size_t& leaf) {
    const std::wstring wide = Wide(name);
    std::wstring full(MAX_PATH, L'\0');
    DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n >= full.size()) {
        full.resize(n);
        n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    full.resize(n == 0 || n >= full.size() ? 0 : n);
    if (full.empty()) full = wide;
    const std::size_t sep = full.find_last_of(L"\\/");
    leaf = sep == std::wstring::npos ? 0 : sep + 1;
    return full;
}

// The folder's identity and the final name in lower case (names differ in
// case only are one file): one key for every spelling of one place.
std::string Where(const std::string& place) {
    std::size_t leaf = 0;
    const std::wstring full = FullName(place, leaf);
    std::wstring name = full.substr(leaf);
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
    uint64_t volume = 0, index = 0;
    if (leaf == 0 || !IdentityOf(full.substr(0, leaf), volume, index)) return "?" + place;
    return std::to_string(volume) + ":" + std::to_string(index) + "/" + Utf8(name);
}

std::string CheckInputs(const Output& out, const std::vector<std::string>& inputs) {
    if (!out.exists) return "";
    for (const std::string& input : inputs) {
        uint64_t volume = 0, index = 0;
        bool regular = false;
        const bool got = input == "-" ? Identity(reinterpret_cast<HANDLE>(_get_osfhandle(0)), volume, index) &&
                                            GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(0))) == FILE_TYPE_DISK
                                      : IdentityOf(Wide(input), volume, index, &regular) && regular;
        if (got && volume == out.dev && index == out.ino)
            return "is the same file as " + (input == "-" ? std::string("standard input") : input);
    }
    return "";
}

std::string OpenStandardOutput(Output& out, bool force, const std::vector<std::string>& inputs) {
    out.fd = 1;
    out.where = "fd:1";
    out.shown = "standard output";
    if (closedAtStart[1]) return "is closed";
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(1));
    if (GetFileType(h) == FILE_TYPE_DISK && Identity(h, out.dev, out.ino)) {
        out.exists = true;
        const std::string why = CheckInputs(out, inputs);
        if (!why.empty()) return why;
    }
    if (_isatty(1) && !force) return "will not write samples to a terminal (-f writes them anyway)";
    out.file = stdout;
    return "";
}

// A temporary file in the folder of out.place, under a short name no other
// file has, open so that it can be removed while open.
std::string OpenTemp(Output& out) {
    std::size_t leaf = 0;
    const std::wstring folder = FullName(out.place, leaf).substr(0, leaf);
    std::random_device rd;
    for (int attempt = 0; attempt < 100; attempt++) {
        wchar_t name[32];
        swprintf(name, 32, L".ombrisk-%08x", static_cast<unsigned>(rd()));
        const std::wstring path = folder + name;
        out.temp = TakeTemp(path);
        if (out.temp < 0) return path.size() >= PATH ? "name too long" : "too many files open at once";
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            DropTemp(out.temp);
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            return Reason("cannot create", error);
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
        if (fd >= 0) out.file = _fdopen(fd, "wb");
        if (out.file != nullptr) return "";
        if (fd >= 0) _close(fd);
        else CloseHandle(h);
        DeleteFileW(path.c_str());
        DropTemp(out.temp);
        return "cannot create: out of file descriptors";
    }
    return "cannot create a temporary file beside it";
}

}  // namespace

void NoteStartingDescriptors() {
    for (int fd = 0; fd < 3; fd++) closedAtStart[fd] = Closed(fd);
}

bool StandardOutputClosed() { return closedAtStart[1]; }

bool ClosedStandardInput(const std::string& name) { return closedAtStart[0] && name == "-"; }

int OwnDescriptorOf(const std::string& name) { return name == "-" ? 0 : -1; }

std::string PrintAsideLine(const std::string& line) {
    if (closedAtStart[2]) return "is closed";
    _lock_file(stderr);
    const bool put = std::fputs(line.c_str(), stderr) >= 0 && std::fputc('\n', stderr) != EOF && std::fflush(stderr) == 0;
    _unlock_file(stderr);
    return put ? "" : std::string("write failed: ") + std::strerror(errno);
}

std::string PrintLine(const std::string& line) {
    if (closedAtStart[1]) return "is closed";
    _lock_file(stdout);
    const bool put = std::fputs(line.c_str(), stdout) >= 0 && std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
    _unlock_file(stdout);
    return put ? "" : std::string("write failed: ") + std::strerror(errno);
}

std::string OpenOutput(Output& out, const std::string& name, bool force, const std::vector<std::string>& inputs) {
    out = Output{};
    out.name = out.shown = name;
    if (name == "-") return OpenStandardOutput(out, force, inputs);
    out.place = name;
    out.where = Where(name);
    const std::wstring wide = Wide(name);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    bool regular = false;
    if (IdentityOf(wide, out.dev, out.ino, &regular)) {
        out.exists = true;
        const std::string same = CheckInputs(out, inputs);
        if (!same.empty()) return same;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return "is a directory";
    if (out.exists && !regular) {
        // A device (NUL, a serial port): the result goes into it as it is.
        out.file = OpenFile(name, "wb");
        return out.file != nullptr ? "" : std::string("cannot open: ") + std::strerror(errno);
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && !force) return EXISTS;
    out.replace = force;
    return OpenTemp(out);
}

std::string WriteOutput(Output& out, const void* data, std::size_t size) {
    if (std::fwrite(data, 1, size, out.file) != size) return std::string("write failed: ") + std::strerror(errno);
    return "";
}

std::string CompleteOutput(Output& out) {
    if (std::fflush(out.file) != 0) return std::string("write failed: ") + std::strerror(errno);
    std::FILE* f = out.file;
    if (out.temp < 0) {
        out.file = nullptr;
        if (f == stdout) return std::ferror(stdout) ? "write failed" : "";
        return std::fclose(f) == 0 ? "" : std::string("write failed: ") + std::strerror(errno);
    }
    // On the disk before it takes the name: a crash leaves the old file or the new one.
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    if (!FlushFileBuffers(h)) return Reason("cannot flush to disk");
    if (!Identity(h, out.madeDev, out.madeIno)) return Reason("cannot put in place");
    out.file = nullptr;
    if (std::fclose(f) != 0) return std::string("write failed: ") + std::strerror(errno);
    return "";
}

std::string NameOutput(Output& out) {
    if (out.temp < 0 || out.named) return "";
    // In one step, and over an existing file only when forced: one that
    // appeared meanwhile is kept.
    // A forced replacement keeps the old file's attributes, read-only
    // included (which would refuse the move: it goes back on after).
    const std::wstring place = Wide(out.place);
    const DWORD kept = out.replace ? GetFileAttributesW(place.c_str()) : INVALID_FILE_ATTRIBUTES;
    const bool readOnly = kept != INVALID_FILE_ATTRIBUTES && (kept & FILE_ATTRIBUTE_READONLY);
    if (readOnly) SetFileAttributesW(place.c_str(), kept & ~DWORD{FILE_ATTRIBUTE_READONLY});
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (out.replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(paths[out.temp], place.c_str(), flags)) {
        const DWORD error = GetLastError();
        if (readOnly) SetFileAttributesW(place.c_str(), kept);
        if (!out.replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) return EXISTS;
        return Reason("cannot rename into place", error);
    }
    if (readOnly) SetFileAttributesW(place.c_str(), kept);
    DropTemp(out.temp);
    out.named = true;
    return "";
}

void TakeBackOutput(Output& out) {
    if (!out.named || out.exists) return;
    uint64_t volume = 0, index = 0;
    const std::wstring place = Wide(out.place);
    if (IdentityOf(place, volume, index) && volume == out.madeDev && index == out.madeIno) DeleteFileW(place.c_str());
    out.named = false;
}

std::string NameTogether(std::initializer_list<Output*> outs, Output*& failed) {
    naming++;
    if (stopping.load()) {
        // The console's handler is ending the process: nothing more is named.
        naming--;
        for (;;) Sleep(INFINITE);
    }
    const std::string why = NameInTurn(outs, failed);
    naming--;
    return why;
}

void AbandonOutput(Output& out) {
    if (out.file != nullptr && out.file != stdout) std::fclose(out.file);
    out.file = nullptr;
    if (out.temp >= 0) {
        DeleteFileW(paths[out.temp]);
        DropTemp(out.temp);
    }
}

std::string PlaceKey(const std::string& name) { return name == "-" ? "fd:1" : Where(name); }

bool IntoStandardOutput(const std::string& name) { return name == "-"; }

void HoldOutputs(int outputs) {
    if (outputs <= count.load()) return;
    std::lock_guard<std::mutex> lock(taking);
    auto* flags = new std::atomic<bool>[static_cast<std::size_t>(outputs)]();
    auto* names = new wchar_t[static_cast<std::size_t>(outputs)][PATH];  // untouched until taken
    // Nothing is held between runs. The console's handler may be reading the
    // old table on its own thread: that one is left as it is, never freed
    // (only a process that runs the tool again with more room has one).
    count.store(0);
    used = flags;
    paths = names;
    count.store(outputs);
}

void RemoveTempsOnSignals() { SetConsoleCtrlHandler(RemoveTempsAndStop, TRUE); }

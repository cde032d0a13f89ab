// The tool run as a Windows program runs it: CreateProcessW with a UTF-16
// command line, in the scratch folder, standard input from NUL, standard
// output through a pipe and standard error through a temporary file.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <atomic>

#include "run.h"

namespace {

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// A name as Windows takes it: under wine the build's POSIX paths are on Z:.
std::wstring Native(std::wstring path) {
    if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

// One argument quoted so that the child's command-line parser gives it back
// unchanged: backslashes are doubled only before a quote or the closing one.
void Quote(std::wstring& line, const std::wstring& arg) {
    line += L'"';
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            slashes++;
            continue;
        }
        line.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        line += c;
    }
    line.append(2 * slashes, L'\\');
    line += L'"';
}

// The shell's view of an exit code: exit(-1) is 0xFFFFFFFF on Windows and
// 255 in a shell; a code beyond a byte either way is an exception's.
int Status(DWORD code) {
    if ((code & 0xFFFFFF00u) == 0 || (code & 0xFFFFFF00u) == 0xFFFFFF00u) return static_cast<int>(code & 0xFFu);
    return -1;
}

}  // namespace

Outcome Run(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
            const std::function<void()>& inChild) {
    Outcome o;
    if (inChild) {
        o.err = "a child set up by inChild is POSIX only";
        return o;
    }
    std::wstring line;
    Quote(line, Native(Wide(program)));
    for (const std::string& a : args) {
        line += L' ';
        Quote(line, Wide(a));
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return o;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    wchar_t temp[MAX_PATH + 1], errName[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    GetTempFileNameW(temp, L"err", 0, errName);
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    HANDLE err = CreateFileW(errName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = writeEnd;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    const std::wstring where = Native(dir.wstring());
    // Wine, loaded, now and then fails to start a process at all (an
    // internal error): that is no outcome of the tool's, so it is tried again.
    bool started = false;
    DWORD why = 0;
    for (int attempt = 0; attempt < 5 && !started; attempt++) {
        if (attempt > 0) Sleep(200);
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, where.c_str(), &si, &pi);
        if (!started) why = GetLastError();
    }
    CloseHandle(writeEnd);
    char buf[4096];
    DWORD got = 0;
    if (started) {
        while (ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0) o.out.append(buf, got);
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        o.status = Status(code);
        if (o.status < 0) o.err = "ended by exception " + std::to_string(code) + "\n";
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        // The child shared the handle and its position: read from the start.
        SetFilePointer(err, 0, nullptr, FILE_BEGIN);
        while (ReadFile(err, buf, sizeof buf, &got, nullptr) && got > 0) o.err.append(buf, got);
    } else {
        o.err = "CreateProcessW failed: error " + std::to_string(why) + "\n";
    }
    CloseHandle(readEnd);
    CloseHandle(in);
    CloseHandle(err);
    return o;
}

fs::path MakeScratchFolder() {
    static std::atomic<unsigned> next{0};
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    for (;;) {
        const fs::path dir = fs::path(temp) / (L"ombrisk-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                               std::to_wstring(next++));
        if (CreateDirectoryW(dir.c_str(), nullptr)) return dir;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return dir;
    }
}

void RemoveScratchFolder(const fs::path& dir) {
    // A read-only file would stay behind.
    std::error_code ec;
    for (fs::recursive_directory_iterator e(dir, ec), end; !ec && e != end; e.increment(ec))
        SetFileAttributesW(e->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(dir, ec);
}

#include "tools/common/platform.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "tools/common/safety.h"
#include "tools/common/start.h"
#include "tools/common/wide.h"

namespace {

UINT consoleWas = 0;

void RestoreConsole() {
    if (consoleWas != 0) SetConsoleOutputCP(consoleWas);
}

}  // namespace

std::wstring Wide(const std::string& text) {
    if (text.empty()) return L"";
    // The first call only measures, the second fills. The length is passed explicitly, so n counts
    // no terminator: the two bytes of "é" give n = 1.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return "";
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
    return text;
}

void StartPlatform(int& argc, char**& argv) {
    static std::vector<std::string> args;
    static std::vector<char*> pointers;
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        args.clear();
        for (int i = 0; i < count; i++) args.push_back(Utf8(wide[i]));
        LocalFree(wide);
        pointers.clear();
        for (std::string& a : args) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        argc = count;
        argv = pointers.data();
    }
    BinaryStandardStreams();
    // Messages are UTF-8, names included; the console shows them so while
    // the tool runs, and goes back to its own code page after.
    if (GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR) {
        consoleWas = GetConsoleOutputCP();
        if (consoleWas != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreConsole);
        else consoleWas = 0;
    }
}

std::FILE* OpenFile(const std::string& name, const char* mode) {
    return _wfopen(Wide(name).c_str(), Wide(mode).c_str());
}

int OpenToRead(const std::string& name) { return _wopen(Wide(name).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT); }

// _wstat64 finds no "out\" nor "out/" (what a shell's completion types for
// a folder), where POSIX takes such a name for the folder: the name is looked
// up without its trailing separators, and is then a folder or nothing. A
// root ("\", "C:\") keeps its own.
int LookUp(const std::string& name, PathKind& kind) {
    std::wstring wide = Wide(name);
    const std::size_t given = wide.size();
    auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    while (wide.size() > 1 && separator(wide.back()) && wide[wide.size() - 2] != L':') wide.pop_back();
    struct _stat64 st;
    if (_wstat64(wide.c_str(), &st) != 0) return errno;
    if (wide.size() < given && (st.st_mode & _S_IFMT) != _S_IFDIR) return ENOTDIR;
    kind.directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
    kind.regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    kind.size = kind.regular ? static_cast<uint64_t>(st.st_size) : 0;
    return 0;
}

bool Appends(std::FILE*) { return false; }

/*
 * Keeps the standard descriptors occupied and tells whether two names, or a name and a stream, are
 * one file. Files are compared by identity, not by spelling: device and inode on POSIX, volume and
 * index on Windows. On other systems the answer is no. OpenStandardDescriptors has to run before
 * other files are opened, or one of them may already sit on a free low descriptor.
 */
#include "tools/common/safety.h"

#include <cerrno>
#include <initializer_list>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void BinaryStandardStreams() {}

bool OpenStandardDescriptors() {
    for (int fd = 0; fd <= 2; fd++) {
        // EBADF marks a closed descriptor; with another error, or none, fd is left alone.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Those below it are open by now, so this takes fd itself.
        if (open("/dev/null", O_RDWR) < 0) return false;
    }
    return true;
}

namespace {

bool Same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool SameFile(const char* name, std::FILE* f) {
    struct stat a, b;
    // stat follows symbolic links, so a link matches its target; a failed lookup counts as
    // different.
    return stat(name, &a) == 0 && fstat(fileno(f), &b) == 0 && Same(a, b);
}

bool SameFile(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && Same(sa, sb);
}

#elif defined(_WIN32)
#include <windows.h>
#include <fcntl.h>
#include <io.h>

void BinaryStandardStreams() {
    for (std::FILE* f : {stdin, stdout, stderr}) _setmode(_fileno(f), _O_BINARY);
}

bool OpenStandardDescriptors() { return true; }

namespace {

// A file's volume serial number and index, the Windows form of device and inode.
bool Identity(HANDLE h, DWORD& volume, ULONGLONG& index) {
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return false;
    volume = info.dwVolumeSerialNumber;
    // Widened before the shift, so the high half survives: high 1 and low 2 give 4294967298.
    index = ULONGLONG{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    return true;
}

bool Identity(const char* name, DWORD& volume, ULONGLONG& index) {
    // Access 0 suffices to query the file, and FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened
    // too.
    HANDLE h = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool got = Identity(h, volume, index);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return got;
}

}  // namespace

bool SameFile(const char* name, std::FILE* f) {
    DWORD va, vb;
    ULONGLONG ia, ib;
    // The handle from _get_osfhandle still belongs to f, so it is not closed here.
    return Identity(name, va, ia) && Identity(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))), vb, ib) &&
           va == vb && ia == ib;
}

bool SameFile(const char* a, const char* b) {
    DWORD va, vb;
    ULONGLONG ia, ib;
    return Identity(a, va, ia) && Identity(b, vb, ib) && va == vb && ia == ib;
}

#else

void BinaryStandardStreams() {}
bool OpenStandardDescriptors() { return true; }
bool SameFile(const char*, std::FILE*) { return false; }
bool SameFile(const char*, const char*) { return false; }

#endif

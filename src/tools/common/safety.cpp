#include "safety.h"

#include <cerrno>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool OpenStandardDescriptors() {
    for (int fd = 0; fd <= 2; fd++) {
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
    return stat(name, &a) == 0 && fstat(fileno(f), &b) == 0 && Same(a, b);
}

bool SameFile(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && Same(sa, sb);
}

#else

bool OpenStandardDescriptors() { return true; }
bool SameFile(const char*, std::FILE*) { return false; }
bool SameFile(const char*, const char*) { return false; }

#endif

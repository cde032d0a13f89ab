/*
 * Answers platform.h through plain POSIX calls, passing names on as they are.
 */
#include "tools/common/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tools/common/start.h"

void StartPlatform(int&, char**&) {}

std::FILE* OpenFile(const std::string& name, const char* mode) { return std::fopen(name.c_str(), mode); }

int OpenToRead(const std::string& name) { return open(name.c_str(), O_RDONLY | O_CLOEXEC); }

int LookUp(const std::string& name, PathKind& kind) {
    struct stat st;
    // On failure kind stays as the caller had it.
    if (stat(name.c_str(), &st) != 0) return errno;
    kind.directory = S_ISDIR(st.st_mode);
    kind.regular = S_ISREG(st.st_mode);
    kind.size = kind.regular ? static_cast<uint64_t>(st.st_size) : 0;
    return 0;
}

bool Appends(std::FILE* f) {
    const int flags = fcntl(fileno(f), F_GETFL);
    // A failed fcntl gives -1, whose set bits would include O_APPEND, so the sign is tested first.
    return flags >= 0 && (flags & O_APPEND);
}

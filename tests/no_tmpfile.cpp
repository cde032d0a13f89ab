// Loaded before the C library in a test's child: every open of an unnamed
// file (O_TMPFILE) fails as on a filesystem that has none, and every other
// open goes through as it would.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

// O_TMPFILE contains the O_DIRECTORY bit on Linux, so the whole mask is compared: a plain open of
// a directory shares that bit and must still go through.
bool Unnamed(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

template <typename F>
F Next(const char* name) {
    // RTLD_NEXT searches only the libraries after this one, so it finds the C library's function;
    // calling the name directly would come back here without end.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Callers pass a mode only with O_CREAT or O_TMPFILE, and reading an argument that was not passed
// is undefined. Otherwise 0 stands in, which open ignores.
mode_t ModeOf(int flags, va_list ap) { return (flags & O_CREAT) || Unnamed(flags) ? va_arg(ap, mode_t) : 0; }

}  // namespace

extern "C" {

// The one parameter names both the function defined and, as #name, the symbol looked up, so each
// wrapper forwards to its own namesake. A refusal sets errno and returns -1, as a failing open
// does.
#define REFUSING_OPEN(name)                                                          \
    int name(const char* path, int flags, ...) {                                     \
        va_list ap;                                                                  \
        va_start(ap, flags);                                                         \
        const mode_t mode = ModeOf(flags, ap);                                       \
        va_end(ap);                                                                  \
        if (Unnamed(flags)) {                                                        \
            errno = EOPNOTSUPP;                                                      \
            return -1;                                                               \
        }                                                                            \
        return Next<int (*)(const char*, int, ...)>(#name)(path, flags, mode);       \
    }
// The same with a folder descriptor, handed on untouched, in front of the path.
#define REFUSING_OPENAT(name)                                                        \
    int name(int dir, const char* path, int flags, ...) {                            \
        va_list ap;                                                                  \
        va_start(ap, flags);                                                         \
        const mode_t mode = ModeOf(flags, ap);                                       \
        va_end(ap);                                                                  \
        if (Unnamed(flags)) {                                                        \
            errno = EOPNOTSUPP;                                                      \
            return -1;                                                               \
        }                                                                            \
        return Next<int (*)(int, const char*, int, ...)>(#name)(dir, path, flags, mode); \
    }

// Programs built for 64-bit file offsets may call the 64 names, so those are covered too.
REFUSING_OPEN(open)
REFUSING_OPEN(open64)
REFUSING_OPENAT(openat)
REFUSING_OPENAT(openat64)
}

#include "tools/common/start.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <new>

#include "tools/common/safety.h"

namespace {

// Whether the process can allocate at all: where it cannot, not even a
// failure can be reported the usual way (a thrown exception needs memory
// too). About what the runtime sets aside at start for exceptions thrown
// when memory runs out: without that much, it has none set aside either.
bool MemoryToStart() {
    void* probe = std::malloc(64 * 1024);
    std::free(probe);
    return probe != nullptr;
}

}  // namespace

int StartTool(const char* tool, int (*run)(int, char**), int argc, char** argv) {
    // Where not even the first allocation can be made, no failure can be
    // reported the usual way (a thrown exception needs memory too).
    if (!MemoryToStart()) {
        (void)!write(STDERR_FILENO, tool, std::strlen(tool));
        constexpr char rest[] = ": out of memory\n";
        (void)!write(STDERR_FILENO, rest, sizeof rest - 1);
        return 1;
    }
    try {
        StartPlatform(argc, argv);
        // No output may take a closed standard descriptor (and a closed
        // standard output stays closed to the outputs), and none may be left
        // half-written by an interruption.
        NoteStartingDescriptors();
        if (!OpenStandardDescriptors()) return 1;
        RemoveTempsOnSignals();
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: out of memory\n", tool);
        return 1;
    }
}

#include <unistd.h>

#include <cstdio>
#include <new>

#include "common/output.h"
#include "common/platform.h"
#include "common/safety.h"
#include "pack.h"

int main(int argc, char** argv) {
    // Where not even the first allocation can be made, no failure can be
    // reported the usual way (a thrown exception needs memory too).
    if (!MemoryToStart()) {
        constexpr char line[] = "ombrisk-pack: out of memory\n";
        (void)!write(STDERR_FILENO, line, sizeof line - 1);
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
        return PackMain(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("ombrisk-pack: out of memory\n", stderr);
        return 1;
    }
}

// Entry: check the command line, set the option flags, then run.
#include <cstring>
#include <new>

#include "tools/ombrisk/classic.h"
#include "tools/ombrisk/report.h"
#include "tools/common/safety.h"

// Any allocation that fails, the buffers' or the file names', ends the run
// the one way a fatal condition does; nothing is thrown.
[[noreturn]] static void OutOfMemory() { Error("memory allocation"); }

int main(int argc, char** argv) {
    // A closed standard descriptor would be taken by the packed file, and the
    // console text would go into it.
    if (!OpenStandardDescriptors()) Error("unable to open file:\n /dev/null");
    BinaryStandardStreams();
    std::set_new_handler(OutOfMemory);

    if (argc < 2 || argc > 5) Prompt();
    filename = argv[1];

    // The name comes without its extension: a dot among its last four
    // characters means one was typed.
    const char kropka = '.';
    std::size_t len = std::strlen(filename);
    for (std::size_t i = 1; i <= 4 && i <= len; i++)
        if (filename[len - i] == kropka) Prompt();

    for (int a = 2; a < argc; a++) {
        if (argv[a][0] != '-') continue;  // not an option: skipped silently
        switch (argv[a][1]) {
            case 'e': enc = 0; break;
            case 'l': filter = 0; break;
            case 's': savep = 0; break;
            default: Error("wrong option");
        }
    }

    Init();
    DoIt();
    return status;
}

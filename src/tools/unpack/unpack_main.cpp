#include "common/output.h"
#include "common/safety.h"
#include "unpack.h"

int main(int argc, char** argv) {
    // No output may take a closed standard descriptor (and a closed standard
    // output stays closed to the outputs), and none may be left half-written
    // by an interruption.
    NoteStartingDescriptors();
    if (!OpenStandardDescriptors()) return 1;
    RemoveTempsOnSignals();
    return UnpackMain(argc, argv);
}

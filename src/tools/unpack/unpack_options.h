// ombrisk-unpack's command line, read into one Options once per run and
// passed down to every file's decoding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ombrisk.h"

namespace unpack {

struct Options {
    std::vector<std::string> inputs;  // the packed files, in order, "-" standard input
    std::string outName;              // -o: empty for each input's default, "-" standard output
    std::string outDir;               // --output-dir: the folder of default names, or empty
    std::string sampleName;           // -c: the original to compare with, or empty
    ombrisk_layout layout = OMBRISK_STRAIGHT;  // --layout, when layoutGiven
    bool layoutGiven = false;         // else each file's name says its layout
    long rate = 0;                    // -w: the WAV's rate; 0 writes raw ".sap" samples
    uint64_t length = 0;              // -n: samples to write; 0 for the whole decoding
    bool force = false;               // -f: replace an existing output
    bool quiet = false;               // -q: no line per file
};

// Reads the command line into options. Returns -1 when the run goes on,
// else its exit status: 0 after --help or --version, 2 for a wrong command
// line, whose message it has printed.
int ParseOptions(int argc, char** argv, Options& options);

}  // namespace unpack

// ombrisk-pack's command line, read into one Options once per run and
// passed down to every file's packing.
#pragma once

#include <string>
#include <vector>

#include "ombrisk.h"

namespace pack {

struct Options {
    std::vector<std::string> inputs;  // samples or audio files, "-" standard input
    std::string outName;              // -o: empty for each input's default, "-" standard output
    std::string sapName, wavName;     // --sap, --wav: the decoding as well, or empty
    long rate = 22050;                // --rate: raw input's rate
    bool rateGiven = false;           // and it was given
    long resample = 0;                // --resample: the rate to convert to, 0 none
    double gain = 1;                  // --gain, as a factor (1 none)
    bool normalize = false;           // --normalize
    bool gated = false;               // --min-snr given
    double minSnr = 0;                // --min-snr, in dB
    std::string outDir;               // --output-dir: the folder of default names, or empty
    ombrisk_layout layout = OMBRISK_STRAIGHT;  // --layout, or the one -o's name says
    bool filter = false;              // --filter: low-pass before quantizing
    bool classic = false;             // --classic: the classic training, byte for byte ombrisk's
    int effort = 2;                   // --effort: 1, 2 or 3
    bool force = false, quiet = false, compare = false;  // -f, -q, -c
    bool raw = false;                 // --raw: every input raw samples, whatever its name or first bytes
    int jobs = 1;                     // -j: threads, for files at once or a file's chunks
};

// Reads the command line into options. Returns -1 when the run goes on,
// else its exit status: 0 after --help or --version, 2 for a wrong command
// line, whose message it has printed.
int ParseOptions(int argc, char** argv, Options& options);

// The three lines of a wrong command line, the first saying what; returns 2.
int Wrong(const std::string& text);

}  // namespace pack

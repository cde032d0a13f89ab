// ombrisk-pack's command line, read into plain variables once per run.
#pragma once

#include <string>
#include <vector>

namespace pack {

extern std::vector<std::string> inputs;  // samples or audio files, "-" standard input
extern std::string outName;              // -o: empty for each input's default, "-" standard output
extern std::string sapName, wavName;     // --sap, --wav: the decoding as well, or empty
extern long rate;                        // --rate: raw input's rate (22050)
extern bool rateGiven;                   // and it was given
extern long resample;                    // --resample: the rate to convert to, 0 none
extern double gain;                      // --gain, as a factor (1 none)
extern bool normalize;                   // --normalize
extern bool gated;                       // --min-snr given
extern double minSnr;                    // --min-snr, in dB
extern std::string outDir;               // --output-dir: the folder of default names, or empty
extern int interleaved;                  // --layout: 1 interleaved (".vce"), 0 straight (".vcs")
extern int lowpass;                      // --filter: 1 low-pass before quantizing
extern int classic;                      // --classic: the classic training, byte for byte ombrisk's
extern int level;                        // --effort: 1, 2 or 3
extern bool force, quiet, compare;       // -f, -q, -c
extern bool raw;                         // --raw: every input raw samples, whatever its name or first bytes
extern int jobs;                         // -j: files at once

// Reads the command line into the variables above. Returns -1 when the run
// goes on, else its exit status: 0 after --help or --version, 2 for a wrong
// command line, whose message it has printed.
int ParseOptions(int argc, char** argv);

// The three lines of a wrong command line, the first saying what; returns 2.
int Wrong(const std::string& text);

}  // namespace pack

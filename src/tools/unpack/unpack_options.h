// ombrisk-unpack's command line, read into plain variables once per run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace unpack {

extern std::vector<std::string> inputs;  // the packed files, in order, "-" standard input
extern std::string outName;              // -o: empty for each input's default, "-" standard output
extern std::string outDir;               // --output-dir: the folder of default names, or empty
extern std::string sampleName;           // -c: the original to compare with, or empty
extern int layout;                       // --layout: 1 interleaved, 0 straight, -1 by each name
extern long rate;                        // -w: the WAV's rate; 0 writes raw ".sap" samples
extern uint64_t length;                  // -n: samples to write; 0 for the whole decoding
extern bool force;                       // -f: replace an existing output
extern bool quiet;                       // -q: no line per file

// Reads the command line into the variables above. Returns -1 when the run
// goes on, else its exit status: 0 after --help or --version, 2 for a wrong
// command line, whose message it has printed.
int ParseOptions(int argc, char** argv);

// Whether a packed file's name says interleaved (".vce") or straight
// (".vcs"), in any case; false for any other name (standard input's "-"
// included).
bool LayoutOf(const std::string& name, int& interleaved);

}  // namespace unpack

/*
 * Turns the command line into one Options value, or into an exit status that ends the run.
 * ParseOptions first scans the options with getopt_long, checking each value as it comes, then
 * lets TakeInputs deal with the packed files, and last makes the checks that need several settings
 * at once. The first mistake goes through Wrong and ends the parsing. The scan works on getopt's
 * global state, so two calls must not overlap.
 */
#include "tools/unpack/unpack_options.h"

#include <getopt.h>

#include <cerrno>

#include <cstdio>
#include <cstring>

#include "tools/common/cli.h"
#include "tools/common/names.h"

namespace unpack {

namespace {

const char USAGE[] = "usage: ombrisk-unpack [OPTIONS] PACKED...\n";

// Codes for options without a letter start at 256, above every character code, so none can be
// mistaken for a short option in the switch: OUTPUT_DIR is 257, STDOUT 258.
enum { LAYOUT = 256, OUTPUT_DIR, STDOUT };

const char HELP[] =
    "Decodes packed files (.vce interleaved, .vcs straight) into samples: each\n"
    "PACKED into PACKED with its extension replaced by .sap (.wav with -w); - reads\n"
    "standard input and writes standard output.\n"
    "  -o, --output=FILE     write to FILE (one PACKED only); - is standard output\n"
    "      --stdout          the same as -o - (-c means compare here)\n"
    "      --output-dir=DIR  write each output into DIR, which must exist, under its\n"
    "                        default name\n"
    "      --layout=straight|interleaved\n"
    "                        decode every PACKED in this layout, whatever its name\n"
    "                        (standard input: straight without it)\n"
    "  -w, --wav=RATE        an 8-bit mono WAV at RATE Hz (1 to 384000), not raw .sap\n"
    "  -n, --length=SAMPLES  cut the decoding to SAMPLES samples (the packed file does\n"
    "                        not store its length: the last chunk decodes whole)\n"
    "  -c, --compare=SAMPLE  print the SNR and the largest error against SAMPLE, the\n"
    "                        original: a .sam or any audio file libsndfile reads,\n"
    "                        converted as ombrisk-pack converts it (one PACKED only)\n"
    "  -f, --force           replace an existing output file (kept without -f)\n"
    "  -q, --quiet           no line per file on standard error\n"
    "  -h, --help            show this text\n"
    "  -V, --version         show the version\n"
    "Exit status: 0 every file decoded, 1 a file failed (the others are still\n"
    "decoded), 2 a wrong command line.\n";

// The help text and the -w message spell this limit out too; change all three together.
constexpr long MAX_RATE = 384000;

// Passes the status back, so a failed check can report and leave in one return.
int Wrong(const std::string& text) { return WrongCommandLine("ombrisk-unpack", USAGE, text); }

}  // namespace

// When the result is not -1, o may be only partly filled; UnpackMain returns then without using
// it.
int ParseOptions(int argc, char** argv, Options& o) {
    o = Options{};
    static const option longs[] = {
        {"output", required_argument, nullptr, 'o'}, {"wav", required_argument, nullptr, 'w'},
        {"length", required_argument, nullptr, 'n'}, {"compare", required_argument, nullptr, 'c'},
        {"force", no_argument, nullptr, 'f'},        {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
        {"layout", required_argument, nullptr, LAYOUT}, {"output-dir", required_argument, nullptr, OUTPUT_DIR},
        {"stdout", no_argument, nullptr, STDOUT},    {nullptr, 0, nullptr, 0}};
    optind = 0;  // a fresh scan: the decoder may run more than once in a process
    opterr = 0;  // the messages are ours
    int opt;
    bool outGiven = false, toStdout = false;
    // The leading colon makes getopt_long return ':' for a missing argument and '?' for an unknown
    // option, which the default case hands to OptionError.
    while ((opt = getopt_long(argc, argv, ":o:w:n:c:fqhV", longs, nullptr)) != -1) {
        unsigned long long value = 0;
        // An empty name is a mistake (a variable left unset), never "none".
        if ((opt == 'o' || opt == OUTPUT_DIR || opt == 'c') && *optarg == '\0')
            return Wrong(LongSpelling(opt, longs) + ": the name is empty");
        switch (opt) {
            case 'o': o.outName = optarg, outGiven = true; break;
            case OUTPUT_DIR: o.outDir = optarg; break;
            case STDOUT: toStdout = true; break;
            case 'c': o.sampleName = optarg; break;
            case 'f': o.force = true; break;
            case 'q': o.quiet = true; break;
            case LAYOUT:
                // layoutGiven is set only once the word is accepted; from then on ChooseLayout
                // ignores the file names.
                if (!LayoutWord(optarg, o.layout)) return Wrong("layout must be straight or interleaved: " + std::string(optarg));
                o.layoutGiven = true;
                break;
            case 'w':
                // Zero is refused because a rate of 0 means raw output in Options. The upper bound
                // also makes the cast to long exact.
                if (!WholeNumber(optarg, 1, MAX_RATE, value))
                    return Wrong("rate must be a whole number from 1 to 384000: " + std::string(optarg));
                o.rate = static_cast<long>(value);
                break;
            case 'n':
                // Likewise -n 0 is an error, since a length of 0 stands for the whole decoding.
                if (!WholeNumber(optarg, 1, UINT64_MAX, value))
                    return Wrong("length must be a whole number of samples, 1 or more: " + std::string(optarg));
                o.length = value;
                break;
            // Takes effect where it stands: "-h -w 0" shows the help, while "-w 0 -h" fails on the
            // rate first.
            case 'h': return ShowHelp(USAGE, HELP);
            case 'V': return ShowVersion("ombrisk-unpack");
            default: return Wrong(OptionError(opt, argv, longs));
        }
    }
    if (const std::string why = TakeInputs(argc, argv, "packed file", outGiven, toStdout, o.outDir, o.inputs, o.outName); !why.empty())
        return Wrong(why);
    if (o.inputs.size() > 1 && !o.sampleName.empty()) return Wrong("-c takes one packed file only");
    // The original may come from standard input as well, so it is counted with the packed files:
    // "-c - -" puts "-" in this list twice.
    std::vector<std::string> reads = o.inputs;
    reads.push_back(o.sampleName);
    if (StandardInputReads(reads) > 1) return Wrong("standard input can be read once only");
    // Default names matter only without -o and --output-dir, so the inputs are not checked
    // otherwise.
    for (const std::string& in : o.inputs)
        if (o.outName.empty() && o.outDir.empty() && !NoOutputNameFrom(in).empty()) return Wrong(NoOutputNameFrom(in));
    // Found here, a bad folder ends the run once with a usage error, before any file is decoded.
    if (const std::string folder = o.outDir.empty() ? "" : NoFolder(o.outDir); !folder.empty())
        return Wrong("--output-dir " + o.outDir + ": " + folder);
    // Zero is taken by --help and --version, so going on needs a negative value; UnpackMain
    // returns anything else as it is.
    return -1;
}

}  // namespace unpack

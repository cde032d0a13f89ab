/*
 * Turns the command line into one filled Options, or into the exit status that ends the run.
 * ParseOptions works in two stages: a getopt_long loop that checks each value on its own and
 * stores it, then checks between options, once the inputs and the output name are known. Order on
 * the command line therefore does not matter to those later checks. The first mistake found goes
 * through Wrong, so one run reports one mistake, before any packing starts.
 */
#include "tools/pack/pack_options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>

#include <cstdio>
#include <cstring>

#include "tools/common/cli.h"
#include "tools/common/names.h"
#include "tools/common/platform.h"
#include "tools/pack/condition.h"

namespace pack {

namespace {

const char USAGE[] = "usage: ombrisk-pack [OPTIONS] INPUT...\n";

// The defaults and ranges quoted here are typed by hand: 22050 and effort 2 come from Options, the
// limits from the constants below. A change to either needs the same change in this text.
const char HELP[] =
    "Packs sounds into Ombrisk's files, with a codebook trained for the best sound\n"
    "the format carries. INPUT is a raw signed 8-bit sample (.sam), any audio file\n"
    "libsndfile reads (channels averaged, rounded to 8 bits), or - for standard\n"
    "input: an audio file there is known by its first bytes, anything else is raw\n"
    "samples. Each INPUT becomes INPUT with its extension replaced by .vcs\n"
    "(straight) or .vce (interleaved).\n"
    "  -o, --output=FILE          write to FILE (one INPUT only); - is standard output\n"
    "      --stdout               the same as -o - (-c means compare here)\n"
    "      --output-dir=DIR       write each output into DIR, which must exist, under\n"
    "                             its default name\n"
    "      --layout=straight|interleaved\n"
    "                             four neighbouring samples a vector (the default),\n"
    "                             or one from each quarter of a chunk; an output\n"
    "                             named .vcs or .vce has the layout its name says\n"
    "      --filter               low-pass the samples before quantizing (off)\n"
    "      --effort=1|2|3         how hard the training works: 1 about the classic's\n"
    "                             time, 2 (the default) more sound within twice that,\n"
    "                             3 the most, at about ten times\n"
    "      --classic              the classic training: byte for byte what ombrisk writes\n"
    "      --sap=FILE, --wav=FILE also write the decoding, cut to the input's length,\n"
    "                             as raw samples or as a WAV (one INPUT only)\n"
    "      --rate=N               raw input's rate (22050), for the WAV and --resample;\n"
    "                             an audio file states its own\n"
    "      --resample=RATE        convert the sound to RATE Hz (1000 to 192000) before\n"
    "                             the rounding to 8 bits (libsoxr, very high quality)\n"
    "      --gain=DB              change the sound's level by DB decibels before the\n"
    "                             rounding; samples clipped are counted\n"
    "      --normalize            the gain that brings the loudest sample to the 8-bit\n"
    "                             limit (reads each INPUT twice: not standard input)\n"
    "      --min-snr=DB           a file whose SNR (as -c measures it) is below DB\n"
    "                             is not written, and the exit status is 3\n"
    "      --raw                  read every INPUT as raw samples, whatever its name\n"
    "                             or first bytes\n"
    "  -c, --compare              print the SNR and the largest error of the decoding\n"
    "  -f, --force                replace an existing output file (kept without -f)\n"
    "  -j, --jobs=N               N threads: N files at once, or one file's chunks\n"
    "  -q, --quiet                no progress on standard error\n"
    "  -h, --help                 show this text\n"
    "  -V, --version              show the version\n"
    "Exit status: 0 every file packed, 1 a file failed (the others are still\n"
    "packed), 2 a wrong command line, 3 a file's SNR below --min-snr (that file\n"
    "not written, the others are); 2 wins over 1, and 1 over 3.\n";

// The upper limits bound later arithmetic as well: with at most 256 jobs, Pack asks HoldOutputs
// for no more than 3 * 256 = 768. The error messages in ParseOptions spell these numbers out
// again, so they change together.
constexpr long MAX_RATE = 384000;
constexpr long MAX_JOBS = 256;
constexpr long MIN_RESAMPLE = 1000, MAX_RESAMPLE = 192000;
constexpr double MAX_DB = 100;  // either way, for --gain and --min-snr

// Codes for options without a short letter. They start at 256, above any character value, so
// getopt_long's result tells 'f' for --force from FILTER in the same switch.
enum { LAYOUT = 256, FILTER, EFFORT, CLASSIC, SAP, WAV, RATE, RAW, RESAMPLE, GAIN, NORMALIZE, MIN_SNR, OUTPUT_DIR, STDOUT };

}  // namespace

int Wrong(const std::string& text) { return WrongCommandLine("ombrisk-pack", USAGE, text); }

int ParseOptions(int argc, char** argv, Options& o) {
    // An option that is not given keeps its default from Options, whatever the caller's object
    // held before.
    o = Options{};
    // The null third member makes getopt_long return the fourth, so --output and -o reach the same
    // case. The row of zeros ends the table and must stay last.
    static const option longs[] = {
        {"output", required_argument, nullptr, 'o'}, {"layout", required_argument, nullptr, LAYOUT},
        {"filter", no_argument, nullptr, FILTER},    {"effort", required_argument, nullptr, EFFORT},
        {"classic", no_argument, nullptr, CLASSIC},  {"sap", required_argument, nullptr, SAP},
        {"wav", required_argument, nullptr, WAV},    {"rate", required_argument, nullptr, RATE},
        {"compare", no_argument, nullptr, 'c'},      {"force", no_argument, nullptr, 'f'},
        {"jobs", required_argument, nullptr, 'j'},   {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
        {"raw", no_argument, nullptr, RAW},          {"resample", required_argument, nullptr, RESAMPLE},
        {"gain", required_argument, nullptr, GAIN},  {"normalize", no_argument, nullptr, NORMALIZE},
        {"min-snr", required_argument, nullptr, MIN_SNR}, {"output-dir", required_argument, nullptr, OUTPUT_DIR},
        {"stdout", no_argument, nullptr, STDOUT},    {nullptr, 0, nullptr, 0}};
    // With glibc, 0 rather than 1 also resets getopt's internal state, so a second call parses
    // afresh.
    optind = 0;
    // getopt prints nothing itself; its errors come back as return values and end in the default
    // case, where Wrong prints them in this tool's form.
    opterr = 0;
    int opt;
    // Kept apart from o.layout until the loop ends, because the extension of -o's name may decide
    // instead.
    ombrisk_layout layout = OMBRISK_STRAIGHT;
    bool layoutGiven = false;
    bool outGiven = false, toStdout = false, gainGiven = false;
    // The leading colon makes a missing argument return ':' instead of '?', so OptionError can
    // tell it from an unknown option.
    while ((opt = getopt_long(argc, argv, ":o:cfj:qhV", longs, nullptr)) != -1) {
        unsigned long long value = 0;
        // An empty name is a mistake (a variable left unset), never "none".
        if ((opt == 'o' || opt == OUTPUT_DIR || opt == SAP || opt == WAV) && *optarg == '\0')
            return Wrong(LongSpelling(opt, longs) + ": the name is empty");
        switch (opt) {
            case 'o': o.outName = optarg, outGiven = true; break;
            case STDOUT: toStdout = true; break;
            case OUTPUT_DIR: o.outDir = optarg; break;
            case NORMALIZE: o.normalize = true; break;
            case SAP: o.sapName = optarg; break;
            case WAV: o.wavName = optarg; break;
            case FILTER: o.filter = true; break;
            case CLASSIC: o.classic = true; break;
            case RAW: o.raw = true; break;
            case 'c': o.compare = true; break;
            case 'f': o.force = true; break;
            case 'q': o.quiet = true; break;
            case LAYOUT:
                if (!LayoutWord(optarg, layout)) return Wrong("layout must be straight or interleaved: " + std::string(optarg));
                // Remembers that the layout was asked for: -o x.vce alone must not clash with the
                // straight default, while --layout=straight -o x.vce must.
                layoutGiven = true;
                break;
            case EFFORT:
                if (!WholeNumber(optarg, 1, 3, value)) return Wrong("effort must be 1, 2 or 3: " + std::string(optarg));
                // Stored even with --classic, which wins in either order: Packing::Begin sets the
                // encoder's effort to 0 then.
                o.effort = static_cast<int>(value);
                break;
            case RATE:
                if (!WholeNumber(optarg, 1, MAX_RATE, value))
                    return Wrong("rate must be a whole number from 1 to 384000: " + std::string(optarg));
                o.rate = static_cast<long>(value);
                // The value cannot show this, since --rate=22050 equals the default. Pack needs it
                // to refuse a file that states its own rate.
                o.rateGiven = true;
                break;
            case RESAMPLE:
                if (!WholeNumber(optarg, MIN_RESAMPLE, MAX_RESAMPLE, value))
                    return Wrong("resample must be a whole number from 1000 to 192000: " + std::string(optarg));
                // Never 0 here, as the range starts at 1000, so 0 is free to mean no resampling.
                o.resample = static_cast<long>(value);
                break;
            case GAIN: {
                double db = 0;
                if (!DecimalNumber(optarg, -MAX_DB, MAX_DB, db))
                    return Wrong("gain must be a number of decibels from -100 to 100: " + std::string(optarg));
                // Decibels to an amplitude factor: 20 gives 10, 0 gives 1, and -20 gives 0.1.
                o.gain = std::pow(10.0, db / 20);
                gainGiven = true;
                break;
            }
            case MIN_SNR:
                if (!DecimalNumber(optarg, -MAX_DB, MAX_DB, o.minSnr))
                    return Wrong("min-snr must be a number of decibels from -100 to 100: " + std::string(optarg));
                // A separate flag, because 0 dB is a valid gate and so cannot stand for none.
                o.gated = true;
                break;
            case 'j':
                if (!WholeNumber(optarg, 1, MAX_JOBS, value))
                    return Wrong("jobs must be a whole number from 1 to 256: " + std::string(optarg));
                o.jobs = static_cast<int>(value);
                break;
            // Ends parsing at once: --help --effort=9 shows the help, while --effort=9 --help is
            // refused.
            case 'h': return ShowHelp(USAGE, HELP);
            case 'V': return ShowVersion("ombrisk-pack");
            default: return Wrong(OptionError(opt, argv, longs));
        }
    }
    // Has to follow the loop, when optind is past the options, and come before the checks below,
    // which read o.inputs and o.outName.
    if (const std::string why = TakeInputs(argc, argv, "input", outGiven, toStdout, o.outDir, o.inputs, o.outName); !why.empty())
        return Wrong(why);
    if (o.inputs.size() > 1 && (!o.sapName.empty() || !o.wavName.empty())) return Wrong("--sap and --wav take one input only");
    // Decoders take the layout from the extension: a packed file named for
    // the other layout would play as noise.
    ombrisk_layout named;
    // LayoutOfName must stay first: named is read only after it has returned true.
    if (LayoutOfName(o.outName, named) && layoutGiven && named != layout)
        return Wrong(o.outName + ": the extension names the " + LayoutWordOf(named) + " layout, not --layout=" +
                     LayoutWordOf(layout));
    // The name wins when it has a layout; otherwise --layout or the default stands, so -o x.bin
    // --layout=interleaved is interleaved.
    o.layout = LayoutOfName(o.outName, named) ? named : layout;
    // Packing has a single preview output, and OpenOuts would take the WAV name and ignore the
    // other.
    if (!o.sapName.empty() && !o.wavName.empty()) return Wrong("--sap or --wav, not both");
    // This compares spellings only. Two different names for one file, or a clash with a default
    // output name, are left to SameOutput in OpenOuts, once both are open.
    for (const std::string& preview : {o.sapName, o.wavName})
        if (!preview.empty() && (preview == o.outName || preview == "-"))
            return Wrong(preview + ": the decoding needs a file of its own");
    const int stdins = StandardInputs(o.inputs);
    if (StandardInputReads(o.inputs) > 1) return Wrong("standard input can be read once only");
    // Every input is tried before packing starts, so one unusable name refuses the whole run
    // instead of failing after others were written.
    for (const std::string& in : o.inputs)
        if (o.outName.empty() && o.outDir.empty() && !NoOutputNameFrom(in).empty()) return Wrong(NoOutputNameFrom(in));
    if (o.resample && !CanResample())
        return Wrong("--resample needs libsoxr, and this build has none (install libsoxr-dev and build again)");
    // gainGiven is tested rather than the factor, so --gain=0, whose factor is the default 1, is
    // refused here too.
    if (o.normalize && gainGiven) return Wrong("--gain or --normalize, not both");
    if (o.normalize && stdins) return Wrong("--normalize reads each input twice: standard input cannot be");
    // A file held back is one never seen; what goes to standard output is seen as it is written.
    if (o.gated && (o.outName == "-" || (o.outName.empty() && stdins)))
        return Wrong("--min-snr cannot hold back standard output: name the output with -o or --output-dir");
    if (const std::string folder = o.outDir.empty() ? "" : NoFolder(o.outDir); !folder.empty())
        return Wrong("--output-dir " + o.outDir + ": " + folder);
    // No exit status is negative, so PackMain can take anything from 0 up as the end of the run.
    return -1;
}

}  // namespace pack

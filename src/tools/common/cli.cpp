#include "tools/common/cli.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "tools/common/output.h"
#include "tools/common/platform.h"
#include "tools/common/version.h"

bool WholeNumber(const char* text, unsigned long long low, unsigned long long high, unsigned long long& value) {
    if (!std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return *end == '\0' && errno == 0 && value >= low && value <= high;
}

bool DecimalNumber(const char* text, double low, double high, double& value) {
    const char* p = text + (*text == '+' || *text == '-');
    std::size_t digits = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); p++) digits++;
    if (*p == '.')
        for (p++; std::isdigit(static_cast<unsigned char>(*p)); p++) digits++;
    if (digits == 0 || *p != '\0') return false;
    value = std::strtod(text, nullptr);
    return value >= low && value <= high;
}

namespace {

// The long option whose val is val, or null.
const option* LongWithVal(int val, const option* longs) {
    for (const option* o = longs; o->name != nullptr; o++)
        if (o->val == val) return o;
    return nullptr;
}

}  // namespace

// getopt_long keeps no record of which long option failed: it sets optopt to
// that option's val, or to 0 when no option matched (unknown, or an
// abbreviation of several). A long option that failed is always the argument
// just consumed, argv[optind - 1]; a short one may sit inside a cluster
// ("-qx"), so only its letter, optopt, is sure.
std::string OptionError(int opt, char** argv, const option* longs) {
    const char* arg = argv[optind - 1];
    const bool isLong = std::strncmp(arg, "--", 2) == 0;
    if (opt == ':') {
        const option* o = LongWithVal(optopt, longs);
        if (isLong && o != nullptr) return std::string("option '--") + o->name + "' requires an argument";
        return std::string("option requires an argument -- '") + static_cast<char>(optopt) + "'";
    }
    if (optopt == 0) {
        // No long option matched: an unknown name, or the prefix of several.
        const std::string typed(arg + 2, std::strcspn(arg + 2, "="));
        std::string several;
        int matches = 0;
        for (const option* o = longs; o->name != nullptr; o++)
            if (std::strncmp(o->name, typed.c_str(), typed.size()) == 0) {
                several += std::string(" '--") + o->name + "'";
                matches++;
            }
        if (matches > 1) return std::string("option '") + arg + "' is ambiguous; possibilities:" + several;
        return std::string("unrecognized option '") + arg + "'";
    }
    // A short option fails only when it is no option at all; a long one given
    // a value it does not take is the argument just consumed, "--name=value".
    const option* o = LongWithVal(optopt, longs);
    if (isLong && std::strchr(arg, '=') != nullptr && o != nullptr && o->has_arg == no_argument)
        return std::string("option '--") + o->name + "' doesn't allow an argument";
    return std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
}

std::string LongSpelling(int val, const option* longs) {
    const option* o = LongWithVal(val, longs);
    return o != nullptr ? std::string("--") + o->name : std::string("-") + static_cast<char>(val);
}

std::string NoFolder(const std::string& dir) {
    PathKind kind;
    if (const int error = LookUp(dir, kind); error != 0) return error == ENOENT ? "no such directory" : std::strerror(error);
    return kind.directory ? "" : "not a directory";
}

bool LayoutWord(const char* word, ombrisk_layout& layout) {
    if (std::strcmp(word, "straight") != 0 && std::strcmp(word, "interleaved") != 0) return false;
    layout = std::strcmp(word, "interleaved") == 0 ? OMBRISK_INTERLEAVED : OMBRISK_STRAIGHT;
    return true;
}

const char* LayoutWordOf(ombrisk_layout layout) { return layout == OMBRISK_INTERLEAVED ? "interleaved" : "straight"; }

int ShowHelp(const char* usage, const char* help) {
    std::fputs(usage, stdout), std::fputs(help, stdout);
    return 0;
}

int ShowVersion(const char* tool) {
    std::printf("%s (Ombrisk) %s\n", tool, VERSION);
    return 0;
}

int WrongCommandLine(const char* tool, const char* usage, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n%sTry '%s --help' for more.\n", tool, text.c_str(), usage, tool);
    return 2;
}

namespace {

std::string CheckOutputNames(const std::vector<std::string>& inputs, const char* noun, bool outGiven, bool toStdout,
                             const std::string& outDir, const std::string& outName) {
    const std::string which = toStdout ? "--stdout" : "-o";
    const std::string thing = noun;
    if (inputs.empty()) return "no " + thing + " named";
    if (toStdout && outGiven) return "-o or --stdout, not both";
    if (!outDir.empty() && (outGiven || toStdout)) return (outGiven ? "-o" : which) + " or --output-dir, not both";
    if (inputs.size() > 1 && (toStdout || !outName.empty())) return which + " takes one " + thing + " only";
    return "";
}

}  // namespace

std::string TakeInputs(int argc, char** argv, const char* noun, bool outGiven, bool toStdout, const std::string& outDir,
                       std::vector<std::string>& inputs, std::string& outName) {
    for (int a = optind; a < argc; a++) inputs.push_back(argv[a]);
    std::string why = CheckOutputNames(inputs, noun, outGiven, toStdout, outDir, outName);
    if (why.empty() && toStdout) outName = std::string("-");  // not = "-", where g++ 12 warns falsely (-Wrestrict)
    return why;
}

int StandardInputs(const std::vector<std::string>& inputs) {
    int count = 0;
    for (const std::string& in : inputs) count += in == "-";
    return count;
}

int StandardInputReads(const std::vector<std::string>& names) {
    int reads = 0;
    for (const std::string& name : names) reads += name == "-" || OwnDescriptorOf(name) == 0;
    return reads;
}

std::string NoOutputNameFrom(const std::string& input) {
    if (input == "-" || OwnDescriptorOf(input) < 0) return "";
    return input + ": names a descriptor, not a file to name the output after: give -o or --output-dir";
}

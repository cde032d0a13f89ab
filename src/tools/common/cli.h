// Small pieces of the companion tools' command lines.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ombrisk.h"

struct option;

// A whole decimal number from low to high, and nothing else, into value.
bool WholeNumber(const char* text, unsigned long long low, unsigned long long high, unsigned long long& value);

// A decimal number from low to high ("-6", "+1.5", "12.25"; no exponent, no
// "inf"), and nothing else, into value.
bool DecimalNumber(const char* text, double low, double high, double& value);

// What getopt itself would say of the option getopt_long just refused, in its
// words ("option '--filter' doesn't allow an argument"), for a scan with
// opterr 0 and an option string that starts with ':'. opt is what it returned
// ('?' or ':'); every long option has a val of its own, and a val that is a
// letter is that letter's short option too.
std::string OptionError(int opt, char** argv, const option* longs);

// "--name" of the long option whose val is val (every option that takes a
// value has one), for a message about its value.
std::string LongSpelling(int val, const option* longs);

// Why DIR cannot take a run's outputs ("no such directory", "not a
// directory", ...), or empty when it can.
std::string NoFolder(const std::string& dir);

// --layout's word, "straight" or "interleaved", into layout; false for any
// other word.
bool LayoutWord(const char* word, ombrisk_layout& layout);

// The word of layout, as --layout takes it.
const char* LayoutWordOf(ombrisk_layout layout);

// --help's text (usage, then help), or --version's line of tool, on
// standard output; returns 0, the run's status.
int ShowHelp(const char* usage, const char* help);
int ShowVersion(const char* tool);

// The three lines of a wrong command line of tool ("ombrisk-pack"), the
// first saying what, then usage and where help is; returns 2, its status.
int WrongCommandLine(const char* tool, const char* usage, const std::string& text);

// The operands left by getopt (argv from optind on) into inputs, held to
// the rules both tools hold their inputs and -o, --stdout and --output-dir
// to, in this order: an input named, -o or --stdout, either or
// --output-dir, and -o or --stdout for one input only (noun: "input",
// "packed file"); --stdout becomes outName "-". Why not, or empty.
std::string TakeInputs(int argc, char** argv, const char* noun, bool outGiven, bool toStdout, const std::string& outDir,
                       std::vector<std::string>& inputs, std::string& outName);

// How many of the inputs are standard input ("-").
int StandardInputs(const std::vector<std::string>& inputs);

// How many of names read standard input: "-", and a name of descriptor 0
// (/dev/stdin, /dev/fd/0, a link to one). It can be read once only.
int StandardInputReads(const std::vector<std::string>& names);

// Why the output of an input named so cannot be named after it, for a run
// without -o or --output-dir, or empty when it can: a name of one of the
// process's descriptors (/dev/stdin, /dev/fd/63 of a process substitution,
// a link to one) would give a name in /dev, found out only once the stream
// is read. Standard input ("-") goes to standard output; a FIFO in a folder
// gives a name beside it like any file.
std::string NoOutputNameFrom(const std::string& input);

// Where a companion tool writes a result, so that it never destroys what it
// was not asked to:
//  - "-" is standard output, written directly; so is a name that is one of
//    the process's own open descriptors (/dev/stdout, /dev/fd/N,
//    /proc/self/fd/N): a pipe stays a pipe, a file opened to append is
//    appended to;
//  - an existing file that is not a regular file (a device, a FIFO) is
//    written directly, never replaced;
//  - anything else becomes a regular file: written into an unnamed file in
//    its folder where the system and the filesystem allow it (else under a
//    short temporary name there), flushed to disk and given its name once
//    complete, so a failed, interrupted or killed run leaves nothing behind
//    (killed outright, a named temporary stays). A symbolic link is
//    followed: the link stays and its target gets the result.
// An existing regular file is kept unless forced, also when another writer
// creates it while this one works; a forced replacement keeps the file's
// permissions. An output that is one of the run's inputs (the same file
// through any links or spellings) is refused.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

struct Output {
    std::string name;           // as given
    std::string shown;          // for messages: name, or "standard output"
    std::string place;          // where the result lands: name, or the file its link leads to
    std::FILE* file = nullptr;
    int fd = -1;                // written through this descriptor of the process's own; -1: not
    bool unnamed = false;       // an unnamed file, named when committed
    bool replace = false;       // an existing file at place is replaced
    int temp = -1;              // the named temporary's entry in the cleanup table; -1: none
    // Which file this is, to tell two names of one file apart: its folder
    // and its name there, and the file itself once it exists.
    std::string where;
    // (On Windows: the volume's serial number and the file index.)
    bool exists = false;
    uint64_t dev = 0;
    uint64_t ino = 0;
    // Once complete: the new file (its identity, and on POSIX a descriptor
    // an unnamed one is named through), and whether it has taken its name.
    uint64_t madeDev = 0;
    uint64_t madeIno = 0;
    int kept = -1;
    bool named = false;
};

// Room for this many outputs written at once, set aside before the first
// opens, while the process has one thread (an output opened past the room
// fails as "too many files open at once"). Throws std::bad_alloc.
void HoldOutputs(int outputs);

// Each returns an empty text when it succeeds, else the reason in a few
// words, for a message that names the output. Standard input among the
// inputs is "-".
std::string OpenOutput(Output& out, const std::string& name, bool force, const std::vector<std::string>& inputs);
std::string WriteOutput(Output& out, const void* data, std::size_t size);
std::string CommitOutput(Output& out);  // everything flushed, the result given its name
void AbandonOutput(Output& out);        // closed, and the temporary removed

// A file to read and write in folder, of the process's own and with no name
// there, so nothing of it is left once the process ends: an
// unnamed file where the system has them, else a name removed as soon as the
// file is open (a signal the tool catches in between removes it too), which
// takes one of HoldOutputs's entries meanwhile. -1 with errno when none can
// be made.
int OpenScratchFile(const std::string& folder);
// The two halves of CommitOutput, for outputs that stand or fall together:
// each completed (every byte written, flushed, a held one on the disk)
// before any is named, so that one that cannot be completed leaves none in
// place. NameOutput does nothing for an output written as it goes.
std::string CompleteOutput(Output& out);
std::string NameOutput(Output& out);
// The outputs named in order, as one step no stopping signal comes into
// (one that comes meanwhile is delivered after it): all of them, or, where
// one cannot take its name, none that replaced no file; then the text says
// why that one could not, and failed points to it.
std::string NameTogether(std::initializer_list<Output*> outs, Output*& failed);
// The naming itself, which NameTogether holds the stopping signals off
// around on each system.
std::string NameInTurn(std::initializer_list<Output*> outs, Output*& failed);
// A named output's new name given up again, as long as the file there is
// still this one, where it replaced no file (a replaced file cannot come back).
void TakeBackOutput(Output& out);

// Whether two outputs would land on one file.
bool SameOutput(const Output& a, const Output& b);

// Where a result named so would land, as a key equal for every spelling of
// one file ("a.vcs", "./a.vcs", "sub/../a.vcs", a link to it).
std::string PlaceKey(const std::string& name);

// Whether the result reaches its name only when committed (a regular file),
// so that an abandoned one leaves nothing; else it is written as it goes.
inline bool HeldUntilCommit(const Output& out) { return out.unnamed || out.temp >= 0; }

// For each of a run's outputs, named in order, the number of the first
// earlier one that lands on the same file (it keeps the file), or -1.
std::vector<int> FindOwners(const std::vector<std::string>& outputs);

// Whether the output goes to standard output.
inline bool ToStandardOutput(const Output& out) { return out.fd == 1; }

// Whether a result named so is written into standard output: "-", a name
// of descriptor 1 (/dev/stdout, /dev/fd/1, /proc/self/fd/1, a link to one),
// or of another descriptor of the process's open on the same file or pipe.
// A run that writes samples or records there prints its text on standard
// error, never among them.
bool IntoStandardOutput(const std::string& name);

// Whether any of the names is written into standard output (an empty name,
// an output not asked for, is none).
bool AnyIntoStandardOutput(const std::vector<std::string>& names);

// A line of text on standard output, flushed; an empty text when it got
// there, else why not (for a message that names standard output).
std::string PrintLine(const std::string& line);

// Whether standard output was closed when the process started (start.h's
// NoteStartingDescriptors): writing to it fails instead of vanishing.
bool StandardOutputClosed();
// Whether name ("-", /dev/stdin, /dev/fd/0) reads a standard input that was
// closed when the process started.
bool ClosedStandardInput(const std::string& name);
// The descriptor of the process's own a name reads or writes ("-": 0,
// /dev/stdin, /dev/fd/N, a link to one), else -1.
int OwnDescriptorOf(const std::string& name);

// A line of text on standard error, flushed, for the text a run prints
// aside when standard output carries its samples or records; an empty text
// when it got there, else why not (for a message that names standard error).
std::string PrintAsideLine(const std::string& line);

// Where a companion tool writes a result, so that it never destroys what it
// was not asked to:
//  - "-" is standard output, written directly;
//  - an existing file that is not a regular file (a device, a FIFO) is
//    written directly, never replaced;
//  - anything else becomes a regular file: written beside its place under a
//    temporary name, flushed to disk and renamed into place once complete,
//    so a failed or interrupted run leaves nothing behind. A symbolic link is
//    followed: the link stays and its target gets the result.
// An existing regular file is kept unless forced, and an output that is one
// of the run's inputs (the same file through any links) is refused.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

struct Output {
    std::string name;           // as given, for messages
    std::string place;          // where the result lands: name, or the file its link leads to
    std::FILE* file = nullptr;
    int temp = -1;              // the temporary file's entry in the cleanup table; -1: written directly
};

// Each returns an empty text when it succeeds, else the reason in a few
// words, for a message that names the output.
std::string OpenOutput(Output& out, const std::string& name, bool force, const std::vector<std::string>& inputs);
std::string WriteOutput(Output& out, const void* data, std::size_t size);
std::string CommitOutput(Output& out);  // everything flushed, the temporary renamed into place
void AbandonOutput(Output& out);        // closed, and the temporary removed

// From now on SIGINT, SIGTERM, SIGHUP and SIGPIPE first remove every
// temporary file still open, then end the process by that same signal (the
// shell sees 128 + the signal); a write past the file-size limit fails
// (SIGXFSZ is ignored) and is reported as a failed write.
void RemoveTempsOnSignals();

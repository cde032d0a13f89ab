/*
 * Turns a failed step into a thrown Stop, and prints failures as single lines on standard error.
 */
#include "tools/common/steps.h"

#include <cstdio>

void Fail(const std::string& name, const std::string& why) { throw Stop{name + ": " + why}; }

void Put(Output& o, const void* data, std::size_t size) {
    const std::string why = WriteOutput(o, data, size);
    if (!why.empty()) Fail(o.shown, why);
}

void PutMeasurement(const std::string& line, bool aside) {
    const std::string why = aside ? PrintAsideLine(line) : PrintLine(line);
    if (!why.empty()) Fail(aside ? "standard error" : "standard output", why);
}

void SayFailed(const char* tool, const char* text) {
    // Flushed first, so that earlier output precedes the message where both streams share a
    // destination.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", tool, text);
}

void SayOutOfMemory(const char* tool, const std::string& name) {
    std::fflush(stdout);
    // Printed from the existing characters: joining strings here could throw bad_alloc again.
    std::fprintf(stderr, "%s: %s: out of memory\n", tool, name.c_str());
}

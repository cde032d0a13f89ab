// What a file's run does alike in both companion tools: a failure ends the
// file by throwing Stop, which the tool reports as one line; a write that
// fails, fails the file; and the measurement's line goes where the run's
// outputs leave room for it.
#pragma once

#include <cstddef>
#include <new>
#include <string>

#include "tools/common/output.h"

struct Stop {
    std::string text;
};

// "name: why", thrown as the file's failure.
[[noreturn]] void Fail(const std::string& name, const std::string& why);

// data written to o, or the file fails with why not.
void Put(Output& o, const void* data, std::size_t size);

// The measurement on standard output, or on standard error when aside (an
// output of the run goes to standard output); a line lost fails the file
// like any other lost output.
void PutMeasurement(const std::string& line, bool aside);

// A file's failure as its one line on standard error, "tool: text", after
// whatever standard output holds.
void SayFailed(const char* tool, const char* text);

// No memory for the file named name: its line, put together without
// allocating.
void SayOutOfMemory(const char* tool, const std::string& name);

// The file named name run through a File made of args (File(args...).Run()),
// and how it ended; no memory for it, to make its File or anywhere in its
// run, is reported so and ends it as failed, like any other failure, once
// its File has closed whatever it had open.
template <class File, class Outcome, class... Args>
Outcome RunFile(const char* tool, const std::string& name, Outcome failed, const Args&... args) {
    try {
        return File(args...).Run();
    } catch (const std::bad_alloc&) {
        SayOutOfMemory(tool, name);
        return failed;
    }
}

// How a companion tool's process starts and ends, around the run itself:
// StartTool, and the steps it takes, in order. Each step is defined beside
// the state it sets up: the arguments in platform_posix.cpp and
// platform_windows.cpp, the descriptors and the temporaries in output.cpp
// and output_windows.cpp, the standard descriptors in safety.cpp.
#pragma once

// Runs run(argc, argv) as the tool named tool ("ombrisk-pack"): arguments as
// UTF-8 wherever the platform gives them otherwise, the standard descriptors
// made safe for outputs, temporaries removed on signals; and out of memory
// anywhere outside the run's own handling is one line on standard error and
// status 1, like every other failure.
int StartTool(const char* tool, int (*run)(int, char**), int argc, char** argv);

// On Windows the arguments as UTF-8 from the UTF-16 command line, whatever
// the code page, standard input, output and error in binary mode (a byte 10
// stays a byte 10) and the console showing UTF-8. Nothing on POSIX.
void StartPlatform(int& argc, char**& argv);

// Before the standard descriptors are opened on /dev/null: notes the
// descriptors the process started with, so that only those count as its own
// and a closed standard output stays closed for the outputs (output.h's
// StandardOutputClosed).
void NoteStartingDescriptors();

// From now on SIGINT, SIGTERM, SIGHUP and SIGPIPE (on Windows, the console's
// Ctrl-C and close) first remove every temporary file still open, whichever
// thread writes it, then end the process by that same signal (the shell sees
// 128 + the signal); a write past the file-size limit fails (SIGXFSZ is
// ignored) and is reported as a failed write.
void RemoveTempsOnSignals();

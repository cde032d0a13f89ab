// ombrisk-unpack as a function, so it can be run many times in one process.
#pragma once

// Runs the decoder on a command line (argv[0] is the program's name) and
// returns its exit status: 0 every file decoded, 1 a file could not be
// (the others still are), 2 a wrong command line. Messages go to standard
// error. A file that fails leaves no output behind.
int UnpackMain(int argc, char** argv);

// ombrisk-unpack as a function, so it can be run many times in one process.
#pragma once

// Runs the decoder on a command line (argv[0] is the program's name) and
// returns its exit status: 0 done, 1 a file could not be read or written,
// 2 a wrong command line. Messages go to stderr. A run that fails leaves no
// output file behind.
int UnpackMain(int argc, char** argv);

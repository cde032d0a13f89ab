// How a companion tool's process starts and ends, around the run itself.
#pragma once

// Runs run(argc, argv) as the tool named tool ("ombrisk-pack"): arguments as
// UTF-8 wherever the platform gives them otherwise, the standard descriptors
// made safe for outputs, temporaries removed on signals; and out of memory
// anywhere outside the run's own handling is one line on standard error and
// status 1, like every other failure.
int StartTool(const char* tool, int (*run)(int, char**), int argc, char** argv);

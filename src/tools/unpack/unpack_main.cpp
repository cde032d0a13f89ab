/*
 * Hands the command line to UnpackMain through StartTool and returns its result.
 */
#include "tools/common/start.h"
#include "tools/unpack/unpack.h"

int main(int argc, char** argv) { return StartTool("ombrisk-unpack", UnpackMain, argc, argv); }

/*
 * Hands the arguments to UnpackMain through StartTool, whose result is the exit status.
 */
#include "common/start.h"
#include "unpack.h"

int main(int argc, char** argv) { return StartTool("ombrisk-unpack", UnpackMain, argc, argv); }

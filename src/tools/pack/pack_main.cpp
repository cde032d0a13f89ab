/*
 * Hands PackMain to StartTool, whose result becomes the process's exit status.
 */
#include "tools/common/start.h"
#include "tools/pack/pack.h"

int main(int argc, char** argv) { return StartTool("ombrisk-pack", PackMain, argc, argv); }

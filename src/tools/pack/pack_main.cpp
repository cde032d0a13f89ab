/*
 * Hands the arguments to PackMain through StartTool and exits with its result.
 */
#include "common/start.h"
#include "pack.h"

int main(int argc, char** argv) { return StartTool("ombrisk-pack", PackMain, argc, argv); }

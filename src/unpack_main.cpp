/*
 * Hands the command line to UnpackMain and exits with its status.
 */
#include "unpack.h"

int main(int argc, char** argv) { return UnpackMain(argc, argv); }

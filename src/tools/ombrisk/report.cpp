#include "tools/ombrisk/report.h"

#include <cstdio>
#include <cstdlib>

void Error(const char* text) {
    std::printf("ERROR: %s !!!\n", text);
    std::exit(-2);  // exit flushes and closes every open stream
}

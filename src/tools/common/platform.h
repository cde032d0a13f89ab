// What the companion tools need of the system that differs between POSIX and
// Windows, behind one header; platform_posix.cpp and platform_windows.cpp
// each give all of it. Names are UTF-8 everywhere (on Windows the files are
// opened by their UTF-16 names).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// fopen by name.
std::FILE* OpenFile(const std::string& name, const char* mode);

// A descriptor reading the file, in binary, not inherited; -1 with errno.
int OpenToRead(const std::string& name);

// What a name is: 0 and its kind, or the errno value of the failure.
struct PathKind {
    bool directory = false;
    bool regular = false;
    uint64_t size = 0;
};
int LookUp(const std::string& name, PathKind& kind);

// Whether every write to f goes to the end of its file, wherever f is.
bool Appends(std::FILE* f);

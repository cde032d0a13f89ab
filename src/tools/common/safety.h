// What the tools do so that nothing they write can land on what they read,
// or on a file nobody named.
#pragma once

#include <cstdio>

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that no
// file opened later takes one of them and receives the console text. Returns
// false only when /dev/null itself cannot be opened.
bool OpenStandardDescriptors();

// On Windows, standard input, output and error in binary mode, so that the
// bytes written are the bytes that arrive (no 13 before every 10), as on
// POSIX, where this does nothing.
void BinaryStandardStreams();

// Whether name is the very file open as f (the same device and inode, through
// any links). A name that does not exist is nobody's file.
bool SameFile(const char* name, std::FILE* f);

// Whether the two names are one existing file.
bool SameFile(const char* a, const char* b);

// The parts of a file's name as the companion tools make default names of
// it. A name splits into folders at '/', and on Windows at '\' too.
#pragma once

#include <cstddef>
#include <string>

// Whether c ends a folder's name within a file's name.
bool IsSeparator(char c);

// Where the file's own name starts in name: past its last separator.
std::size_t LeafAt(const std::string& name);

// name with its extension replaced by ext (".vcs"), or ext added where it
// has none. The extension is the file's own name's last dot on: not a dot
// of a folder's name ("take.2/song"), nor the leading dot of a hidden
// file's (".song").
std::string WithExtension(const std::string& name, const std::string& ext);

// The file's own name of name in the folder dir, given with or without a
// separator at its end ("out", "out/").
std::string InFolder(const std::string& dir, const std::string& name);

// The parts of a file's name as the companion tools make default names of
// it. A name splits into folders at '/', and on Windows at '\' too.
#pragma once

#include <cstddef>
#include <string>

#include "ombrisk.h"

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

// The last four characters of name in lower case (".vce" for "A.VCE"), or
// empty for a shorter name.
std::string Extension(const std::string& name);

// An input's output without -o: its name with the extension replaced by ext,
// in the folder dir when one is given; standard input's ("-") is standard
// output's.
std::string DefaultName(const std::string& in, const std::string& ext, const std::string& dir);

// An input's output: the name -o gave (given), else its DefaultName.
inline std::string OutputName(const std::string& in, const std::string& given, const std::string& ext,
                              const std::string& dir) {
    return given.empty() ? DefaultName(in, ext, dir) : given;
}

// The layout a packed file's name says, ".vce" interleaved and ".vcs"
// straight, in any case; false for any other name (standard input's "-"
// included). Decoders take the layout from the name: a packed file named
// for the other layout plays as noise.
bool LayoutOfName(const std::string& name, ombrisk_layout& layout);

// The extension a packed file of layout is named with.
inline const char* LayoutExtension(ombrisk_layout layout) { return layout == OMBRISK_INTERLEAVED ? ".vce" : ".vcs"; }

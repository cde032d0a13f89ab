/*
 * Derives names by string work alone, without looking at the disk. DefaultName swaps the extension
 * through WithExtension, then InFolder keeps just the part LeafAt finds; LayoutOfName goes from
 * suffix to layout.
 */
#include "tools/common/names.h"

#include <cctype>

bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

std::size_t LeafAt(const std::string& name) {
    std::size_t at = name.size();
    while (at > 0 && !IsSeparator(name[at - 1])) at--;
    return at;
}

std::string WithExtension(const std::string& name, const std::string& ext) {
    const std::size_t leaf = LeafAt(name);
    const std::size_t dot = name.rfind('.');
    // With "take.2/song", leaf is 7 and dot is 4, so ext is appended; ".song" has both at 0.
    return (dot != std::string::npos && dot > leaf ? name.substr(0, dot) : name) + ext;
}

std::string InFolder(const std::string& dir, const std::string& name) {
    // An empty dir adds no separator, since a lone "/" would make the result a path from the root.
    return dir + (dir.empty() || IsSeparator(dir.back()) ? "" : "/") + name.substr(LeafAt(name));
}

std::string Extension(const std::string& name) {
    if (name.size() < 4) return "";
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string DefaultName(const std::string& in, const std::string& ext, const std::string& dir) {
    if (in == "-") return "-";
    const std::string name = WithExtension(in, ext);
    return dir.empty() ? name : InFolder(dir, name);
}

bool LayoutOfName(const std::string& name, ombrisk_layout& layout) {
    const std::string ext = Extension(name);
    if (ext != ".vce" && ext != ".vcs") return false;
    layout = ext == ".vce" ? OMBRISK_INTERLEAVED : OMBRISK_STRAIGHT;
    return true;
}

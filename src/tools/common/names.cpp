#include "tools/common/names.h"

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
    return (dot != std::string::npos && dot > leaf ? name.substr(0, dot) : name) + ext;
}

std::string InFolder(const std::string& dir, const std::string& name) {
    return dir + (dir.empty() || IsSeparator(dir.back()) ? "" : "/") + name.substr(LeafAt(name));
}

// What outputs do alike on every system; output.cpp and output_windows.cpp
// each give the rest.
#include "tools/common/output.h"

std::string CommitOutput(Output& out) {
    const std::string why = CompleteOutput(out);
    // A held result that could not be completed never reaches NameOutput, so its place stays as it
    // was.
    return why.empty() ? NameOutput(out) : why;
}

std::string NameInTurn(std::initializer_list<Output*> outs, Output*& failed) {
    failed = nullptr;
    for (Output* o : outs) {
        const std::string why = NameOutput(*o);
        if (why.empty()) continue;
        failed = o;
        // Safe over the whole list: TakeBackOutput passes over outputs not yet named, the failed
        // one among them.
        for (Output* named : outs) TakeBackOutput(*named);
        return why;
    }
    return "";
}

bool SameOutput(const Output& a, const Output& b) {
    if (!a.where.empty() && a.where == b.where) return true;
    // Both must exist, since dev and ino stay 0 until a file is identified and two new outputs
    // would otherwise match.
    return a.exists && b.exists && a.dev == b.dev && a.ino == b.ino;
}

std::vector<int> FindOwners(const std::vector<std::string>& outputs) {
    std::vector<int> owner(outputs.size(), -1);
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < outputs.size(); i++) {
        keys.push_back(PlaceKey(outputs[i]));
        // Stops at the first match, so keys A, B, A, A give -1, -1, 0, 0: the last points to 0,
        // not 2.
        for (std::size_t j = 0; j < i && owner[i] < 0; j++)
            if (keys[j] == keys[i]) owner[i] = static_cast<int>(j);
    }
    return owner;
}

bool AnyIntoStandardOutput(const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (!name.empty() && IntoStandardOutput(name)) return true;
    return false;
}

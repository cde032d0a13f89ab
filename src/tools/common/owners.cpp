/*
 * Spots outputs that lead to one place by comparing their PlaceKey, and names that go into
 * standard output.
 */
#include "tools/common/output.h"

std::vector<int> FindOwners(const std::vector<std::string>& outputs) {
    std::vector<int> owner(outputs.size(), -1);
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < outputs.size(); i++) {
        keys.push_back(PlaceKey(outputs[i]));
        // Stops at the first match: keys a, b, a, a give -1, -1, 0, 0.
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

#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace virlok::test {

// Variables to set (a value) or remove (nullopt) in a child's environment.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// This process's environment with the changes applied, as NAME=value entries.
inline std::vector<std::string> childEnvironment(const EnvironmentChanges& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable(*entry);
        bool changed = false;
        for (const auto& [name, value] : changes) {
            changed = changed || variable.rfind(name + "=", 0) == 0;
        }
        if (!changed) {
            result.push_back(variable);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            result.push_back(name + "=" + *value);
        }
    }
    return result;
}

}  // namespace virlok::test

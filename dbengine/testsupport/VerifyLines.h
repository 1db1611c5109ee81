#pragma once
// Lines of a verify log as tests expect them.

#include <string>
#include <vector>

namespace dbengine::testsupport {

// The lines a repair logs for problems it found and fixed.
inline std::vector<std::string> Fixed(std::vector<std::string> lines) {
    for (auto& l : lines) l += ", error fixed";
    return lines;
}

}  // namespace dbengine::testsupport

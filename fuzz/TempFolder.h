#pragma once
// A scratch folder for the life of a fuzz process.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzzsupport {

// Makes a new folder under /tmp named from `prefix`, and removes it with everything in it when the
// process ends normally (libFuzzer's runs end by exit(); a crash leaves the folder for inspection).
inline std::string MakeProcessFolder(const char* prefix) {
    static std::vector<std::string>* made = [] {
        auto* folders = new std::vector<std::string>;
        std::atexit([] {
            std::error_code ec;
            for (const std::string& folder : *made) std::filesystem::remove_all(folder, ec);
        });
        return folders;
    }();
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    made->push_back(pattern);
    return pattern;
}

}  // namespace fuzzsupport

#include "platform/linux/xdg_folders.h"

#include <cstdlib>
#include <sstream>

#include "core/atomic_file.h"

namespace zorvo {

namespace fs = std::filesystem;

XdgFolders::XdgFolders()
    : lookup_([](const std::string& name) -> std::optional<std::string> {
          const char* value = std::getenv(name.c_str());
          if (value == nullptr) return std::nullopt;
          return std::string(value);
      }) {}

XdgFolders::XdgFolders(Lookup lookup) : lookup_(std::move(lookup)) {}

std::optional<fs::path> XdgFolders::absolute_env(const std::string& name) {
    auto value = lookup_(name);
    if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
    return fs::path(*value);
}

std::optional<fs::path> XdgFolders::profile() {
    return absolute_env("HOME");
}

std::optional<fs::path> XdgFolders::base_or_home(const std::string& name, const char* home_rel) {
    if (auto base = absolute_env(name)) return base;
    if (auto home = profile()) return *home / home_rel;
    return std::nullopt;
}

std::optional<fs::path> XdgFolders::roaming_data() {
    return base_or_home("XDG_CONFIG_HOME", ".config");
}

std::optional<fs::path> XdgFolders::local_data() {
    return base_or_home("XDG_DATA_HOME", ".local/share");
}

std::optional<fs::path> XdgFolders::videos() {
    auto home = profile();
    if (!home) return std::nullopt;
    if (auto config = roaming_data()) {
        if (auto text = read_file(*config / "user-dirs.dirs")) {
            if (auto videos = parse_user_dirs_videos(*text, *home)) return videos;
        }
    }
    return *home / "Videos";
}

std::optional<fs::path> parse_user_dirs_videos(const std::string& text, const fs::path& home) {
    std::istringstream lines(text);
    std::string line;
    std::optional<fs::path> found;
    while (std::getline(lines, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        const std::string key = "XDG_VIDEOS_DIR=";
        if (line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        size_t end = value.find_last_not_of(" \t\r");
        value = end == std::string::npos ? "" : value.substr(0, end + 1);
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        std::string unescaped;
        for (size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            unescaped.push_back(value[i]);
        }
        fs::path path;
        if (unescaped.rfind("$HOME", 0) == 0) {
            std::string rest = unescaped.substr(5);
            if (!rest.empty() && rest[0] != '/') continue;
            path = rest.empty() ? home : home / rest.substr(1);
        } else if (!unescaped.empty() && unescaped[0] == '/') {
            path = unescaped;
        } else {
            continue;
        }
        found = path;
    }
    if (found && (found->lexically_normal() == home.lexically_normal() ||
                  (*found / "").lexically_normal() == (home / "").lexically_normal())) {
        return std::nullopt;
    }
    return found;
}

}  // namespace zorvo

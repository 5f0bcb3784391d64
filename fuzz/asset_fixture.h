#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/path_within.h"
#include "shell/asset_protocol.h"

// A small folder tree for the asset and media server targets: a scope with a few files, a file
// beside it that must never be served, and links that lead out of the scope. Made once per
// process and removed at exit.
namespace zorvo::fuzz {

struct AssetFixture {
    std::filesystem::path base;
    std::filesystem::path scope_root;
    std::filesystem::path secret;
    FilePlaces scope;

    AssetFixture() {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "zorvo-fuzz-XXXXXX").string();
        base = fs::path(::mkdtemp(pattern.data()));
        scope_root = base / "media";
        fs::create_directories(scope_root / "sub");
        write(scope_root / "clip.mp4", std::string(1000, 'v'));
        write(scope_root / "empty.png", "");
        write(scope_root / "sub" / "one.wav", "x");
        secret = base / "wrap-key";
        write(secret, "secret");
        fs::create_symlink(secret, scope_root / "key-link");
        fs::create_directory_symlink("..", scope_root / "sub" / "up");
        // One root written with a trailing separator, as a configured folder may be.
        scope.roots = std::vector<fs::path>{scope_root.string() + "/", base / "missing-root"};
    }
    ~AssetFixture() {
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }

    static void write(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // The name of an answer's open file, which leads to that file whatever its own name.
    static std::filesystem::path opened(const UniqueFd& file) {
        return "/proc/self/fd/" + std::to_string(file.get());
    }

    // True when the file lies inside the scope once every link is followed.
    bool serves_only_scope(const std::filesystem::path& file) const {
        std::error_code ec;
        auto real = std::filesystem::canonical(file, ec);
        if (ec) return false;
        return path_is_within(real, std::filesystem::canonical(scope_root)) &&
               real != std::filesystem::canonical(secret);
    }
};

inline const AssetFixture& asset_fixture() {
    static AssetFixture fixture;
    return fixture;
}

}  // namespace zorvo::fuzz

#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zorvo::testing {

// The program's own files in a FakeApp's folders (<tmp>/config and <tmp>/data), each holding
// kPrivateMarker and its name, so that any of their bytes handed out shows.
struct PrivateFiles {
    static constexpr const char* kPrivateMarker = "PRIVATE-BYTES";

    explicit PrivateFiles(const std::filesystem::path& temp)
        : settings(temp / "config" / "app.zorvo.capture"),
          data(temp / "data" / "app.zorvo.capture") {
        for (const std::filesystem::path& file :
             {data / "wrap-key", settings / "tavix-key", settings / "settings.json",
              settings / "settings.json.bad", data / "buffer" / "seg-1.mp4",
              data / "webview" / "localstorage" / "zorvo_localhost_0.localstorage",
              data / "webview-cache" / "WebKitCache" / "Records" / "entry"}) {
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary)
                << kPrivateMarker << " " << file.filename().string();
            files.push_back(file);
        }
        std::filesystem::create_directories(data / "captures");
    }

    std::filesystem::path wrap_key() const { return data / "wrap-key"; }
    std::filesystem::path captures() const { return data / "captures"; }

    // A hard link to each private file in the folder, named "hl-<n><extension>".
    std::vector<std::filesystem::path> hard_links_in(const std::filesystem::path& folder,
                                                     const std::string& extension) const {
        std::vector<std::filesystem::path> links;
        for (const std::filesystem::path& file : files) {
            links.push_back(folder / ("hl-" + std::to_string(links.size()) + extension));
            std::filesystem::create_hard_link(file, links.back());
        }
        return links;
    }

    std::filesystem::path settings;
    std::filesystem::path data;
    std::vector<std::filesystem::path> files;
};

}  // namespace zorvo::testing

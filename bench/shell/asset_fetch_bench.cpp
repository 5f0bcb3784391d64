// What one asset fetch of a library file costs the program's main thread, which answers the
// pages' asset scheme, and how much of it is the walk of the program's own folders that tells the
// file from the program's private files by identity. Run by hand:
//   build/release/bench/asset_fetch_bench [fetches]
// The own folders are filled as a used program has them: a settings file and a web view cache of
// 0, 1,000 and 10,000 files (one per cached resource, 64 folders, as WebKit keeps them).
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_folders.h"
#include "app/own_files.h"
#include "core/page_path.h"
#include "repeat_timing.h"
#include "shell/asset_protocol.h"
#include "support/fake_app.h"

namespace fs = std::filesystem;
using namespace zorvo;
using bench::repeat;
using bench::Stats;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCacheSizes[] = {0, 1000, 10000};
constexpr int kCacheFolders = 64;
constexpr int kDefaultFetches = 500;
// A thumbnail's size: what is read does not matter, only that the file is opened and judged.
constexpr size_t kFileBytes = 64 * 1024;

// The asset URL path the page asks for: "/" and the page's path, percent-encoded.
std::string asset_url_path(const fs::path& file) {
    std::string out = "/";
    for (unsigned char c : page_path(file.native())) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

void fill_web_cache(const fs::path& local, int from, int to) {
    const fs::path records = local / "webview-cache" / "WebKitCache" / "Version 16" / "Records";
    const std::string bytes(512, '\0');
    for (int i = from; i < to; ++i) {
        char folder[8], name[48];
        std::snprintf(folder, sizeof folder, "%02X", i % kCacheFolders);
        std::snprintf(name, sizeof name, "%040X", i);
        fs::create_directories(records / folder / "Resource");
        std::ofstream(records / folder / "Resource" / name, std::ios::binary) << bytes;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int fetches = argc > 1 ? std::atoi(argv[1]) : kDefaultFetches;
    testing::FakeApp fake;
    AppHandle& app = fake.handle();
    const fs::path library = videos_folder(app).value();
    const fs::path local = local_app_folder(app).value();
    const fs::path settings = roaming_app_folder(app).value();
    std::ofstream(settings / "settings.json") << "{}";

    const std::string bytes(kFileBytes, 'x');
    const fs::path one_name = library / "one-name.mp4";
    const fs::path two_names = library / "two-names.mp4";
    std::ofstream(one_name, std::ios::binary) << bytes;
    std::ofstream(two_names, std::ios::binary) << bytes;
    fs::create_directories(fake.temp / "Elsewhere");
    fs::create_hard_link(two_names, fake.temp / "Elsewhere" / "two-names.mp4");

    std::printf("asset fetches of a %zu KiB library file, %d each, warm (ms)\n", kFileBytes / 1024,
                fetches);
    int cached = 0;
    for (int size : kCacheSizes) {
        fill_web_cache(local, cached, size);
        cached = size;
        for (const fs::path& file : {one_name, two_names}) {
            const std::string url = asset_url_path(file);
            // As the page host answers each request: the scope is looked up, the file judged.
            auto fetch = [&] {
                AssetAnswer answer = answer_asset_request(asset_scope(app), url, "");
                if (answer.response.status != 200) std::abort();
            };
            struct stat info {};
            ::stat(file.c_str(), &info);
            const std::vector<OwnFolder> own = own_folders(app);
            auto walk = [&] {
                if (own_identity(info, own).verdict != OwnIdentity::Verdict::NotOwn) std::abort();
            };
            fetch();
            Stats whole = repeat(fetches, fetch);
            Stats walked = repeat(fetches, walk);
            std::printf(
                "web view cache %5d files, %-9s: fetch p50 %7.3f p95 %7.3f; "
                "of it the identity walk p50 %7.3f p95 %7.3f\n",
                size, file.filename() == "one-name.mp4" ? "one name" : "two names", whole.p50,
                whole.p95, walked.p50, walked.p95);
        }
    }
    return 0;
}

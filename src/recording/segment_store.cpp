#include "recording/segment_store.h"

#include <algorithm>
#include <system_error>

#include "app/app_state.h"

namespace zorvo {
namespace fs = std::filesystem;

namespace {

// Threads of a stopping run may still add or delete a file while the folder goes, which ends one
// pass early (an entry already gone, a folder no longer empty); the next pass sees it through.
constexpr int kRemovalPasses = 5;

// Deletes the buffer folder, or, while saves read from it, everything in it but their files,
// which their last reader deletes. Called with the segment list's mutex held.
void empty_folder_but_pins(BufferEngine& engine, const fs::path& folder) {
    engine.pinned->with([&](auto& pins) {
        if (pins.empty()) {
            remove_tree(folder);
            return;
        }
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            auto pin = pins.find(entry.path());
            if (pin != pins.end()) {
                pin->second.second = true;
            } else {
                remove_tree(entry.path());
            }
        }
    });
}

// Forgets the lengths of segments no save reads. Called with the segment list's mutex held.
void clear_unpinned_lengths(BufferEngine& engine) {
    engine.pinned->with([&](auto& pins) {
        engine.segment_seconds->with([&](auto& lengths) {
            std::erase_if(lengths, [&](const auto& entry) { return !pins.contains(entry.first); });
        });
    });
}

}  // namespace

void remove_tree(const fs::path& path) {
    for (int pass = 0; pass < kRemovalPasses; ++pass) {
        std::error_code ec;
        fs::remove_all(path, ec);
        if (!ec) return;
    }
}

uint64_t segments_kept(uint64_t clip_length_sec) {
    return clip_length_sec / 5 + 2;
}

void forget_segments(BufferEngine& engine, const std::optional<fs::path>& folder) {
    engine.segments->with([&](auto& list) {
        list.clear();
        engine.newest_end->reset();
        clear_unpinned_lengths(engine);
        if (folder) empty_folder_but_pins(engine, *folder);
    });
}

std::vector<fs::path> pin_newest_segments(BufferEngine& engine, uint64_t count) {
    return engine.segments->with([&](auto& list) {
        size_t take = size_t(std::min<uint64_t>(count, list.size()));
        std::vector<fs::path> taken(list.end() - std::ptrdiff_t(take), list.end());
        engine.pinned->with([&](auto& pins) {
            for (const auto& p : taken) ++pins[p].first;
        });
        return taken;
    });
}

std::vector<fs::path> pin_file(BufferEngine& engine, const fs::path& file) {
    engine.segments->with(
        [&](auto&) { engine.pinned->with([&](auto& pins) { ++pins[file].first; }); });
    return {file};
}

void release_segments(BufferEngine& engine, const std::vector<fs::path>& segments) {
    engine.segments->with([&](auto&) {
        engine.pinned->with([&](auto& pins) {
            for (const auto& p : segments) {
                auto pin = pins.find(p);
                if (pin == pins.end()) continue;
                if (--pin->second.first > 0) continue;
                if (pin->second.second) {
                    engine.segment_seconds->with([&](auto& lengths) { lengths.erase(p); });
                    std::error_code ec;
                    fs::remove(p, ec);
                }
                pins.erase(pin);
            }
        });
    });
}

std::vector<double> segment_seconds(BufferEngine& engine, const std::vector<fs::path>& segments) {
    return engine.segments->with([&](auto&) {
        return engine.segment_seconds->with([&](auto& lengths) {
            std::vector<double> seconds;
            for (const auto& seg : segments) {
                auto known = lengths.find(seg);
                seconds.push_back(known != lengths.end() ? known->second : 5.0);
            }
            return seconds;
        });
    });
}

std::optional<std::chrono::steady_clock::time_point> newest_segment_end(BufferEngine& engine) {
    return engine.segments->with([&](auto&) { return *engine.newest_end; });
}

void list_segment(BufferEngine& engine, const fs::path& segment, std::optional<double> seconds,
                  std::optional<std::chrono::steady_clock::time_point> ended) {
    engine.segments->with([&](auto& list) {
        list.push_back(segment);
        *engine.newest_end = ended.value_or(std::chrono::steady_clock::now());
        engine.segment_seconds->with(
            [&](auto& lengths) { lengths[segment] = seconds.value_or(5.0); });
        uint64_t keep = segments_kept(engine.clip_length->load());
        while (list.size() > keep) {
            fs::path oldest = list.front();
            list.erase(list.begin());
            engine.pinned->with([&](auto& pins) {
                auto pin = pins.find(oldest);
                if (pin != pins.end()) {
                    pin->second.second = true;
                } else {
                    engine.segment_seconds->with([&](auto& lengths) { lengths.erase(oldest); });
                    std::error_code ec;
                    fs::remove(oldest, ec);
                }
            });
        }
    });
}

}  // namespace zorvo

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

// The picture length taken for a segment whose recorded length is not known: the run's segment
// length.
double nominal_segment_seconds(const BufferEngine& engine) {
    return std::chrono::duration<double>(engine.segment_length.load()).count();
}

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

// The seconds the newest `count` listed segments hold (the run's length where one is unknown).
// Called with the segment list's mutex held.
double held_by_newest(BufferEngine& engine, const std::vector<fs::path>& list, size_t count) {
    return engine.segment_seconds->with([&](auto& lengths) {
        const double nominal = nominal_segment_seconds(engine);
        double held = 0;
        for (size_t i = list.size() - count; i < list.size(); ++i) {
            auto known = lengths.find(list[i]);
            held += known != lengths.end() ? known->second : nominal;
        }
        return held;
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

uint64_t segments_kept(uint64_t clip_length_sec, std::chrono::milliseconds segment) {
    return uint64_t(std::chrono::seconds(clip_length_sec) / segment) + 2;
}

void forget_segments(BufferEngine& engine, const std::optional<fs::path>& folder) {
    engine.segments->with([&](auto& list) {
        list.clear();
        engine.newest_end->reset();
        engine.newest_gap->reset();
        clear_unpinned_lengths(engine);
        if (folder) empty_folder_but_pins(engine, *folder);
    });
}

PinnedSegments pin_newest_segments(BufferEngine& engine, uint64_t count, double covering_sec) {
    return engine.segments->with([&](auto& list) {
        PinnedSegments pinned;
        size_t take = size_t(std::min<uint64_t>(count, list.size()));
        // A save ends the segment in progress, so saves in quick succession leave short ones.
        while (take < list.size() && held_by_newest(engine, list, take) < covering_sec) ++take;
        if (const auto& gap = *engine.newest_gap) {
            auto resumes = std::find(list.begin(), list.end(), gap->resumes_with);
            size_t from_gap = size_t(list.end() - resumes);
            // The take holds footage from before the gap when it reaches the segment before it,
            // or, for a hole inside a segment, that segment.
            bool parted = gap->resumes_at_sec > 0 ? from_gap <= take : from_gap < take;
            if (resumes != list.end() && parted) {
                take = from_gap;
                pinned.lost_before_sec = gap->lost_sec;
                pinned.starts_at_sec = gap->resumes_at_sec;
            }
        }
        pinned.files.assign(list.end() - std::ptrdiff_t(take), list.end());
        engine.pinned->with([&](auto& pins) {
            for (const auto& p : pinned.files) ++pins[p].first;
        });
        return pinned;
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
            const double nominal = nominal_segment_seconds(engine);
            std::vector<double> seconds;
            for (const auto& seg : segments) {
                auto known = lengths.find(seg);
                seconds.push_back(known != lengths.end() ? known->second : nominal);
            }
            return seconds;
        });
    });
}

std::optional<std::chrono::steady_clock::time_point> newest_segment_end(BufferEngine& engine) {
    return engine.segments->with([&](auto&) { return *engine.newest_end; });
}

void list_segment(BufferEngine& engine, const fs::path& segment, std::optional<double> seconds,
                  std::optional<std::chrono::steady_clock::time_point> ended,
                  std::optional<HoleInSegment> hole) {
    const double length = seconds.value_or(nominal_segment_seconds(engine));
    const auto end = ended.value_or(std::chrono::steady_clock::now());
    const auto start = end - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(length));
    engine.segments->with([&](auto& list) {
        // Only a segment whose end is known tells where its picture starts.
        if (const auto& previous_end = *engine.newest_end; ended && previous_end) {
            std::chrono::duration<double> lost = start - *previous_end;
            if (lost > kLongestJoinedHole) *engine.newest_gap = FootageGap{segment, lost.count()};
        }
        if (hole) *engine.newest_gap = FootageGap{segment, hole->lost_sec, hole->resumes_at_sec};
        list.push_back(segment);
        *engine.newest_end = end;
        engine.segment_seconds->with([&](auto& lengths) { lengths[segment] = length; });
        uint64_t keep = segments_kept(engine.clip_length->load(), engine.segment_length.load());
        // The oldest goes only while the rest still hold a clip and a segment more: segments a
        // save cut short hold less than the run's length.
        const double wanted = double(engine.clip_length->load()) + nominal_segment_seconds(engine);
        while (list.size() > keep && held_by_newest(engine, list, list.size() - 1) >= wanted) {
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
        // With nothing listed before it (a lowered clip length may trim past it), a gap no longer
        // parts the list; a hole inside the oldest listed segment still does.
        if (const auto& gap = *engine.newest_gap) {
            auto resumes = std::find(list.begin(), list.end(), gap->resumes_with);
            if (resumes == list.end() || (resumes == list.begin() && gap->resumes_at_sec <= 0)) {
                engine.newest_gap->reset();
            }
        }
    });
}

}  // namespace zorvo

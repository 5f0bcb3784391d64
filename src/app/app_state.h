#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/guarded.h"
#include "core/app_error.h"
#include "core/json.h"

namespace zorvo {

// Records owned by the subsystems that fill the groups below.
struct ApiSession;
struct Account;
struct FrozenCapture;
struct RecordingSession;

// A save's requests that the buffer end the segment in progress, and the answer: the newest
// request whose segment has been listed (or whose run ended).
struct SegmentCuts {
    std::mutex mutex;
    std::condition_variable changed;
    // A buffer thread is there to end segments on request.
    bool served = false;
    // No segment is in progress since one failed to start: nothing at a press to end until one
    // starts again, however long its start takes.
    bool none_in_progress = false;
    uint64_t requested = 0;
    uint64_t answered = 0;
};

struct WaitingClip;

// The saves of clips under way: one runs while another waits with its footage pinned
// (recording/clip_saves). Under its own mutex.
struct ClipSaveLine {
    std::mutex mutex;
    std::condition_variable changed;
    bool saving = false;
    std::shared_ptr<WaitingClip> waiting;
};

// Footage the buffer lost: between two listed segments, the newer one's picture starts this many
// seconds after the older one's ended (the segments between them were dropped or never started);
// inside a segment, its picture resumes this many seconds after its previous frame (the program
// stalled), `resumes_at_sec` into the segment.
struct FootageGap {
    std::filesystem::path resumes_with;
    double lost_sec = 0;
    double resumes_at_sec = 0;
};

// A spell of the buffer's failures on a full disk: the run that fails and the disk's words, naming
// the folder whose file system has no room.
struct FullDiskSpell {
    uint64_t run = 0;
    AppError said = AppError::message({});
};

// The replay buffer's values. A run has two threads: the buffer thread, which starts and ends
// segments, and its finishing thread, which stops, muxes and lists them. Both reach these fields
// through the app handle, beside the threads that start and stop the buffer, saves, settings
// changes and the tray. Thirteen fields are shared with a run's threads; `folder` and
// `started_unix_ms` are not. The segment list's mutex also guards `newest_end`
// and `newest_gap`, and is held whenever `pinned` or `segment_seconds` is taken (in that order,
// each under its own mutex too).
struct BufferEngine {
    // Set by a start, cleared by a stop; both threads of a run end once it is cleared.
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
    // The next segment's number: taken by the buffer thread as it starts a segment, read by
    // either thread when a segment fails.
    std::shared_ptr<std::atomic<uint64_t>> segment_counter =
        std::make_shared<std::atomic<uint64_t>>(0);
    // Full paths of the finished segments, oldest first. Appended by the finishing thread,
    // emptied by a start or a stop, read by saves.
    std::shared_ptr<Guarded<std::vector<std::filesystem::path>>> segments =
        std::make_shared<Guarded<std::vector<std::filesystem::path>>>();
    // Each listed segment's picture length in seconds, as it was recorded. Written by the
    // finishing thread, read by saves; taken only under the segment list's mutex.
    std::shared_ptr<Guarded<std::map<std::filesystem::path, double>>> segment_seconds =
        std::make_shared<Guarded<std::map<std::filesystem::path, double>>>();
    // Saves ask the buffer thread to end the segment in progress; the buffer thread (for a
    // segment it could not start, and when its run ends) or the finishing thread (once the
    // segment is listed) answers. Under its own mutex.
    std::shared_ptr<SegmentCuts> cuts = std::make_shared<SegmentCuts>();
    // The clip saves pressed and not yet done.
    std::shared_ptr<ClipSaveLine> saves = std::make_shared<ClipSaveLine>();
    // When the newest listed segment's picture ended; none while the list is empty. Written by
    // the finishing thread, read by saves; guarded by the segment list's mutex.
    std::shared_ptr<std::optional<std::chrono::steady_clock::time_point>> newest_end =
        std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    // The newest gap in the listed footage while a listed segment lies before it. Written by the
    // finishing thread, read by saves; guarded by the segment list's mutex.
    std::shared_ptr<std::optional<FootageGap>> newest_gap =
        std::make_shared<std::optional<FootageGap>>();
    // Seconds; never below 5 once the buffer has started. Written by a start and by settings
    // changes, read by the finishing thread and by saves.
    std::shared_ptr<std::atomic<uint64_t>> clip_length = std::make_shared<std::atomic<uint64_t>>(0);
    // While a run's segments fail on a full disk, its words: a save that finds no footage of its
    // press is answered in them. Written by either thread of the run, read by saves.
    std::shared_ptr<Guarded<std::optional<FullDiskSpell>>> full_disk =
        std::make_shared<Guarded<std::optional<FullDiskSpell>>>();
    // The running buffer's folder, for a stop; a run's threads use their own copy.
    Guarded<std::optional<std::filesystem::path>> folder;
    // The newest run's segment length; none before the first start. Written by a start, read by
    // the finishing thread and by saves.
    std::atomic<std::chrono::milliseconds> segment_length{};
    // The number of the current run, raised by each start; a run's threads end once their run is
    // no longer current.
    std::shared_ptr<std::atomic<uint64_t>> run = std::make_shared<std::atomic<uint64_t>>(0);
    // Segments that clip saves are reading: path -> (readers, deleted meanwhile). Taken by saves,
    // a stop and the finishing thread (as it trims the list), only while the segment list's mutex
    // is held; the last reader deletes a trimmed file.
    std::shared_ptr<Guarded<std::map<std::filesystem::path, std::pair<int, bool>>>> pinned =
        std::make_shared<Guarded<std::map<std::filesystem::path, std::pair<int, bool>>>>();
    // Buffer threads still running, for an orderly wait in tests and benchmarks: raised by a
    // start, lowered by the buffer thread as it ends (after its finishing thread has ended).
    std::shared_ptr<std::atomic<int>> live_threads = std::make_shared<std::atomic<int>>(0);
    // When the running buffer started, in Unix milliseconds, so the HUD shows its own elapsed
    // time; 0 when unknown. Written by a start, read by the tray.
    std::atomic<int64_t> started_unix_ms{0};
};

// The region selector's state.
struct RegionState {
    std::shared_ptr<const FrozenCapture> frozen_capture;
    std::optional<std::filesystem::path> frozen_image;
    bool record_mode = false;
    // Opening the overlay hid a visible main window; closing or finishing the selection shows it.
    bool reshow_main = false;
};

// Everything under the session mutex. Holders copy values out and release it at once: no
// request, file operation or capture runs under it.
struct SessionGroup {
    std::shared_ptr<const ApiSession> session;
    std::shared_ptr<const Account> account;
    Json gallery = Json::array();
    std::optional<std::chrono::steady_clock::time_point> gallery_time;
    RegionState region;
};

// The recording slot, under the recording mutex, held only for short steps: a start claims it by
// `starting` and waits for its first frame without the lock.
struct RecordingSlot {
    std::shared_ptr<RecordingSession> session;
    std::optional<std::filesystem::path> output_path;
    bool active = false;
    // A start is under way: another start is refused and a stop waits for it to end.
    bool starting = false;
};

// What the main page tells the user once after the settings could not be read: where their file
// was kept, or what stays in the settings' place and why nothing was kept.
struct SettingsNotice {
    std::filesystem::path path;
    // Empty when `path` is the kept copy; else what is wrong with `path`, to follow it ("is a
    // folder, not a file").
    std::string left_because;

    bool operator==(const SettingsNotice&) const = default;
};

// The notice of settings read from a file the reader refused or could not read, until told.
struct SettingsReadNotice {
    std::optional<SettingsNotice> pending;
    bool told = false;
};

// A one-file upload job whose "uploading" status the capture toast was given.
struct ToastUpload {
    std::string job_id;
    std::string path;
};

// The program's one mutable state object, created empty at start-up and borrowed by every
// command, callback and job for the life of the process. No function holds the session mutex and
// the recording mutex at once.
class AppState {
  public:
    BufferEngine buffer;
    Guarded<SessionGroup> session;

    // Writers change `active` and `starting` only through set_recording_active and
    // set_recording_starting, under the slot's mutex, so the lock-free mirrors below follow them.
    Guarded<RecordingSlot> recording;

    // Sets the slot's active flag and its mirror; call while holding the recording mutex (from
    // inside recording.with).
    void set_recording_active(RecordingSlot& slot, bool active) {
        slot.active = active;
        recording_active_.store(active);
    }
    // The active flag without taking the recording mutex, for the tray, the HUD and presence:
    // they never wait behind a recording that is starting or finishing.
    bool recording_active() const { return recording_active_.load(); }
    // Sets the slot's starting flag and its mirror (call from inside recording.with, as for
    // set_recording_active); a start's end wakes a stop that waits for it.
    void set_recording_starting(RecordingSlot& slot, bool starting) {
        slot.starting = starting;
        recording_starting_.store(starting);
        if (!starting) recording.notify_changed();
    }
    // The starting flag without taking the recording mutex, for the tray.
    bool recording_starting() const { return recording_starting_.load(); }
    bool buffer_running() const { return buffer.running->load(); }

    // When the running recording started, in Unix milliseconds, for the HUD's timer; written
    // before the active flag is set, so a reader that sees the flag sees this start.
    std::atomic<int64_t> recording_started_unix_ms{0};
    // Stopped recordings whose capture has ended and whose finishing (the re-encode and the mux)
    // still runs. They no longer hold the slot, so a new recording may start beside them.
    std::atomic<int> recordings_finishing{0};
    // Held while the recorder's state is read and sent to the pages, so that of two reports the
    // one sent last tells the newer state.
    std::mutex recording_state_report;

    // Held across a whole settings change, so concurrent changes apply one after the other and
    // the running state always follows the file.
    std::mutex settings_apply;

    Guarded<SettingsReadNotice> settings_notice;
    // What the main page is still to tell the user about their files (tell_about_files).
    Guarded<std::vector<std::string>> file_notices;
    // The last one-file upload the capture toast showed as running, until that job ends; a
    // sign-in brings its toast back.
    Guarded<std::optional<ToastUpload>> toast_upload;
    // Held while settings.json is moved aside or replaced, so a reader that found it unreadable
    // never moves aside the file a writer has just put in its place.
    std::mutex settings_file_moves;

  private:
    std::atomic<bool> recording_active_{false};
    std::atomic<bool> recording_starting_{false};
};

}  // namespace zorvo

#include "capture/capture_session.h"

#include <algorithm>
#include <cmath>
#include <future>

#include "capture/threaded_encoder.h"
#include "core/duration_text.h"
#include "core/log.h"

namespace zorvo {
namespace {

using Clock = std::chrono::steady_clock;

// Where the capture thread is on its way to its first frame.
enum class StartStep { opening_the_screen, creating_the_encoder, raising_its_priority, grabbing };

const char* doing(StartStep step) {
    switch (step) {
        case StartStep::opening_the_screen:
            return "opening the screen";
        case StartStep::creating_the_encoder:
            return "creating the encoder";
        case StartStep::raising_its_priority:
            return "asking for a raised priority";
        case StartStep::grabbing:
            return "grabbing the first frame and handing it to the encoder";
    }
    return "starting";
}

struct ThreadStart {
    std::promise<std::string> started;  // empty text: recording; else the start error
    Clock::time_point first_frame;      // set before a successful start is sent
    std::atomic<StartStep> step{StartStep::opening_the_screen};
    bool sent = false;
    void send(std::string error) {
        if (sent) return;
        sent = true;
        started.set_value(std::move(error));
    }
};

// Notes the hole in the picture before `resumes_us` (a kept frame's time, or the picture's end)
// when it is longer than the options allow.
void note_hole(SessionControl& control, const std::optional<std::chrono::microseconds>& longer_than,
               int64_t resumes_us, uint32_t frame_rate) {
    const int64_t last = control.last_frame_us.load();
    if (!longer_than || last < 0) return;
    const int64_t lost = resumes_us - last - frame_slot_us(1, frame_rate);
    if (lost <= longer_than->count()) return;
    control.newest_hole_lost_us.store(lost);
    control.newest_hole_resumes_us.store(resumes_us);
}

// The session's frame handler: the one its options make, else the program's own on `encoders`.
Result<std::shared_ptr<FrameHandler>> make_frame_handler(VideoEncoderFactory& encoders,
                                                         const CaptureSessionOptions& options,
                                                         const VideoEncoderSettings& settings) {
    if (options.make_handler) return options.make_handler(settings);
    auto handler = CaptureHandler::create(encoders, settings, options.encoder_behind);
    if (!handler) return handler.error();
    return std::shared_ptr<FrameHandler>(std::move(*handler));
}

// The capture thread: grabs the monitor at the frame rate and hands each frame to the handler
// until the stop flag is set or a frame fails. Returns the thread's error text, empty on success.
std::string run_capture_thread(ScreenSource& screens, VideoEncoderFactory& encoders,
                               CaptureSessionOptions options, CaptureFlags flags, FrameSize size,
                               std::shared_ptr<SessionControl> control,
                               std::shared_ptr<FrameHandler>* handler_out, ThreadStart& start) {
    auto grabber =
        screens.open_grabber(options.monitor.x, options.monitor.y, size.width, size.height);
    if (!grabber) return "Screen capture error: " + fmt_error(grabber.error());
    (*grabber)->enter_grabbing_thread();
    start.step.store(StartStep::creating_the_encoder);

    VideoEncoderSettings settings;
    settings.output = flags.output_path;
    settings.width = size.width;
    settings.height = size.height;
    settings.fps = flags.frame_rate;
    settings.prefer_h264 = flags.prefer_h264;
    settings.fragmented = flags.fragmented;
    settings.preset = options.preset;
    settings.allow_hardware = options.allow_hardware;
    auto handler = make_frame_handler(encoders, options, settings);
    if (!handler) return "New handler error: " + fmt_error(handler.error());
    *handler_out = *handler;
    start.step.store(StartStep::raising_its_priority);
    (*grabber)->raise_grabbing_thread_priority();
    start.step.store(StartStep::grabbing);

    const auto interval = std::chrono::nanoseconds(1'000'000'000LL / flags.frame_rate);
    // Sleeps until `due`; a stop wakes it at once.
    auto sleep_until = [&control](Clock::time_point due) {
        std::unique_lock lock(control->mutex);
        control->wake.wait_until(lock, due, [&] { return control->stop.load(); });
    };
    std::string error;
    Clock::time_point first;
    uint64_t index = 0;
    while (!control->stop.load()) {
        // The frame shows the screen as the request found it: its time is the request's, not
        // the reply's, which a busy machine delivers later; it is stamped on the slot nearest
        // to the request.
        auto now = Clock::now();
        // Converted straight from the grab's own memory: the frame is never copied in between.
        auto grabbed = (*grabber)->grab_view();
        auto answered = Clock::now();
        if (grabbed && (grabbed->pixels == nullptr || grabbed->width == 0 || grabbed->height == 0 ||
                        grabbed->stride < size_t(grabbed->width) * 4)) {
            grabbed = AppError::message("the screen grab delivered an empty frame");
        }
        // A grab that came late takes the slot nearest to it; the slots it passed stay empty.
        uint64_t slot = index == 0 ? 0 : frame_slot(now - first, interval, index);
        Clock::time_point slot_at = index == 0 ? now : first + interval * int64_t(slot);
        // A predecessor that has been taken over stops before this frame, which its successor
        // shows; a successor whose frame is older than the predecessor's last grabs again at once
        // (each try is a whole grab): a successor that waited would grab in step with the
        // predecessor and meet a newer predecessor frame each time. The picture may have been
        // taken as late as the grab returned, which a busy machine can make later than its slot
        // and later than a successor's first request: it counts as that new.
        if (grabbed && options.hand_over_to &&
            !options.hand_over_to->predecessor_keeps(std::max(slot_at, answered))) {
            break;
        }
        if (grabbed && index == 0 && options.take_over_from &&
            !options.take_over_from->successor_starts(now)) {
            continue;
        }
        if (index == 0) first = now;
        if (slot > index) control->frames_missed.fetch_add(slot - index);
        index = slot;
        int64_t time_us = frame_slot_us(slot, flags.frame_rate);
        Result<FrameTaken> sent = grabbed ? (*handler)->handle_capture_frame(*grabbed, time_us)
                                          : Result<FrameTaken>(grabbed.error());
        if (!sent) {
            error = "Frame handler error: " + fmt_error(sent.error());
            break;
        }
        if (*sent == FrameTaken::dropped) {
            // The first frame is time zero of the file: it is grabbed again at the next frame
            // slot until it is taken.
            if (index == 0) {
                sleep_until(now + interval);
                continue;
            }
            if (control->frames_dropped.fetch_add(1) == 0) {
                log_line("[capture] the encoder fell behind " + tenths_text(now - first) +
                         " s into the capture: the frames it has no room for are dropped");
            }
        } else {
            note_hole(*control, options.note_holes_longer_than, time_us, flags.frame_rate);
            control->frames_encoded.fetch_add(1);
            control->last_frame_us.store(time_us);
        }
        if (index == 0) {
            start.first_frame = first;
            start.send({});
        }
        // The next frame is due one interval after this one's slot; whole slots that passed while
        // this frame was being made are skipped and counted, never made up in a burst.
        ++index;
        auto due = first + interval * index;
        auto after = Clock::now();
        if (after > due) {
            // Less than a whole interval late: take the frame at once and catch up.
            uint64_t behind = uint64_t((after - due) / interval);
            index += behind;
            control->frames_missed.fetch_add(behind);
            due = first + interval * index;
        }
        sleep_until(due);
    }
    const bool stopped_by_its_owner = control->stop.load();
    control->stop.store(true);
    if (index > 0) {
        auto cut = options.hand_over_to ? options.hand_over_to->cut() : std::nullopt;
        int64_t last = control->last_frame_us.load();
        int64_t end = last + 1'000'000 / int64_t(flags.frame_rate);
        if (cut) end = std::chrono::duration_cast<std::chrono::microseconds>(*cut - first).count();
        control->end_us.store(std::max(end, last + 1));
        // A successor that took over long after the newest frame (the program stalled) leaves a
        // hole at the end of the picture.
        note_hole(*control, options.note_holes_longer_than, control->end_us.load(),
                  flags.frame_rate);
        (*handler)->end_picture_at(control->end_us.load());
    }
    if (auto closed = (*handler)->handle_capture_closed(); !closed) {
        if (error.empty()) error = "Frame handler error: " + fmt_error(closed.error());
    } else {
        control->file_complete.store(true);
    }
    if (index > 0 && !error.empty() && !stopped_by_its_owner && options.on_ended_early) {
        options.on_ended_early(error, captured_seconds(*control, flags.frame_rate).value_or(0));
    }
    return error;
}

}  // namespace

CaptureSessionHandle::~CaptureSessionHandle() {
    if (!thread.joinable()) return;
    if (control) control->request_stop();
    thread.join();
}

void SessionControl::request_stop() {
    {
        std::lock_guard lock(mutex);
        stop.store(true);
    }
    wake.notify_all();
}

void SessionControl::mark_ended() {
    {
        std::lock_guard lock(mutex);
        thread_ended.store(true);
    }
    wake.notify_all();
}

bool SessionControl::wait_ended(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex);
    return wake.wait_until(lock, until, [&] { return thread_ended.load(); });
}

FrameSize session_frame_size(const CaptureFlags& flags, const ScreenMonitor& monitor) {
    uint32_t width = std::min<uint32_t>(flags.width, uint32_t(std::max(monitor.width, 0)));
    uint32_t height = std::min<uint32_t>(flags.height, uint32_t(std::max(monitor.height, 0)));
    return {width & ~1u, height & ~1u};
}

Result<std::shared_ptr<CaptureHandler>> CaptureHandler::create(VideoEncoderFactory& encoders,
                                                               const VideoEncoderSettings& settings,
                                                               EncoderBehind behind) {
    auto encoder = encoders.create(settings);
    if (!encoder) return encoder.error();
    auto handler = std::make_shared<CaptureHandler>();
    // The encoder works on its own thread, so the capture thread keeps grabbing on time.
    handler->encoder_ = std::make_unique<ThreadedVideoEncoder>(std::move(*encoder), behind);
    return handler;
}

Result<FrameTaken> CaptureHandler::handle_capture_frame(const BgraView& picture, int64_t time_us) {
    std::lock_guard lock(mutex_);
    if (!encoder_) return FrameTaken::dropped;
    return encoder_->send_frame(picture, time_us);
}

void CaptureHandler::end_picture_at(int64_t end_us) {
    std::lock_guard lock(mutex_);
    if (encoder_) encoder_->end_picture_at(end_us);
}

Status CaptureHandler::handle_capture_closed() {
    std::unique_ptr<ThreadedVideoEncoder> encoder;
    {
        std::lock_guard lock(mutex_);
        encoder = std::move(encoder_);
    }
    if (!encoder) return {};
    return encoder->finish();
}

Result<CaptureSessionHandle> start_capture_session(ScreenSource& screens,
                                                   VideoEncoderFactory& encoders,
                                                   const CaptureSessionOptions& options,
                                                   const CaptureFlags& flags) {
    if (flags.frame_rate == 0 || flags.frame_rate > 1000) {
        return AppError::message("invalid frame rate " + std::to_string(flags.frame_rate));
    }
    FrameSize size = session_frame_size(flags, options.monitor);
    if (size.width < 2 || size.height < 2) {
        return AppError::message("the screen is too small to record (" +
                                 std::to_string(size.width) + "x" + std::to_string(size.height) +
                                 ")");
    }
    auto control = std::make_shared<SessionControl>();
    auto thread_error = std::make_shared<std::string>();
    auto handler_slot = std::make_shared<std::shared_ptr<FrameHandler>>();
    auto start = std::make_shared<ThreadStart>();
    auto started = start->started.get_future();

    std::thread thread(
        [&screens, &encoders, options, flags, size, control, thread_error, handler_slot, start] {
            std::string error = run_capture_thread(screens, encoders, options, flags, size, control,
                                                   handler_slot.get(), *start);
            *thread_error = error;
            start->send(error.empty() ? "the capture ended before its first frame" : error);
            control->mark_ended();
        });

    CaptureSessionHandle handle;
    handle.control = control;
    handle.thread = std::move(thread);
    handle.thread_error = thread_error;
    handle.frame_size = size;

    // A first frame that is late is waited for up to the limit: a busy machine takes long to make
    // the encoder and grab, and a capture started anew would only take as long again.
    const auto began = Clock::now();
    const auto limit = began + options.first_frame_timeout;
    while (started.wait_until(std::min(limit, Clock::now() + options.first_frame_report_every)) !=
           std::future_status::ready) {
        if (Clock::now() >= limit) {
            StartStep step = start->step.load();
            control->request_stop();
            handle.thread.join();
            return AppError::message("the screen capture delivered no frame within " +
                                     std::to_string(options.first_frame_timeout.count()) +
                                     " ms (it was still " + doing(step) + ")");
        }
        log_line("[capture] no first frame " + tenths_text(Clock::now() - began) +
                 " s after the start: the capture is still " + doing(start->step.load()) +
                 "; waiting up to " + tenths_text(options.first_frame_timeout) + " s");
    }
    std::string error = started.get();
    if (!error.empty()) {
        control->request_stop();
        handle.thread.join();
        return AppError::message(error);
    }
    handle.handler = *handler_slot;
    handle.first_frame_at = start->first_frame;
    return handle;
}

Status stop_capture_session(CaptureSessionHandle handle) {
    if (handle.control) handle.control->request_stop();
    if (!handle.thread.joinable()) {
        return AppError::message("Thread handle is taken out of the struct");
    }
    handle.thread.join();
    if (handle.thread_error && !handle.thread_error->empty()) {
        return AppError::message("Screen capture error: " + *handle.thread_error);
    }
    return {};
}

bool FrameHandover::predecessor_keeps(Clock::time_point at) {
    std::lock_guard lock(mutex_);
    if (cut_ && at >= *cut_) return false;
    if (!last_kept_ || at > *last_kept_) last_kept_ = at;
    return true;
}

bool FrameHandover::successor_starts(Clock::time_point at) {
    std::lock_guard lock(mutex_);
    if (cut_) return true;
    if (last_kept_ && at <= *last_kept_) return false;
    cut_ = at;
    return true;
}

std::optional<FrameHandover::Clock::time_point> FrameHandover::cut() const {
    std::lock_guard lock(mutex_);
    return cut_;
}

uint64_t frame_slot(Clock::duration since_first, Clock::duration interval, uint64_t earliest) {
    if (interval <= Clock::duration::zero() || since_first <= Clock::duration::zero()) {
        return earliest;
    }
    auto nearest = uint64_t((since_first + interval / 2) / interval);
    return std::max(nearest, earliest);
}

int64_t frame_slot_us(uint64_t slot, uint32_t frame_rate) {
    if (frame_rate == 0) return 0;
    return int64_t(std::llround(double(slot) * 1e6 / double(frame_rate)));
}

std::optional<PictureHole> newest_hole(const SessionControl& control) {
    const int64_t resumes = control.newest_hole_resumes_us.load();
    if (resumes < 0) return std::nullopt;
    return PictureHole{resumes, control.newest_hole_lost_us.load()};
}

std::optional<double> captured_seconds(const SessionControl& control, uint32_t frame_rate) {
    if (int64_t end = control.end_us.load(); end > 0) return double(end) / 1e6;
    int64_t last = control.last_frame_us.load();
    if (last < 0 || frame_rate == 0) return std::nullopt;
    return double(last) / 1e6 + 1.0 / double(frame_rate);
}

}  // namespace zorvo

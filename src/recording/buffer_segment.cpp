#include "recording/buffer_segment.h"

#include <string>
#include <system_error>

#include "app/app_handle.h"
#include "capture/capture_services.h"
#include "core/log.h"
#include "recording/segment_store.h"

namespace zorvo {

bool RunContext::current() const {
    const BufferEngine& e = app.state.buffer;
    return e.running->load() && e.run->load() == run;
}

void raise_run_thread(RunContext& ctx) {
    if (ctx.app.capture.priorities == nullptr) return;
    if (Status raised = ctx.app.capture.priorities->raise_calling_thread_and_its_children();
        !raised) {
        log_line("[buffer] a buffer thread runs at the program's priority: " +
                 fmt_error(raised.error()));
    }
}

Result<BufferSegment> start_segment(RunContext& ctx, const BufferSegment* previous) {
    auto monitors = ctx.app.capture.screens.monitors();
    if (!monitors) return monitors.error();
    const ScreenMonitor* primary = nullptr;
    for (const auto& m : *monitors) {
        if (m.x <= 0 && m.y <= 0 && m.x + m.width > 0 && m.y + m.height > 0) primary = &m;
    }
    if (primary == nullptr) return AppError::message("Failed to find the specified monitor.");
    if (primary->width < 2 || primary->height < 2) {
        return AppError::message("Failed to get the monitor's display settings.");
    }

    BufferSegment seg;
    seg.number = ctx.app.state.buffer.segment_counter->fetch_add(1);
    seg.path = ctx.options.folder / ("seg-" + std::to_string(seg.number) + ".mp4");
    CaptureSessionOptions options;
    options.monitor = *primary;
    options.preset = ctx.options.timings.preset;
    options.hand_over_to = seg.handover;
    if (previous != nullptr) options.take_over_from = previous->handover;
    // A hole that parts the footage is noted where it lies, so that no clip joins across it.
    options.note_holes_longer_than = kLongestJoinedHole;
    // Odd sizes are refused by 4:2:0 encoders: the session rounds down to even.
    CaptureFlags flags{seg.path, uint32_t(primary->width), uint32_t(primary->height),
                       kSegmentFrameRate, ctx.options.prefer_h264};
    auto capture =
        start_capture_session(ctx.app.capture.screens, ctx.app.capture.encoders, options, flags);
    if (!capture) {
        // The encoder may have made the file before it failed: a full disk fails its header.
        std::error_code ec;
        std::filesystem::remove(seg.path, ec);
        return capture.error();
    }
    seg.capture.emplace(std::move(*capture));
    seg.video_started = seg.capture->first_frame_at;
    return seg;
}

void end_segment(BufferSegment& seg) {
    if (seg.capture && seg.capture->control) seg.capture->control->request_stop();
}

}  // namespace zorvo

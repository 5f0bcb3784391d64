/*
 * Tests of AppState: a fresh state holds no buffer, session or recording, and the recording flag
 * can be read while another thread holds the recording lock.
 */
#include "app/app_state.h"

#include <gtest/gtest.h>

#include <future>

namespace zorvo {
namespace {

TEST(AppState, StartsEmpty) {
    AppState state;
    EXPECT_FALSE(state.buffer_running());
    EXPECT_EQ(state.buffer.segment_counter->load(), 0u);
    EXPECT_EQ(state.buffer.clip_length->load(), 0u);
    EXPECT_TRUE(state.buffer.segments->with([](auto& list) { return list.empty(); }));
    EXPECT_FALSE(state.buffer.folder.with([](auto& folder) { return folder.has_value(); }));
    state.session.with([](SessionGroup& group) {
        EXPECT_EQ(group.session, nullptr);
        EXPECT_EQ(group.account, nullptr);
        EXPECT_TRUE(group.gallery.empty());
        EXPECT_FALSE(group.gallery_time.has_value());
        EXPECT_FALSE(group.region.record_mode);
    });
    EXPECT_FALSE(state.recording_active());
}

TEST(AppState, ActiveFlagReadsWithoutWaitingForTheRecordingMutex) {
    AppState state;
    std::promise<void> locked, release;
    // This thread takes recording's lock, sets the flag through the slot, and then blocks until
    // release is set.
    std::thread finishing([&] {
        state.recording.with([&](RecordingSlot& slot) {
            state.set_recording_active(slot, true);
            locked.set_value();
            release.get_future().wait();  // a long step under the lock
        });
    });
    locked.get_future().wait();
    // A tray or HUD refresh on another thread sees the flag at once.
    EXPECT_TRUE(state.recording_active());
    release.set_value();
    finishing.join();
    // After release, the slot's own active field agrees with the flag set through
    // set_recording_active.
    EXPECT_TRUE(state.recording.with([](RecordingSlot& slot) { return slot.active; }));
}

}  // namespace
}  // namespace zorvo

#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "app/settings.h"
#include "core/result.h"

namespace zorvo {

struct AppHandle;

// What start-up and the tray ask of the subsystems beyond the shell: the upload client (saved key
// to session), the media layer (codec choice), Discord presence, the replay buffer and the tray's
// capture actions. The defaults are the program without those subsystems: nothing to restore,
// no presence, no buffer.
class StartupHooks {
  public:
    virtual ~StartupHooks() = default;
    // Starts reading the saved API key off the main thread; when there is one, its session is
    // installed.
    virtual void restore_api_session(AppHandle&) {}
    // Applies the `codec` setting to the re-encoding choice.
    virtual void apply_codec_setting(AppHandle&, const Settings&) {}
    // Starts Discord presence (called only while it is enabled).
    virtual void start_presence(AppHandle&) {}
    // Starts the replay buffer in folder with the settings' clip length, codec and audio choices.
    virtual Status start_buffer(AppHandle&, const std::filesystem::path&, const Settings&) {
        return AppError::message("the replay buffer is not available in this build");
    }
    // Starts finishing, off the main thread, the captures an earlier run left unfinished whose
    // names were made before `named_before` (a reading of the capture names' time source), and
    // tells the user what became of them.
    virtual void recover_unfinished_captures(AppHandle&, int64_t /*named_before*/) {}
    // Runs the tray's capture action ("stop", "record", "save_clip", "screenshot") as a task; its
    // failures reach the pages as events.
    virtual void run_tray_action(AppHandle& app, std::string_view action) = 0;
};

}  // namespace zorvo

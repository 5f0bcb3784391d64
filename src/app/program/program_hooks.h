#pragma once

#include "app/startup_hooks.h"

namespace zorvo {

// Start-up and tray hooks of the whole program: the saved sign-in, the codec choice, Discord
// presence, the replay buffer, the recovery of unfinished captures and the tray's capture actions
// come from their subsystems.
class ProgramStartupHooks final : public StartupHooks {
  public:
    void restore_api_session(AppHandle& app) override;
    void apply_codec_setting(AppHandle& app, const Settings& settings) override;
    void start_presence(AppHandle& app) override;
    Status start_buffer(AppHandle& app, const std::filesystem::path& folder,
                        const Settings& settings) override;
    void recover_unfinished_captures(AppHandle& app, int64_t named_before) override;
    void run_tray_action(AppHandle& app, std::string_view action) override;
};

}  // namespace zorvo

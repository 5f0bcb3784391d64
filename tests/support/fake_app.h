#pragma once

#include "app/app_handle.h"
#include "capture/capture_services.h"
#include "discord/discord_rpc.h"
#include "support/capture_fakes.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace zorvo::testing {

// An application handle made of fakes, with its folders in a fresh temp folder:
// <tmp>/Videos, <tmp>/home, <tmp>/config, <tmp>/data. The four windows exist.
class FakeApp {
  public:
    // A test may put its own runtime or upload service in place of the fakes.
    explicit FakeApp(TaskRuntime* runtime = nullptr, UploadService* upload_service = nullptr)
        : runtime_(runtime != nullptr ? *runtime : inline_runtime),
          uploads_(upload_service != nullptr ? *upload_service : uploads) {
        folders.videos_folder = temp / "Videos";
        folders.profile_folder = temp / "home";
        folders.roaming_folder = temp / "config";
        folders.local_folder = temp / "data";
        hooks.buffer_running = state.buffer.running;
        for (auto label : {kMainWindow, kRegionOverlayWindow, kHudWindow, kCapturePreviewWindow}) {
            windows.windows.try_emplace(std::string(label), &main_thread);
        }
    }

    AppHandle& handle() { return handle_; }
    // The same handle with other capture services (real screens, a file-writing encoder) and,
    // optionally, another runtime.
    AppHandle handle_with(CaptureServices& other_capture, TaskRuntime* other_runtime = nullptr) {
        AppHandle h{state,         other_runtime != nullptr ? *other_runtime : runtime_,
                    main_thread,   events,
                    windows,       folders,
                    clock,         capture_times,
                    job_times,     uploads_,
                    opener,        processes,
                    discord,       shell,
                    other_capture, updater,
                    page_media};
        h.tavix = handle_.tavix;
        return h;
    }
    FakeWindow& window(std::string_view label) { return windows.windows.find(label)->second; }

    TempDir temp;
    AppState state;
    InlineRuntime inline_runtime;
    FakeMainThread main_thread;
    FakeEventSink events;
    FakeWindowHost windows;
    FakeKnownFolders folders;
    FakeClock clock;
    UniqueTimeSource capture_times{clock, 100};
    UniqueTimeSource job_times{clock, 100};
    FakeUploadService uploads;
    FakeDesktopOpener opener;
    FakeProcessRunner processes;
    // Finds no Discord socket, so starting presence connects nowhere.
    DiscordRpc discord{fake_discord_config(), {}};
    HotkeyMap hotkeys;
    FakeGlobalShortcuts shortcuts;
    FakeTray tray;
    FakeLifecycle lifecycle;
    FakeAutostart autostart;
    FakeStartupHooks hooks;
    ShellServices shell{hotkeys, shortcuts, tray, lifecycle, autostart, hooks};
    FakeScreenSource screens;
    FakeVideoEncoderFactory encoders;
    FakeAudioDevices audio;
    CaptureServices capture{screens, encoders, audio};
    FakeUpdaterService updater;
    FakePageMedia page_media;

  private:
    TaskRuntime& runtime_;
    UploadService& uploads_;
    AppHandle handle_{state,   runtime_,      main_thread, events,   windows,   folders,
                      clock,   capture_times, job_times,   uploads_, opener,    processes,
                      discord, shell,         capture,     updater,  page_media};
};

}  // namespace zorvo::testing

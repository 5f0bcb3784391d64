#pragma once

#include "app/app_handle.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace zorvo::testing {

// An application handle made of fakes, with its folders in a fresh temp folder:
// <tmp>/Videos, <tmp>/home, <tmp>/config, <tmp>/data. The four windows exist.
class FakeApp {
  public:
    explicit FakeApp(TaskRuntime* runtime = nullptr)
        : runtime_(runtime != nullptr ? *runtime : inline_runtime) {
        folders.videos_folder = temp / "Videos";
        folders.profile_folder = temp / "home";
        folders.roaming_folder = temp / "config";
        folders.local_folder = temp / "data";
        for (auto label : {kMainWindow, kRegionOverlayWindow, kHudWindow, kCapturePreviewWindow}) {
            windows.windows.emplace(std::string(label), FakeWindow{});
        }
    }

    AppHandle& handle() { return handle_; }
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
    FakeUpdaterService updater;

  private:
    TaskRuntime& runtime_;
    AppHandle handle_{state,         runtime_,  main_thread, events, windows,   folders, clock,
                      capture_times, job_times, uploads,     opener, processes, updater};
};

}  // namespace zorvo::testing

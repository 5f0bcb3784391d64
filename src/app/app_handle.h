#pragma once

#include "app/app_state.h"
#include "core/clock.h"
#include "core/main_thread.h"
#include "core/task_runtime.h"
#include "platform/desktop_opener.h"
#include "platform/event_sink.h"
#include "platform/known_folders.h"
#include "platform/page_media.h"
#include "platform/windows.h"

namespace zorvo {

class UploadService;
class ProcessRunner;
struct TavixContext;
class DiscordRpc;
struct ShellServices;
struct CaptureServices;
class UpdaterService;

// The application handle every subsystem takes: the state and the services around it. Built once
// by the program's start-up, and from fakes by the tests.
struct AppHandle {
    AppState& state;
    TaskRuntime& runtime;
    MainThread& main_thread;
    EventSink& events;
    WindowHost& windows;
    KnownFolders& folders;
    WallClock& clock;
    // Issues capture-name times; never repeats.
    UniqueTimeSource& capture_times;
    // Issues job-id times; never repeats.
    UniqueTimeSource& job_times;
    UploadService& uploads;
    DesktopOpener& opener;
    // Starts ffmpeg and the desktop's helper programs.
    ProcessRunner& processes;
    // Discord presence; set_settings, app_setup and the capture engine start, stop and update it.
    DiscordRpc& discord;
    ShellServices& shell;
    CaptureServices& capture;
    // Checks for, installs and restarts into a newer release.
    UpdaterService& updater;
    // What the pages' player and image decoders show, for the clip editor's playable copies.
    const PageMedia& page_media;
    // The upload client's address, HTTP clients and key protection; set by start-up.
    TavixContext* tavix = nullptr;
};

}  // namespace zorvo

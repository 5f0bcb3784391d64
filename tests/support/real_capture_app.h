#pragma once

#include <string>

#include "app/app_handle.h"
#include "media/encoder_choice.h"
#include "platform/linux/av_video_encoder.h"
#include "platform/linux/posix_process_runner.h"
#include "platform/linux/pulse_audio_devices.h"
#include "platform/linux/x11_screen_source.h"
#include "support/fake_app.h"

namespace zorvo::testing {

// A FakeApp that captures for real: the screens of an X server, the libav encoder, the sound of a
// PulseAudio server and the real ffmpeg, which re-encodes in software so that every machine
// makes the same files. A test that uses it links zorvo_platform_linux_capture.
class RealCaptureApp {
  public:
    RealCaptureApp(const std::string& display, const std::string& sound_server)
        : screens(display), audio(sound_server) {
        set_force_software_encoder(true);
        app.processes.delegate = &runner;
    }
    RealCaptureApp(const RealCaptureApp&) = delete;
    RealCaptureApp& operator=(const RealCaptureApp&) = delete;

    FakeApp app;
    PosixProcessRunner runner;
    X11ScreenSource screens;
    AvVideoEncoderFactory encoders;
    PulseAudioDevices audio;
    CaptureServices capture{screens, encoders, audio};
    AppHandle handle = app.handle_with(capture);
};

}  // namespace zorvo::testing

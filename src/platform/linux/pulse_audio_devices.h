#pragma once

#include <string>

#include "platform/audio_source.h"

namespace zorvo {

// PulseAudio (or PipeWire's pulse server) recording streams: system sound from the default
// sink's monitor, the microphone from the default source. Samples come as 32-bit float stereo
// at 48 kHz (the server converts), in fragments of about 10 ms so a stop loses nothing.
class PulseAudioDevices final : public AudioDevices {
  public:
    // server: as for pa_simple_new; empty means the default server.
    explicit PulseAudioDevices(std::string server = {});
    Result<std::unique_ptr<AudioStream>> open(AudioSourceKind kind) override;

  private:
    std::string server_;
};

}  // namespace zorvo

#include "unit/recording/tone_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "unit/capture/system_servers.h"

namespace zorvo::testing {

// The longest stretch, in seconds, where a continuous tone is broken in the file's sound: quiet
// (no peak of half its level within 5 ms) or a step off its sine (a sample that the two before
// it do not predict). The first and last 50 ms are left out: the codec's own start and end.
double longest_tone_break(const std::string& file, double frequency) {
    std::string pcm = run_output("ffmpeg -v error -i '" + file +
                                 "' -map 0:a:0 -ac 1 -ar 48000 -f s16le - 2>/dev/null");
    std::vector<int16_t> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    const size_t margin = 48000 / 20;
    if (samples.size() < 3 * margin) return 1e9;
    int level = 0;
    for (size_t i = margin; i + margin < samples.size(); ++i) {
        level = std::max(level, std::abs(int(samples[i])));
    }
    const double predictor = 2 * std::cos(2 * M_PI * frequency / 48000);
    const size_t window = 48000 / 200;  // 5 ms
    size_t longest = 0;
    size_t broken_since = 0;
    bool broken = false;
    size_t last_peak = margin;
    for (size_t i = margin; i + margin < samples.size(); ++i) {
        if (std::abs(int(samples[i])) > level / 2) last_peak = i;
        double predicted = predictor * samples[i - 1] - samples[i - 2];
        bool off_sine = std::abs(samples[i] - predicted) > 0.25 * level;
        bool quiet = i - last_peak > window;
        if (off_sine || quiet) {
            if (!broken) broken_since = quiet ? last_peak : i;
            broken = true;
            longest = std::max(longest, i - broken_since + 1);
        } else {
            broken = false;
        }
    }
    return double(longest) / 48000;
}

LoudestClick loudest_click(const std::string& file) {
    // Four high-pass stages: a tone at half the band's edge is left 49 dB lower, one at a
    // quarter 96 dB.
    std::string pcm = run_output("ffmpeg -v error -i '" + file +
                                 "' -map 0:a:0 -ac 1 -ar 48000 -af "
                                 "highpass=f=2000,highpass=f=2000,highpass=f=2000,highpass=f=2000"
                                 " -f f32le - 2>/dev/null");
    std::vector<float> samples(pcm.size() / sizeof(float));
    std::memcpy(samples.data(), pcm.data(), samples.size() * sizeof(float));
    const size_t margin = 48000 / 10;
    LoudestClick loudest;
    float peak = 0;
    for (size_t i = margin; i + margin < samples.size(); ++i) {
        if (std::abs(samples[i]) > peak) {
            peak = std::abs(samples[i]);
            loudest.at_sec = double(i) / 48000;
        }
    }
    if (peak > 0) loudest.dbfs = 20 * std::log10(double(peak));
    return loudest;
}

}  // namespace zorvo::testing

/*
 * Pins the range clamps for clip length and frame rate, and the exact text matches that select
 * disk storage and the software codec.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

namespace zorvo {
namespace {

TEST(EffectiveValues, ClipLengthAndFpsStayInTheirRanges) {
    const std::vector<std::pair<uint32_t, uint32_t>> clip = {
        {0, 5}, {3, 5}, {5, 5}, {30, 30}, {3600, 3600}, {3601, 3600}, {4294967295u, 3600}};
    for (auto [in, out] : clip) EXPECT_EQ(effective_clip_length_sec(in), out) << in;
    const std::vector<std::pair<uint32_t, uint32_t>> fps = {
        {0, 60}, {1, 1}, {30, 30}, {240, 240}, {241, 240}, {4294967295u, 240}};
    for (auto [in, out] : fps) EXPECT_EQ(effective_fps(in), out) << in;
}

TEST(SettingsTexts, OnlyExactTextsSelectDiskAndSoftware) {
    Settings s;
    // A trailing space or capital letter is enough to fall back to not-disk.
    for (auto [storage, disk] : std::vector<std::pair<std::string, bool>>{
             {"disk", true}, {"Disk", false}, {"disk ", false}, {"", false}, {"cloud", false}}) {
        s.storage = storage;
        EXPECT_EQ(stores_on_disk(s), disk) << storage;
    }
    for (auto [codec, software] : std::vector<std::pair<std::string, bool>>{
             {"software", true}, {"Software", false}, {"auto", false}}) {
        s.codec = codec;
        EXPECT_EQ(forces_software_codec(s), software) << codec;
    }
}

}  // namespace
}  // namespace zorvo

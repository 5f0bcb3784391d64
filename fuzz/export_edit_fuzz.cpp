// The clip editor's export description read from any JSON, and the ffmpeg arguments built from
// it: ffmpeg, reading the filter graph by its own rules, sees only our filters, and each text of
// the user comes back whole as the one value of its drawtext option.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "ffmpeg_graph.h"
#include "fuzz_check.h"
#include "media/edit_render.h"
#include "media/edit_spec.h"

namespace {

using zorvo::fuzz::GraphFilter;

std::string without_nul(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

// A lone value in a drawtext filter comes back as it was given (NUL bytes cannot pass an
// argument list and are dropped).
void check_quoting(const std::string& value) {
    std::string graph = "drawtext=text=" + zorvo::filter_value(value) + ":expansion=none";
    auto filters = zorvo::fuzz::parse_graph(graph);
    FUZZ_CHECK(filters && filters->size() == 1);
    const GraphFilter& filter = filters->front();
    FUZZ_CHECK(filter.name == "drawtext");
    FUZZ_CHECK(filter.options.size() == 2);
    FUZZ_CHECK(filter.options[0].first == "text");
    FUZZ_CHECK(filter.options[0].second == without_nul(value));
    FUZZ_CHECK(filter.options[1].first == "expansion" && filter.options[1].second == "none");
}

void check_graph(const std::string& graph, const zorvo::EditSpec& spec) {
    static const std::set<std::string> known = {
        "transpose",  "hflip",  "vflip",    "crop",   "drawbox", "drawtext",
        "setpts",     "scale",  "pad",      "fps",    "split",   "palettegen",
        "paletteuse", "format", "hwupload", "atempo", "volume"};
    static const std::set<std::string> drawtext_keys = {
        "text", "expansion", "x", "y", "fontsize", "fontcolor", "font", "borderw", "bordercolor"};
    auto filters = zorvo::fuzz::parse_graph(graph);
    FUZZ_CHECK(filters.has_value());
    size_t texts = 0;
    for (const GraphFilter& filter : *filters) {
        FUZZ_CHECK(known.count(filter.name) == 1);
        if (filter.name != "drawtext") continue;
        FUZZ_CHECK(texts < spec.text.size());
        std::string words = spec.text[texts].text;
        std::replace(words.begin(), words.end(), '\n', ' ');
        FUZZ_CHECK(filter.options.size() == drawtext_keys.size());
        FUZZ_CHECK(filter.options[0].first == "text");
        FUZZ_CHECK(filter.options[0].second == without_nul(words));
        FUZZ_CHECK(filter.options[1].first == "expansion" && filter.options[1].second == "none");
        for (const auto& [key, value] : filter.options) FUZZ_CHECK(drawtext_keys.count(key) == 1);
        ++texts;
    }
    FUZZ_CHECK(texts == spec.text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    auto encoder = static_cast<zorvo::FfmpegEncoder>(input.ConsumeIntegralInRange<int>(0, 4));
    std::string text = input.ConsumeRemainingBytesAsString();
    check_quoting(text);

    auto parsed = zorvo::parse_json(text);
    if (!parsed) return 0;
    auto spec = zorvo::read_edit_spec(parsed->value);
    if (!spec) return 0;
    // As stored: the graph checks below know the edits' filters, not a photo's turning.
    constexpr int kAsStored = 1;
    auto args = zorvo::render_args(*spec, "/in.mp4", "/out.tmp", encoder, kAsStored);
    for (size_t i = 0; i < args.size(); ++i) {
        FUZZ_CHECK(args[i].find('\0') == std::string::npos);
        if (i > 0 && args[i - 1] == "-vf") check_graph(args[i], *spec);
        if (i > 0 && args[i - 1] == "-af") check_graph(args[i], zorvo::EditSpec{});
    }
    FUZZ_CHECK(std::find(args.begin(), args.end(), "/in.mp4") != args.end());
    FUZZ_CHECK(args.back() == "/out.tmp");
    return 0;
}

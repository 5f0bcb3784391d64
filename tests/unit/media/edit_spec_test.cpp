/*
 * Tests read_edit_spec on parsed JSON. Start and end alone fill every other field with its
 * default. Missing fields, wrong types, out-of-range numbers, and colour or font strings carrying
 * extra filter options are refused with exact messages. Nulls for optional fields, unknown keys,
 * and array forms of the spec and its members are accepted.
 */
#include "media/edit_spec.h"

#include <gtest/gtest.h>

namespace zorvo {
namespace {

Result<EditSpec> read(const char* text) {
    return read_edit_spec(Json::parse(text));
}

// Turns acceptance into the word "accepted", so a case the reader wrongly accepts fails as a
// readable mismatch instead of calling error() on a success.
std::string refusal(const char* text) {
    auto spec = read(text);
    return spec.ok() ? "accepted" : spec.error().text();
}

// Defaults: no turn, speed and volume 1, format "mp4", quality 23, and every optional edit absent
// or empty.
TEST(EditSpecReader, StartAndEndAloneAreAWholeSpecification) {
    auto spec = read(R"({"start": 0, "end": 5})");
    ASSERT_TRUE(spec.ok());
    EXPECT_EQ(spec->end, 5.0);
    EXPECT_FALSE(spec->crop);
    EXPECT_EQ(spec->rotate, 0);
    EXPECT_EQ(spec->speed, 1.0);
    EXPECT_EQ(spec->volume, 1.0);
    EXPECT_FALSE(spec->mute || spec->flip_h || spec->flip_v || spec->is_image);
    EXPECT_TRUE(spec->text.empty() && spec->rectangles.empty());
    EXPECT_FALSE(spec->scale_height || spec->aspect);
    EXPECT_EQ(spec->format, "mp4");
    EXPECT_EQ(spec->crf, 23u);
}

// A null where a sequence is required is refused, though the next test accepts null for optional
// fields. A float such as 720.0 is refused where an unsigned integer is required. Colours must be
// "#" and six hex digits, and fonts must come from a fixed list, so strings that would add ffmpeg
// options are refused with the offending text quoted. A top-level array too short for the struct
// is refused by length.
TEST(EditSpecReader, RefusesWhatTheEditorCannotMean) {
    struct Case {
        const char* json;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"start": 0})", "missing field `end`"},
             {R"({"crf": 20})", "missing field `start`"},
             {R"({"start": 0, "end": 1, "text": null})",
              "invalid type for `text`: null, expected a sequence"},
             {R"({"start": 0, "end": 1, "scaleHeight": 720.0})",
              "invalid type for `scaleHeight`: a number, expected an unsigned 32-bit integer"},
             {R"({"start": 0, "end": 1, "crf": -1})",
              "invalid value for `crf`: -1 is out of range for an unsigned 32-bit integer"},
             {R"({"start": 0, "end": 1, "text": [{"text": "a", "x": 0, "y": 0, "size": 48.5,
                 "color": "#fff000"}]})",
              "invalid type for `size`: a number, expected an unsigned 32-bit integer"},
             {R"({"start": 0, "end": 1, "rectangles": [{"y": 0}]})", "missing field `x`"},
             {R"({"start": 0, "end": 1, "text": [{"text": "a", "x": 0, "y": 0, "size": 4,
                 "color": "red:textfile=/etc/passwd"}]})",
              "invalid colour `red:textfile=/etc/passwd` for `color`: expected \"#\" and six "
              "hexadecimal digits"},
             {R"({"start": 0, "end": 1, "text": [{"text": "a", "x": 0, "y": 0, "size": 4,
                 "color": "#ffffff", "font": "Arial:fontfile=/etc/shadow"}]})",
              "unsupported font `Arial:fontfile=/etc/shadow` for `font`: expected one of Arial, "
              "Impact, Times New Roman, Courier New, Verdana, Comic Sans MS"},
             {R"([0])", "invalid length 1, expected struct EditSpec with more elements"},
         }) {
        EXPECT_EQ(refusal(c.json), c.message) << c.json;
    }
}

// The format is kept as written ("GIF"), a text entry without a font gets Arial, and a rectangle
// given as an array is read in field order: x, y, width, height, color, opacity.
TEST(EditSpecReader, AcceptsNullsUnknownKeysArraysAndDefaults) {
    auto spec = read(R"({"start": 1.5, "end": 3, "crop": null, "aspect": null, "scaleHeight": null,
        "rotate": -90, "whatever": {"deep": [1]}, "format": "GIF",
        "text": [{"text": "hi", "x": 1, "y": 2, "size": 24, "color": "##00ff00", "extra": 1}],
        "rectangles": [[1, 2, 3, 4, "#ABCDEF", 0.5]]})");
    ASSERT_TRUE(spec.ok()) << spec.error().text();
    EXPECT_EQ(spec->start, 1.5);
    EXPECT_EQ(spec->rotate, -90);
    EXPECT_EQ(spec->format, "GIF");
    EXPECT_EQ(spec->text.at(0).font, "Arial");
    EXPECT_EQ(spec->rectangles.at(0).color, "#ABCDEF");
    EXPECT_EQ(spec->rectangles.at(0).opacity, 0.5);

    // A whole spec as an array is read in order: start, end, then crop.
    auto array = read(R"([0, 5, {"x": 1, "y": 2, "width": 3, "height": 4}])");
    ASSERT_TRUE(array.ok());
    EXPECT_EQ(array->crop->width, 3.0);
}

}  // namespace
}  // namespace zorvo

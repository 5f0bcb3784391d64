/*
 * Checks the settings JSON writer and reader against fixed texts. The writer must give byte-exact
 * pretty and compact forms for a default Settings and must escape text values. The reader must
 * turn written text back into an equal record, accept a set of tolerated variants, and refuse
 * malformed or out-of-range input. stored() and stored_record() describe the same non-default
 * record as text and as a struct, and replace() edits that text so each case differs from a
 * known-good file in one place.
 */
#include "app/settings_json.h"

#include <gtest/gtest.h>

namespace zorvo {
namespace {

// Two-space indentation, one key per line and this key order are what the writer must produce for
// a default-constructed Settings.
const char* kGoldenPretty = R"({
  "hotkeys": {
    "screenshot": "F7",
    "saveClip": "F8",
    "record": "F9",
    "regionScreenshot": "F6",
    "recordArea": "F10"
  },
  "clipLengthSec": 30,
  "fps": 60,
  "resolution": "1080p",
  "privacy": "unlisted",
  "autostart": false,
  "reviewBeforeUpload": false,
  "storage": "disk",
  "bufferEnabled": false,
  "discordRpcEnabled": true,
  "preferH264": true,
  "codec": "auto",
  "recordSystemAudio": true,
  "recordMicrophone": false,
  "copyAfterCapture": true
})";

const char* kGoldenCompact =
    R"({"hotkeys":{"screenshot":"F7","saveClip":"F8","record":"F9","regionScreenshot":"F6",)"
    R"("recordArea":"F10"},"clipLengthSec":30,"fps":60,"resolution":"1080p","privacy":"unlisted",)"
    R"("autostart":false,"reviewBeforeUpload":false,"storage":"disk","bufferEnabled":false,)"
    R"("discordRpcEnabled":true,"preferH264":true,"codec":"auto","recordSystemAudio":true,)"
    R"("recordMicrophone":false,"copyAfterCapture":true})";

// A stored file with every value different from the defaults, written with `extra` spliced in
// before the closing brace and `replace` applied to the body.
std::string stored(const std::string& body_edit = "") {
    // Every value here matches stored_record(), so the unedited text must read back equal to it.
    // The object is left open: body_edit is appended after the last member and only then is the
    // brace added.
    std::string text =
        R"({"hotkeys":{"screenshot":"Control+S","saveClip":"F2","record":"F3",)"
        R"("regionScreenshot":"F4","recordArea":"F5"},"clipLengthSec":45,"fps":30,)"
        R"("resolution":"720p","privacy":"public","autostart":true,)"
        R"("reviewBeforeUpload":true,"storage":"cloud","bufferEnabled":true,)"
        R"("discordRpcEnabled":false,"preferH264":false,"codec":"software",)"
        R"("recordSystemAudio":false,"recordMicrophone":true,"copyAfterCapture":false)";
    return text + body_edit + "}";
}

// The brace list for hotkeys follows the struct's field order, which must line up with screenshot,
// saveClip, record, regionScreenshot, recordArea in stored() for the two to compare equal.
Settings stored_record() {
    Settings s;
    s.hotkeys = {"Control+S", "F2", "F3", "F4", "F5"};
    s.clip_length_sec = 45;
    s.fps = 30;
    s.resolution = "720p";
    s.privacy = "public";
    s.autostart = true;
    s.review_before_upload = true;
    s.storage = "cloud";
    s.buffer_enabled = true;
    s.discord_rpc_enabled = false;
    s.prefer_h264 = false;
    s.codec = "software";
    s.record_system_audio = false;
    s.record_microphone = true;
    s.copy_after_capture = false;
    return s;
}

// Only the first occurrence of from is replaced, and a pattern that is not found is reported as a
// failure naming it.
std::string replace(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST(SettingsWriter, PrettyAndCompactFormsAreByteExact) {
    EXPECT_EQ(settings_to_pretty_text(Settings{}), kGoldenPretty);
    EXPECT_EQ(settings_to_compact_text(Settings{}), kGoldenCompact);
}

TEST(SettingsWriter, EscapesControlCharactersAndKeepsNonAsciiRaw) {
    Settings s;
    // Covers quote and backslash, every short escape, control bytes 0x01 and 0x1f that have no
    // short form, and '/' and 0x7f, followed by multi-byte UTF-8.
    s.privacy = std::string("a\"b\\c\b\t\n\f\r\x01\x1f/\x7f") + "é😀";
    std::string text = settings_to_compact_text(s);
    EXPECT_NE(text.find(R"("privacy":"a\"b\\c\b\t\n\f\r\u0001\u001f/)"
                        "\x7f"
                        "é😀\""),
              std::string::npos)
        << text;
}

TEST(SettingsReader, WrittenRecordReadsBackTheSame) {
    Settings s = stored_record();
    // A tab, quotes and a non-ASCII letter check that escaping and unescaping undo each other
    // through the pretty form.
    s.privacy = "tab\there \"quoted\" é";
    auto back = settings_from_text(settings_to_pretty_text(s));
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(*back, s);
}

struct AcceptedCase {
    const char* name;
    std::string text;
    Settings expected;
};

TEST(SettingsReader, AcceptedTexts) {
    // no_copy and no_area hold the defaults the reader fills in when a key is absent:
    // copyAfterCapture becomes true and recordArea becomes "F10".
    Settings no_copy = stored_record();
    no_copy.copy_after_capture = true;
    Settings no_area = stored_record();
    no_area.hotkeys.record_area = "F10";
    Settings odd_texts = stored_record();
    // Texts are kept byte for byte, even empty or differently cased ones, so the reader does not
    // check them against known values.
    odd_texts.storage = "Disk";
    odd_texts.codec = "Software";
    odd_texts.resolution = "";
    odd_texts.privacy = "";
    Settings limits = stored_record();
    // The accepted range is all of uint32_t, 0 through 4294967295; 4294967296 is refused in
    // RefusedTexts.
    limits.clip_length_sec = 0;
    limits.fps = 4294967295u;

    // Positional form: values in the same order as the object keys, with hotkeys still an object.
    const std::string array15 =
        R"([{"screenshot":"Control+S","saveClip":"F2","record":"F3","regionScreenshot":"F4",)"
        R"("recordArea":"F5"},45,30,"720p","public",true,true,"cloud",true,false,false,)"
        R"("software",false,true,false])";
    // The 14-element form drops copyAfterCapture and its 4-element hotkeys array drops recordArea,
    // so both defaults apply.
    const std::string array14_hotkeys4 =
        R"([["Control+S","F2","F3","F4"],45,30,"720p","public",true,true,"cloud",true,false,)"
        R"(false,"software",false,true])";
    Settings array14 = no_copy;
    array14.hotkeys.record_area = "F10";

    const std::vector<AcceptedCase> cases = {
        {"object form", stored(), stored_record()},
        {"leading and trailing whitespace", " \t\r\n" + stored() + " \n\t\r ", stored_record()},
        {"no copyAfterCapture", replace(stored(), R"(,"copyAfterCapture":false)", ""), no_copy},
        {"no recordArea", replace(stored(), R"(,"recordArea":"F5")", ""), no_area},
        {"unknown keys skipped, any value",
         replace(stored(), "{\"hotkeys\"",
                 R"({"zzz":{"deep":[1,2,{"x":null}]},"ClipLengthSec":"x","hotkeys")"),
         stored_record()},
        {"unknown key in hotkeys", replace(stored(), R"("saveClip")", R"("other":1,"saveClip")"),
         stored_record()},
        {"case-different texts kept as stored",
         replace(replace(replace(replace(stored(), "\"cloud\"", "\"Disk\""), "\"software\"",
                                 "\"Software\""),
                         "\"720p\"", "\"\""),
                 "\"public\"", "\"\""),
         odd_texts},
        {"integer limits", replace(replace(stored(), ":45,", ":0,"), ":30,", ":4294967295,"),
         limits},
        {"array of 15", array15, stored_record()},
        {"array of 14 with hotkeys array of 4", array14_hotkeys4, array14},
    };
    // ASSERT stops at the first case that fails to read, so *read below is only reached on a
    // successful result.
    for (const auto& c : cases) {
        auto read = settings_from_text(c.text);
        ASSERT_TRUE(read.ok()) << c.name << ": " << read.error().text();
        EXPECT_EQ(*read, c.expected) << c.name;
    }
}

TEST(SettingsReader, RefusedTexts) {
    // Key matching is case-sensitive, so a misspelt key counts as missing. Numbers must be plain
    // non-negative integers, null is refused even for optional keys, arrays must hold 14 or 15
    // values, and 200 levels of nesting are refused even inside a skipped key.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"whitespace only", " \n\t"},
        {"byte-order mark", "\xEF\xBB\xBF" + stored()},
        {"invalid UTF-8 in a text", replace(stored(), "720p", "72\xC3\x28p")},
        {"invalid UTF-8 outside texts", stored() + "\xFF"},
        {"lone surrogate escape", replace(stored(), "720p", "\\ud800")},
        {"trailing junk", stored() + " x"},
        {"junk after a NUL", stored() + std::string("\0\xFF junk", 6)},
        {"second value", stored() + stored()},
        {"truncated", stored().substr(0, 60)},
        {"duplicate key", replace(stored(), R"("fps":30)", R"("fps":30,"fps":30)")},
        {"duplicate key in hotkeys",
         replace(stored(), R"("record":"F3")", R"("record":"F3","record":"F3")")},
        {"missing fps", replace(stored(), R"("fps":30,)", "")},
        {"missing regionScreenshot", replace(stored(), R"("regionScreenshot":"F4",)", "")},
        {"misspelt key", replace(stored(), "clipLengthSec", "ClipLengthSec")},
        {"fraction", replace(stored(), ":45,", ":30.0,")},
        {"exponent", replace(stored(), ":45,", ":3e1,")},
        {"negative", replace(stored(), ":45,", ":-5,")},
        {"negative zero", replace(stored(), ":45,", ":-0,")},
        {"too large", replace(stored(), ":45,", ":4294967296,")},
        {"number as text", replace(stored(), R"("fps":30)", R"("fps":"60")")},
        {"text as number", replace(stored(), R"("720p")", "720")},
        {"null", replace(stored(), R"("autostart":true)", R"("autostart":null)")},
        {"null hotkey", replace(stored(), R"("record":"F3")", R"("record":null)")},
        {"null optional",
         replace(stored(), R"("copyAfterCapture":false)", R"("copyAfterCapture":null)")},
        {"not a record", "42"},
        {"array of 13",
         R"([["F1","F2","F3","F4"],1,2,"a","b",true,true,"c",true,true,true,"d",true])"},
        {"array of 16",
         R"([["F1","F2","F3","F4"],1,2,"a","b",true,true,"c",true,true,true,"d",true,true,true,true])"},
        {"hotkeys array of 3",
         R"([["F1","F2","F3"],1,2,"a","b",true,true,"c",true,true,true,"d",true,true])"},
        {"hotkeys array of 6",
         R"([["F1","F2","F3","F4","F5","F6"],1,2,"a","b",true,true,"c",true,true,true,"d",true,true])"},
        {"deep nesting", std::string(200, '[') + std::string(200, ']')},
        {"deep nesting in an unknown key",
         replace(stored(), "{\"hotkeys\"",
                 "{\"x\":" + std::string(200, '[') + std::string(200, ']') + ",\"hotkeys\"")},
    };
    // EXPECT keeps going, so every wrongly accepted case is reported by its name.
    for (const auto& [name, text] : cases) {
        EXPECT_FALSE(settings_from_text(text).ok()) << name;
    }
}

TEST(SettingsReader, RefusalSaysWhere) {
    auto read = settings_from_text(replace(stored(), R"("fps":30)", R"("fps":"60")"));
    ASSERT_FALSE(read.ok());
    // The error text must carry a path to the offending member, here "/fps" for a text where a
    // number belongs.
    EXPECT_NE(read.error().text().find("/fps"), std::string::npos) << read.error().text();
}

}  // namespace
}  // namespace zorvo

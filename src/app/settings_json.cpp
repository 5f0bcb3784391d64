/*
 * Converts between the Settings record and JSON text. Each record type is described by a table of
 * Field entries (key, whether it is required, a reader closure), and read_record walks that table
 * either by key for an object or by position for an array, stopping at the first reader that
 * returns a reason. Readers for text, booleans and 32-bit unsigned integers are built from member
 * pointers, and the hotkeys entry nests a second read_record over its own table. Keys the parser
 * saw repeated arrive as a set of JSON pointers and make the matching known key fail. Writing
 * builds an object with every key of both tables and dumps it in pretty or compact form.
 */
#include "app/settings_json.h"

#include <functional>
#include <limits>
#include <vector>

namespace zorvo {
namespace {

// One known key of a record. Its index in the table is also its position in the array form, so the
// order of a table decides how arrays are read. `required` is consulted only for objects; for
// arrays the minimum length passed to read_record plays that part.
template <class Record>
struct Field {
    const char* key;
    bool required;
    // Reads the value into the record; an empty text means success, else the reason.
    std::function<std::string(const Json&, Record&, const std::string& pointer,
                              const std::set<std::string>& duplicates)>
        read;
};

// The reason text shared by all readers, naming the JSON type found, for example "expected a
// boolean, found string".
std::string expect(const char* what, const Json& value) {
    return std::string("expected ") + what + ", found " + json_type_name(value);
}

// A template so that both Hotkeys and Settings can use it. Leaf readers ignore the pointer and the
// duplicate set, because only nested records need them.
template <class Record>
std::function<std::string(const Json&, Record&, const std::string&, const std::set<std::string>&)>
text_field(std::string Record::*member) {
    return [member](const Json& v, Record& r, const std::string&, const std::set<std::string>&) {
        if (!v.is_string()) return expect("a string", v);
        r.*member = v.get<std::string>();
        return std::string();
    };
}

std::function<std::string(const Json&, Settings&, const std::string&, const std::set<std::string>&)>
bool_field(bool Settings::*member) {
    return [member](const Json& v, Settings& r, const std::string&, const std::set<std::string>&) {
        if (!v.is_boolean()) return expect("a boolean", v);
        r.*member = v.get<bool>();
        return std::string();
    };
}

// Only a plain non-negative integer literal counts: 30.0, 3e1 and -0 are refused.
std::function<std::string(const Json&, Settings&, const std::string&, const std::set<std::string>&)>
u32_field(uint32_t Settings::*member) {
    return [member](const Json& v, Settings& r, const std::string&, const std::set<std::string>&) {
        // The value is read as 64 bits and then range-checked. For example, 4294967296 passes the
        // type test but fails with "integer 4294967296 is larger than 4294967295".
        if (!v.is_number_unsigned()) return expect("an integer from 0 to 4294967295", v);
        auto n = v.get<uint64_t>();
        if (n > std::numeric_limits<uint32_t>::max()) {
            return std::string("integer ") + std::to_string(n) + " is larger than 4294967295";
        }
        r.*member = static_cast<uint32_t>(n);
        return std::string();
    };
}

// `pointer` is the JSON pointer of `value` ("" at the root), and each field is addressed as
// pointer + "/" + key or index, for example "/hotkeys/record". Every refusal is prefixed "invalid
// <name>", with " at <where>" only when the location is not empty.
template <class Record>
Result<Record> read_record(const char* name, const std::vector<Field<Record>>& fields,
                           size_t min_array, const Json& value, const std::string& pointer,
                           const std::set<std::string>& duplicates) {
    Record record;
    auto fail = [&](const std::string& where, const std::string& why) {
        return AppError::message("invalid " + std::string(name) + (where.empty() ? "" : " at ") +
                                 where + ": " + why);
    };
    if (value.is_array()) {
        // With 15 settings fields and a minimum of 14, only the last one (copyAfterCapture) may be
        // left off. Hotkeys likewise take 4 or 5 values. Trailing fields that are left off keep
        // the record's default values.
        if (value.size() < min_array || value.size() > fields.size()) {
            return fail(pointer, "an array of " + std::to_string(min_array) + " to " +
                                     std::to_string(fields.size()) +
                                     " values was expected, found " + std::to_string(value.size()));
        }
        for (size_t i = 0; i < value.size(); ++i) {
            std::string at = pointer + "/" + std::to_string(i);
            std::string why = fields[i].read(value[i], record, at, duplicates);
            if (!why.empty()) return fail(at, why);
        }
        return record;
    }
    if (!value.is_object()) return fail(pointer, expect("an object or an array", value));
    // The loop walks the table, not the object, so unknown keys are never visited and the key
    // order in the text does not matter.
    for (const Field<Record>& field : fields) {
        std::string at = pointer + "/" + field.key;
        // A known key that is repeated is refused even when its value would read. A repeated
        // unknown key passes, because only the pointers of table entries are checked.
        if (duplicates.count(at)) return fail(at, "duplicate key");
        auto found = value.find(field.key);
        if (found == value.end()) {
            // A missing key is reported at the enclosing object, not at the key, for example
            // "invalid hotkeys at /hotkeys: missing key record".
            if (field.required) return fail(pointer, std::string("missing key ") + field.key);
            continue;
        }
        std::string why = field.read(*found, record, at, duplicates);
        if (!why.empty()) return fail(at, why);
    }
    return record;
}

// Built once on the first call. recordArea is optional and last, which is what allows a 4-value
// hotkeys array.
const std::vector<Field<Hotkeys>>& hotkey_fields() {
    static const std::vector<Field<Hotkeys>> fields = {
        {"screenshot", true, text_field(&Hotkeys::screenshot)},
        {"saveClip", true, text_field(&Hotkeys::save_clip)},
        {"record", true, text_field(&Hotkeys::record)},
        {"regionScreenshot", true, text_field(&Hotkeys::region_screenshot)},
        {"recordArea", false, text_field(&Hotkeys::record_area)},
    };
    return fields;
}

const std::vector<Field<Settings>>& settings_fields() {
    static const std::vector<Field<Settings>> fields = {
        {"hotkeys", true,
         [](const Json& v, Settings& r, const std::string& at, const std::set<std::string>& dups) {
             // The nested error text is wrapped again by the outer fail, giving for example
             // "invalid settings at /hotkeys: invalid hotkeys at /hotkeys: missing key record".
             auto hotkeys = read_record<Hotkeys>("hotkeys", hotkey_fields(), 4, v, at, dups);
             if (!hotkeys) return hotkeys.error().text();
             r.hotkeys = std::move(hotkeys).value();
             return std::string();
         }},
        {"clipLengthSec", true, u32_field(&Settings::clip_length_sec)},
        {"fps", true, u32_field(&Settings::fps)},
        {"resolution", true, text_field(&Settings::resolution)},
        {"privacy", true, text_field(&Settings::privacy)},
        {"autostart", true, bool_field(&Settings::autostart)},
        {"reviewBeforeUpload", true, bool_field(&Settings::review_before_upload)},
        {"storage", true, text_field(&Settings::storage)},
        {"bufferEnabled", true, bool_field(&Settings::buffer_enabled)},
        {"discordRpcEnabled", true, bool_field(&Settings::discord_rpc_enabled)},
        {"preferH264", true, bool_field(&Settings::prefer_h264)},
        {"codec", true, text_field(&Settings::codec)},
        {"recordSystemAudio", true, bool_field(&Settings::record_system_audio)},
        {"recordMicrophone", true, bool_field(&Settings::record_microphone)},
        {"copyAfterCapture", false, bool_field(&Settings::copy_after_capture)},
    };
    return fields;
}

}  // namespace

Result<Settings> settings_from_json(const Json& value,
                                    const std::set<std::string>& duplicate_keys) {
    // The root pointer is "", so a refusal of the root value reads "invalid settings: expected an
    // object or an array, found ...".
    return read_record<Settings>("settings", settings_fields(), 14, value, "", duplicate_keys);
}

Result<Settings> settings_from_text(std::string_view text) {
    auto parsed = parse_json(text);
    // Parse errors get the same "invalid settings" prefix as field refusals.
    if (!parsed) return AppError::message("invalid settings: " + parsed.error().text());
    return settings_from_json(parsed->value, parsed->duplicate_keys);
}

// Writes every field, optional ones included, under the same keys as the reading tables. Keeping
// those key names in step is what lets saved text read back.
Json settings_to_json(const Settings& s) {
    Json hotkeys = Json::object();
    hotkeys["screenshot"] = s.hotkeys.screenshot;
    hotkeys["saveClip"] = s.hotkeys.save_clip;
    hotkeys["record"] = s.hotkeys.record;
    hotkeys["regionScreenshot"] = s.hotkeys.region_screenshot;
    hotkeys["recordArea"] = s.hotkeys.record_area;
    Json out = Json::object();
    out["hotkeys"] = std::move(hotkeys);
    out["clipLengthSec"] = s.clip_length_sec;
    out["fps"] = s.fps;
    out["resolution"] = s.resolution;
    out["privacy"] = s.privacy;
    out["autostart"] = s.autostart;
    out["reviewBeforeUpload"] = s.review_before_upload;
    out["storage"] = s.storage;
    out["bufferEnabled"] = s.buffer_enabled;
    out["discordRpcEnabled"] = s.discord_rpc_enabled;
    out["preferH264"] = s.prefer_h264;
    out["codec"] = s.codec;
    out["recordSystemAudio"] = s.record_system_audio;
    out["recordMicrophone"] = s.record_microphone;
    out["copyAfterCapture"] = s.copy_after_capture;
    return out;
}

std::string settings_to_pretty_text(const Settings& settings) {
    return dump_pretty(settings_to_json(settings));
}

std::string settings_to_compact_text(const Settings& settings) {
    return dump_compact(settings_to_json(settings));
}

}  // namespace zorvo

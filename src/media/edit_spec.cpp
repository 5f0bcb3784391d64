/*
 * Reads the clip editor's JSON into an EditSpec. Each record type has a table of fields; a macro
 * binds each key to a typed reader and a member. read_record fills a default-made record from an
 * object, matching keys, or from an array, taking values in table order, and refuses missing
 * required fields. The readers check JSON type, integer range, colour form and font name, and
 * nested crops and overlay lists go through read_record again. Every refusal is a message that
 * names the key or record.
 */
#include "media/edit_spec.h"

#include <limits>

namespace zorvo {

std::string default_export_format() {
    return "mp4";
}

const std::vector<std::string>& allowed_fonts() {
    // This order is also the order of the list in the unsupported-font message.
    static const std::vector<std::string> fonts{"Arial",       "Impact",  "Times New Roman",
                                                "Courier New", "Verdana", "Comic Sans MS"};
    return fonts;
}

namespace {

AppError refuse(std::string text) {
    return AppError::message(std::move(text));
}

std::string backquoted(std::string_view key) {
    return "`" + std::string(key) + "`";
}

AppError wrong_type(std::string_view key, const Json& value, std::string_view expected) {
    return refuse("invalid type for " + backquoted(key) + ": " + json_type_name(value) +
                  ", expected " + std::string(expected));
}

Result<double> read_f64(std::string_view key, const Json& v) {
    // Any JSON number is taken as a double; no range is checked.
    if (!v.is_number()) return wrong_type(key, v, "a number");
    return v.get<double>();
}

Result<int64_t> read_integer(std::string_view key, const Json& v, int64_t lo, int64_t hi,
                             std::string_view expected) {
    // Unsigned is tried first; with the lower bounds used here (0 or a negative), an unsigned
    // value can only go above hi.
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(hi)) {
            return refuse("invalid value for " + backquoted(key) + ": " + std::to_string(u) +
                          " is out of range for " + std::string(expected));
        }
        return static_cast<int64_t>(u);
    }
    if (v.is_number_integer()) {
        auto i = v.get<int64_t>();
        if (i < lo || i > hi) {
            return refuse("invalid value for " + backquoted(key) + ": " + std::to_string(i) +
                          " is out of range for " + std::string(expected));
        }
        return i;
    }
    // Anything else, including a number not held as an integer, is refused as the wrong type
    // rather than converted.
    return wrong_type(key, v, expected);
}

Result<uint32_t> read_u32(std::string_view key, const Json& v) {
    auto i =
        read_integer(key, v, 0, std::numeric_limits<uint32_t>::max(), "an unsigned 32-bit integer");
    if (!i) return i.error();
    return static_cast<uint32_t>(*i);
}

Result<int32_t> read_i32(std::string_view key, const Json& v) {
    auto i = read_integer(key, v, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max(), "a signed 32-bit integer");
    if (!i) return i.error();
    return static_cast<int32_t>(*i);
}

Result<bool> read_bool(std::string_view key, const Json& v) {
    if (!v.is_boolean()) return wrong_type(key, v, "a boolean");
    return v.get<bool>();
}

Result<std::string> read_text(std::string_view key, const Json& v) {
    if (!v.is_string()) return wrong_type(key, v, "a string");
    return v.get<std::string>();
}

bool is_hex_colour(std::string_view colour) {
    // Any number of leading '#' then exactly six hex digits: "#ff00aa", "ff00aa" and "##ff00aa"
    // pass, while "#fff" fails.
    size_t i = colour.find_first_not_of('#');
    if (i == std::string_view::npos) return false;
    std::string_view digits = colour.substr(i);
    if (digits.size() != 6) return false;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

Result<std::string> read_colour(std::string_view key, const Json& v) {
    auto text = read_text(key, v);
    if (!text) return text;
    if (!is_hex_colour(*text)) {
        return refuse("invalid colour " + backquoted(*text) + " for " + backquoted(key) +
                      ": expected \"#\" and six hexadecimal digits");
    }
    // The text is kept as given, '#'s and all; colour_digits in edit_render strips them when
    // filters are built.
    return text;
}

Result<std::string> read_font(std::string_view key, const Json& v) {
    auto text = read_text(key, v);
    if (!text) return text;
    for (const auto& font : allowed_fonts()) {
        // Matching is exact and case-sensitive, so "arial" is refused.
        if (*text == font) return text;
    }
    std::string list;
    for (const auto& font : allowed_fonts()) list += (list.empty() ? "" : ", ") + font;
    return refuse("unsupported font " + backquoted(*text) + " for " + backquoted(key) +
                  ": expected one of " + list);
}

// One field of a record: its key, whether it is required, and how to store a value.
template <class Record>
struct Field {
    const char* key;
    bool required;
    // Stores a checked value into the record; the macro's lambdas capture nothing, so they convert
    // to this function pointer.
    Status (*read)(Record&, const Json&);
};

// Reads an object or an array of values in field order into a default-made record.
template <class Record, size_t N>
Result<Record> read_record(const Json& value, const Field<Record> (&fields)[N],
                           std::string_view record_name) {
    Record record;
    // Marks each field given, for the duplicate and required checks.
    bool seen[N] = {};
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            for (size_t i = 0; i < N; ++i) {
                // A key that matches no field ends the inner loop without a match and is skipped.
                if (it.key() != fields[i].key) continue;
                if (seen[i]) return refuse("duplicate field " + backquoted(fields[i].key));
                seen[i] = true;
                if (auto read = fields[i].read(record, it.value()); !read) return read.error();
                break;
            }
        }
    } else if (value.is_array()) {
        // The position in the array is the position in the table: for EditSpec, [0, 5] sets start
        // 0 and end 5 and leaves the rest at their defaults.
        if (value.size() > N) {
            return refuse("invalid length " + std::to_string(value.size()) + ", expected " +
                          std::string(record_name) + " with at most " + std::to_string(N) +
                          " elements");
        }
        for (size_t i = 0; i < value.size(); ++i) {
            seen[i] = true;
            if (auto read = fields[i].read(record, value[i]); !read) return read.error();
        }
        // A required field past the last given element makes the array too short; the tables list
        // required fields first, so an array never skips one.
        for (size_t i = value.size(); i < N; ++i) {
            if (fields[i].required) {
                return refuse("invalid length " + std::to_string(value.size()) + ", expected " +
                              std::string(record_name) + " with more elements");
            }
        }
    } else {
        return refuse("invalid type: " + json_type_name(value) + ", expected " +
                      std::string(record_name));
    }
    for (size_t i = 0; i < N; ++i) {
        if (fields[i].required && !seen[i])
            return refuse("missing field " + backquoted(fields[i].key));
    }
    return record;
}

// The key is passed to the reader too, so its messages name the field; the read value is moved
// into the member.
#define ZORVO_FIELD(Record, key, required, reader, member)      \
    Field<Record> {                                             \
        key, required, [](Record& r, const Json& v) -> Status { \
            auto got = reader(key, v);                          \
            if (!got) return got.error();                       \
            r.member = std::move(*got);                         \
            return {};                                          \
        }                                                       \
    }

// The table order is the element order of the array form.
const Field<Crop> kCropFields[] = {
    ZORVO_FIELD(Crop, "x", true, read_f64, x),
    ZORVO_FIELD(Crop, "y", true, read_f64, y),
    ZORVO_FIELD(Crop, "width", true, read_f64, width),
    ZORVO_FIELD(Crop, "height", true, read_f64, height),
};

const Field<TextOverlay> kTextFields[] = {
    ZORVO_FIELD(TextOverlay, "text", true, read_text, text),
    ZORVO_FIELD(TextOverlay, "x", true, read_f64, x),
    ZORVO_FIELD(TextOverlay, "y", true, read_f64, y),
    ZORVO_FIELD(TextOverlay, "size", true, read_u32, size),
    ZORVO_FIELD(TextOverlay, "color", true, read_colour, color),
    ZORVO_FIELD(TextOverlay, "font", false, read_font, font),
};

const Field<RectangleOverlay> kRectangleFields[] = {
    ZORVO_FIELD(RectangleOverlay, "x", true, read_f64, x),
    ZORVO_FIELD(RectangleOverlay, "y", true, read_f64, y),
    ZORVO_FIELD(RectangleOverlay, "width", true, read_f64, width),
    ZORVO_FIELD(RectangleOverlay, "height", true, read_f64, height),
    ZORVO_FIELD(RectangleOverlay, "color", true, read_colour, color),
    ZORVO_FIELD(RectangleOverlay, "opacity", true, read_f64, opacity),
};

Result<std::optional<Crop>> read_crop(std::string_view, const Json& v) {
    // null means no crop, the same as leaving the key out.
    if (v.is_null()) return std::optional<Crop>{};
    auto crop = read_record(v, kCropFields, "struct Crop");
    if (!crop) return crop.error();
    return std::optional<Crop>(*crop);
}

template <class Record, size_t N>
Result<std::vector<Record>> read_list(std::string_view key, const Json& v,
                                      const Field<Record> (&fields)[N], std::string_view name) {
    // Each element may be an object or an array in field order; the first bad element refuses the
    // whole list.
    if (!v.is_array()) return wrong_type(key, v, "a sequence");
    std::vector<Record> out;
    for (const auto& element : v) {
        auto record = read_record(element, fields, name);
        if (!record) return record.error();
        out.push_back(std::move(*record));
    }
    return out;
}

Result<std::vector<TextOverlay>> read_texts(std::string_view key, const Json& v) {
    return read_list(key, v, kTextFields, "struct TextOverlay");
}

Result<std::vector<RectangleOverlay>> read_rectangles(std::string_view key, const Json& v) {
    return read_list(key, v, kRectangleFields, "struct RectangleOverlay");
}

// null means no height was given, so the export keeps its size or its kind's default.
Result<std::optional<uint32_t>> read_optional_u32(std::string_view key, const Json& v) {
    if (v.is_null()) return std::optional<uint32_t>{};
    auto got = read_u32(key, v);
    if (!got) return got.error();
    return std::optional<uint32_t>(*got);
}

Result<std::optional<std::string>> read_optional_text(std::string_view key, const Json& v) {
    if (v.is_null()) return std::optional<std::string>{};
    auto got = read_text(key, v);
    if (!got) return got.error();
    return std::optional<std::string>(*got);
}

// Only start and end are required; every other field keeps its EditSpec default when absent.
const Field<EditSpec> kSpecFields[] = {
    ZORVO_FIELD(EditSpec, "start", true, read_f64, start),
    ZORVO_FIELD(EditSpec, "end", true, read_f64, end),
    ZORVO_FIELD(EditSpec, "crop", false, read_crop, crop),
    ZORVO_FIELD(EditSpec, "rotate", false, read_i32, rotate),
    ZORVO_FIELD(EditSpec, "flipH", false, read_bool, flip_h),
    ZORVO_FIELD(EditSpec, "flipV", false, read_bool, flip_v),
    ZORVO_FIELD(EditSpec, "speed", false, read_f64, speed),
    ZORVO_FIELD(EditSpec, "mute", false, read_bool, mute),
    ZORVO_FIELD(EditSpec, "volume", false, read_f64, volume),
    ZORVO_FIELD(EditSpec, "text", false, read_texts, text),
    ZORVO_FIELD(EditSpec, "rectangles", false, read_rectangles, rectangles),
    ZORVO_FIELD(EditSpec, "scaleHeight", false, read_optional_u32, scale_height),
    ZORVO_FIELD(EditSpec, "aspect", false, read_optional_text, aspect),
    ZORVO_FIELD(EditSpec, "format", false, read_text, format),
    ZORVO_FIELD(EditSpec, "crf", false, read_u32, crf),
    ZORVO_FIELD(EditSpec, "isImage", false, read_bool, is_image),
};

#undef ZORVO_FIELD

}  // namespace

Result<EditSpec> read_edit_spec(const Json& value) {
    return read_record(value, kSpecFields, "struct EditSpec");
}

}  // namespace zorvo

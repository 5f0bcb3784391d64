/*
 * Parses JSON text into a Json value after refusing a byte-order mark or a raw NUL, and serializes
 * values compactly or indented. The parser runs nlohmann's SAX interface through WatchingSax. That
 * class passes each event on to nlohmann's DOM builder. It also keeps a stack of frames, one for
 * each open object or array, which gives the nesting depth and the JSON pointer of the current
 * spot. From these the parse stops past the depth limit and records the pointer of every repeated
 * key. A type-naming helper phrases a value's kind with an article.
 */
#include "core/json.h"

#include <vector>

namespace zorvo {
namespace {

// Escapes one key for a JSON pointer (RFC 6901).
std::string pointer_token(const std::string& key) {
    std::string out;
    for (char c : key) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

// Builds the document through nlohmann's own DOM builder while it watches the depth and records
// repeated keys, which a DOM alone cannot show.
class WatchingSax {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // With false the DOM builder does not throw; a failing event returns false instead, and the
    // parse stops.
    WatchingSax(Json& root, int max_depth, std::set<std::string>& duplicates)
        : dom_(root, false), max_depth_(max_depth), duplicates_(duplicates) {}

    // Each scalar first counts as one finished element of an enclosing array, then goes to the
    // DOM.
    bool null() { return value_done() && dom_.null(); }
    bool boolean(bool v) { return value_done() && dom_.boolean(v); }
    bool number_integer(number_integer_t v) { return value_done() && dom_.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) { return value_done() && dom_.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& s) {
        return value_done() && dom_.number_float(v, s);
    }
    bool string(string_t& v) { return value_done() && dom_.string(v); }
    bool binary(binary_t& v) { return value_done() && dom_.binary(v); }

    bool start_object(std::size_t n) {
        // Depth is checked before a frame is pushed, so a refused container leaves the stack as it
        // was.
        if (!enter()) return false;
        frames_.push_back(Frame{true, {}, 0, {}});
        return dom_.start_object(n);
    }
    bool key(string_t& k) {
        Frame& frame = frames_.back();
        // Example: {"a":{"b":1,"b":2}} records "/a/b", and a key "x/y" appears escaped as "x~1y".
        if (!frame.seen.insert(k).second) duplicates_.insert(path() + "/" + pointer_token(k));
        frame.token = pointer_token(k);
        return dom_.key(k);
    }
    bool end_object() {
        // The frame and the depth go before value_done, so the closed container counts as one
        // element of its parent array.
        frames_.pop_back();
        --depth_;
        return value_done() && dom_.end_object();
    }
    bool start_array(std::size_t n) {
        if (!enter()) return false;
        frames_.push_back(Frame{false, {}, 0, {}});
        return dom_.start_array(n);
    }
    bool end_array() {
        frames_.pop_back();
        --depth_;
        return value_done() && dom_.end_array();
    }

    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& ex) {
        // Only the first message is kept, so a depth message set by enter stays.
        if (message_.empty()) message_ = ex.what();
        (void)position;
        (void)token;
        return false;
    }

    const std::string& message() const { return message_; }

  private:
    struct Frame {
        bool is_object;
        std::string token;  // current key (objects)
        std::size_t index;  // current element (arrays)
        std::set<std::string> seen;
    };

    bool enter() {
        // With a limit of 2, [[1]] passes and [[[1]]] stops at the third opening bracket.
        if (++depth_ > max_depth_) {
            message_ = "nesting deeper than " + std::to_string(max_depth_) + " levels";
            return false;
        }
        return true;
    }
    // Called when a value inside the current container is complete.
    bool value_done() {
        // Only arrays count elements; an object's place is named by its current key.
        if (!frames_.empty() && !frames_.back().is_object) ++frames_.back().index;
        return true;
    }
    // Each enclosing frame adds its key or index, and the current frame is left out because key()
    // appends the key. Example: in [1,{"k":1,"k":2}] the array's index is 1 while the object is
    // open, so the duplicate is "/1/k".
    std::string path() const {
        std::string out;
        for (const Frame& frame : frames_) {
            if (&frame == &frames_.back()) break;
            out += "/";
            out += frame.is_object ? frame.token : std::to_string(frame.index);
        }
        return out;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    int max_depth_;
    int depth_ = 0;
    std::vector<Frame> frames_;
    std::set<std::string>& duplicates_;
    std::string message_;
};

}  // namespace

Result<ParsedJson> parse_json(std::string_view text, int max_depth) {
    // nlohmann skips a byte-order mark silently; the formats we read do not allow one.
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB &&
        static_cast<unsigned char>(text[2]) == 0xBF) {
        return AppError::message("JSON text must not start with a byte-order mark");
    }
    // nlohmann takes a NUL byte for the end of the input and never looks past it. Valid JSON
    // holds U+0000 only escaped, so a raw NUL anywhere makes the whole text invalid.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
        return AppError::message("JSON text holds a NUL byte at offset " + std::to_string(nul));
    }
    ParsedJson parsed;
    WatchingSax sax(parsed.value, max_depth, parsed.duplicate_keys);
    // With strict set, anything left after the value makes the text invalid.
    bool ok = Json::sax_parse(text.begin(), text.end(), &sax, Json::input_format_t::json, true);
    if (!ok) {
        // The generic text covers a failure that left no message.
        std::string message = sax.message().empty() ? "invalid JSON" : sax.message();
        return AppError::message(std::move(message));
    }
    return parsed;
}

std::string dump_compact(const Json& value) {
    // Indent -1 gives one line, and the replace handler puts U+FFFD for invalid UTF-8 instead of
    // throwing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump_pretty(const Json& value) {
    // Two-space indent, with the same replacement of invalid UTF-8.
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

Result<std::string> dump_compact_checked(const Json& value) {
    try {
        // With the default strict handler, invalid UTF-8 throws, and it comes back as a Message
        // error rather than being replaced.
        return value.dump();
    } catch (const nlohmann::json::exception& ex) {
        return AppError::message(ex.what());
    }
}

std::string json_type_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        // Signed and unsigned integers share one name, and only floats are called a number.
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "an integer";
        case Json::value_t::number_float:
            return "a number";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "an object";
        // Binary and discarded values land here.
        default:
            return "an unsupported value";
    }
}

}  // namespace zorvo

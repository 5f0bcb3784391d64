/*
 * Reads typed values out of a command's JSON arguments. Every accessor starts from find, and each
 * failure is built by invalid, so the message names both the key and the command. The path
 * accessors add a path_from_page check on top of the string readers.
 */
#include "commands/command_args.h"

#include "core/page_path.h"

namespace zorvo {

// When the arguments are not a JSON object at all, every key reads as missing rather than failing
// here.
const Json* CommandArgs::find(std::string_view key) const {
    if (!args_.is_object()) return nullptr;
    auto found = args_.find(std::string(key));
    return found == args_.end() ? nullptr : &*found;
}

// For key "mode" of command "take_screenshot" with reason "bad", this yields "invalid argument
// `mode` of command `take_screenshot`: bad".
AppError CommandArgs::invalid(std::string_view key, std::string_view reason) const {
    return AppError::message("invalid argument `" + std::string(key) + "` of command `" + command_ +
                             "`: " + std::string(reason));
}

namespace {
// For example, expected "a boolean" gives "expected a boolean, found " followed by json_type_name
// of the value.
std::string mismatch(const char* expected, const Json& found) {
    return std::string("expected ") + expected + ", found " + json_type_name(found);
}
}  // namespace

Result<const Json*> CommandArgs::value(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr) return invalid(key, "the required key is missing");
    // A null that is present is refused here, while optional_value treats the same null as absent.
    if (v->is_null()) return invalid(key, "expected a value, found null");
    return v;
}

const Json* CommandArgs::optional_value(std::string_view key) const {
    const Json* v = find(key);
    return (v == nullptr || v->is_null()) ? nullptr : v;
}

Result<std::string> CommandArgs::string(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr) return invalid(key, "the required key is missing");
    // A null value is not singled out: it fails as a type mismatch.
    if (!v->is_string()) return invalid(key, mismatch("a string", *v));
    return v->get<std::string>();
}

Result<std::optional<std::string>> CommandArgs::optional_string(std::string_view key) const {
    const Json* v = optional_value(key);
    if (v == nullptr) return std::optional<std::string>();
    if (!v->is_string()) return invalid(key, mismatch("a string", *v));
    return std::optional<std::string>(v->get<std::string>());
}

Result<bool> CommandArgs::boolean(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr) return invalid(key, "the required key is missing");
    if (!v->is_boolean()) return invalid(key, mismatch("a boolean", *v));
    return v->get<bool>();
}

Result<std::optional<bool>> CommandArgs::optional_boolean(std::string_view key) const {
    const Json* v = optional_value(key);
    if (v == nullptr) return std::optional<bool>();
    if (!v->is_boolean()) return invalid(key, mismatch("a boolean", *v));
    return std::optional<bool>(v->get<bool>());
}

Result<std::vector<std::string>> CommandArgs::string_list(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr) return invalid(key, "the required key is missing");
    // An empty array is accepted and gives an empty list; the first non-string item fails the
    // whole read.
    if (!v->is_array()) return invalid(key, mismatch("a list of strings", *v));
    std::vector<std::string> out;
    for (const Json& item : *v) {
        if (!item.is_string()) return invalid(key, mismatch("a list of strings", item));
        out.push_back(item.get<std::string>());
    }
    return out;
}

Result<std::string> CommandArgs::path(std::string_view key) const {
    auto text = string(key);
    // A string error already names the key, so it passes through; only a path_from_page refusal
    // gets wrapped with invalid.
    if (!text) return text.error();
    auto bytes = path_from_page(*text);
    if (!bytes) return invalid(key, bytes.error().text());
    return bytes;
}

Result<std::vector<std::string>> CommandArgs::path_list(std::string_view key) const {
    auto texts = string_list(key);
    if (!texts) return texts.error();
    std::vector<std::string> out;
    for (const std::string& text : *texts) {
        auto bytes = path_from_page(text);
        // One path that cannot be read fails the whole list; nothing partial is returned.
        if (!bytes) return invalid(key, bytes.error().text());
        out.push_back(std::move(*bytes));
    }
    return out;
}

}  // namespace zorvo

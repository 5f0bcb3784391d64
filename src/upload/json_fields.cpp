/*
 * Reads one member of a JSON object and checks its type. find_member treats a missing key and an
 * explicit null the same way. For either, each typed reader returns an empty result: a null
 * pointer or an empty optional. A matching value is returned as is; any other type becomes a
 * wrong_type error whose place member_place builds. The readers never decide whether a member is
 * required: callers turn an empty result into missing_member themselves.
 */
#include "upload/json_fields.h"

namespace zorvo {

namespace {

// Returns nullptr both for an absent key and for `"key": null`, so every reader below reads null
// as absent.
const Json* find_member(const Json& object, std::string_view key) {
    auto found = object.find(std::string(key));
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

}  // namespace

std::string member_place(std::string_view where, std::string_view key) {
    // An empty `where` means the top level: ("", "post") gives "post", and ("post", "code") gives
    // "post.code".
    if (where.empty()) return std::string(key);
    return std::string(where) + "." + std::string(key);
}

AppError missing_member(std::string_view key, std::string_view where) {
    return AppError::http("missing field `" + member_place(where, key) + "`");
}

// Unlike missing_member, `where` here is already the full place; the callers pass
// member_place(where, key) themselves.
AppError wrong_type(std::string_view where, std::string_view expected, const Json& found) {
    return AppError::http("invalid type at `" + std::string(where) + "`: expected " +
                          std::string(expected) + ", found " + json_type_name(found));
}

Result<const Json*> member_object(const Json& object, std::string_view key,
                                  std::string_view where) {
    const Json* value = find_member(object, key);
    // Absence is a success holding nullptr, not an error; the caller checks the pointer.
    if (value == nullptr) return static_cast<const Json*>(nullptr);
    if (!value->is_object()) return wrong_type(member_place(where, key), "an object", *value);
    return value;
}

Result<const Json*> member_array(const Json& object, std::string_view key, std::string_view where) {
    const Json* value = find_member(object, key);
    if (value == nullptr) return static_cast<const Json*>(nullptr);
    if (!value->is_array()) return wrong_type(member_place(where, key), "an array", *value);
    return value;
}

Result<std::optional<std::string>> member_string(const Json& object, std::string_view key,
                                                 std::string_view where) {
    const Json* value = find_member(object, key);
    if (value == nullptr) return std::optional<std::string>();
    if (!value->is_string()) return wrong_type(member_place(where, key), "a string", *value);
    return std::optional<std::string>(value->get<std::string>());
}

Result<std::optional<bool>> member_bool(const Json& object, std::string_view key,
                                        std::string_view where) {
    const Json* value = find_member(object, key);
    if (value == nullptr) return std::optional<bool>();
    if (!value->is_boolean()) return wrong_type(member_place(where, key), "a boolean", *value);
    return std::optional<bool>(value->get<bool>());
}

Result<std::optional<uint64_t>> member_u64(const Json& object, std::string_view key,
                                           std::string_view where) {
    const Json* value = find_member(object, key);
    if (value == nullptr) return std::optional<uint64_t>();
    // The parser keeps 0..2^64-1 written as plain digits as unsigned; negative numbers are
    // signed and anything with a fraction or an exponent is a float.
    if (!value->is_number_unsigned()) {
        return wrong_type(member_place(where, key), "an unsigned integer", *value);
    }
    // Only reached for an unsigned number, so get<uint64_t> cannot be handed a negative or
    // fractional value.
    return std::optional<uint64_t>(value->get<uint64_t>());
}

Json optional_text_json(const std::optional<std::string>& text) {
    // An absent text still produces its key in the output object, with the value null.
    return text ? Json(*text) : Json(nullptr);
}

}  // namespace zorvo

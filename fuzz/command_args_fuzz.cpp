// The commands' argument readers on any JSON the pages can send: each reader accepts exactly the
// values of its type, and a refusal names the key and the command.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/command_args.h"
#include "core/json.h"
#include "fuzz_check.h"

namespace {

// True for an array whose items are all strings; an empty array counts as a list.
bool is_string_list(const zorvo::Json& value) {
    if (!value.is_array()) return false;
    for (const auto& item : value) {
        if (!item.is_string()) return false;
    }
    return true;
}

// A successful read passes; a refusal's text must name the key in backticks and the command name
// `fuzz` given to CommandArgs below.
template <typename T>
void check_refusal(const zorvo::Result<T>& read, const std::string& key) {
    if (read) return;
    const std::string& text = read.error().text();
    FUZZ_CHECK(text.find("`" + key + "`") != std::string::npos);
    FUZZ_CHECK(text.find("`fuzz`") != std::string::npos);
}

// Finds the key in the parsed JSON itself and checks each reader against it; when `whole` is not
// an object, every key counts as missing.
void check_key(const zorvo::CommandArgs& args, const zorvo::Json& whole, const std::string& key) {
    const zorvo::Json* value = nullptr;
    if (whole.is_object()) {
        auto found = whole.find(key);
        if (found != whole.end()) value = &*found;
    }
    // A missing key and a JSON null count alike: optional readers accept both, while required
    // readers and `value` refuse both.
    bool absent = value == nullptr || value->is_null();

    auto text = args.string(key);
    check_refusal(text, key);
    FUZZ_CHECK(text.ok() == (value != nullptr && value->is_string()));
    if (text) FUZZ_CHECK(*text == value->get<std::string>());

    auto optional_text = args.optional_string(key);
    check_refusal(optional_text, key);
    FUZZ_CHECK(optional_text.ok() == (absent || value->is_string()));
    if (optional_text) FUZZ_CHECK(optional_text->has_value() == !absent);

    auto flag = args.boolean(key);
    check_refusal(flag, key);
    FUZZ_CHECK(flag.ok() == (value != nullptr && value->is_boolean()));

    auto optional_flag = args.optional_boolean(key);
    check_refusal(optional_flag, key);
    FUZZ_CHECK(optional_flag.ok() == (absent || value->is_boolean()));

    auto list = args.string_list(key);
    check_refusal(list, key);
    FUZZ_CHECK(list.ok() == (value != nullptr && is_string_list(*value)));
    // A read list keeps every item, e.g. ["a","b"] gives two.
    if (list) FUZZ_CHECK(list->size() == value->size());

    auto any = args.value(key);
    check_refusal(any, key);
    FUZZ_CHECK(any.ok() == !absent);
    // `optional_value` gives a null pointer exactly when the key is absent.
    FUZZ_CHECK((args.optional_value(key) == nullptr) == absent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parsed = zorvo::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) return 0;
    const zorvo::Json& whole = parsed->value;
    zorvo::CommandArgs args("fuzz", whole);
    // Fixed keys, including the empty one and one that is usually missing, sit beside every key of
    // an object, so both present and absent keys are exercised.
    std::vector<std::string> keys = {"path", "paths", "missing", ""};
    if (whole.is_object()) {
        for (const auto& item : whole.items()) keys.push_back(item.key());
    }
    for (const auto& key : keys) check_key(args, whole, key);
    return 0;
}

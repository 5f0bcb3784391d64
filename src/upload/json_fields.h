#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

// Assigns the value of a Result expression to target, or returns its error from the function.
#define ZORVO_TRY_ASSIGN(target, expression)              \
    do {                                                  \
        auto zorvo_result_ = (expression);                \
        if (!zorvo_result_) return zorvo_result_.error(); \
        target = std::move(*zorvo_result_);               \
    } while (false)

namespace zorvo {

// Strict readers of one member of a JSON object from the upload API. A missing member and null
// both give nothing; a value of another type is an Http error naming the member's place
// ("user.id") and both types. Unsigned integers accept only whole numbers written without a
// fraction or an exponent, from 0 to 2^64 - 1.
Result<const Json*> member_object(const Json& object, std::string_view key, std::string_view where);
Result<const Json*> member_array(const Json& object, std::string_view key, std::string_view where);
Result<std::optional<std::string>> member_string(const Json& object, std::string_view key,
                                                 std::string_view where);
Result<std::optional<bool>> member_bool(const Json& object, std::string_view key,
                                        std::string_view where);
Result<std::optional<uint64_t>> member_u64(const Json& object, std::string_view key,
                                           std::string_view where);

// The error of a required member that is missing or null.
AppError missing_member(std::string_view key, std::string_view where);
// The error of a value of the wrong type.
AppError wrong_type(std::string_view where, std::string_view expected, const Json& found);

// "where.key", or just the key at the top level.
std::string member_place(std::string_view where, std::string_view key);

// Null for an absent text.
Json optional_text_json(const std::optional<std::string>& text);

}  // namespace zorvo

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace zorvo {

// A command's JSON arguments, read by key. A missing required key or a value of the wrong type is
// an error that names the key and the command; keys a command does not read are ignored; an
// optional key may be missing or null.
class CommandArgs {
  public:
    CommandArgs(std::string command, Json args)
        : command_(std::move(command)), args_(std::move(args)) {}

    const std::string& command() const { return command_; }

    Result<std::string> string(std::string_view key) const;
    Result<std::optional<std::string>> optional_string(std::string_view key) const;
    Result<bool> boolean(std::string_view key) const;
    Result<std::optional<bool>> optional_boolean(std::string_view key) const;
    Result<std::vector<std::string>> string_list(std::string_view key) const;
    // A path the native side gave the page (core/page_path.h), as the bytes that name its file.
    Result<std::string> path(std::string_view key) const;
    Result<std::vector<std::string>> path_list(std::string_view key) const;
    // Any value but null (records read by their own reader: wrap its refusal with invalid()).
    Result<const Json*> value(std::string_view key) const;
    // Null when the key is missing or null.
    const Json* optional_value(std::string_view key) const;

    // The argument error for key with the given reason.
    AppError invalid(std::string_view key, std::string_view reason) const;

  private:
    const Json* find(std::string_view key) const;

    std::string command_;
    Json args_;
};

}  // namespace zorvo

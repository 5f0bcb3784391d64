#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "commands/command_args.h"
#include "core/json.h"

namespace zorvo {

struct AppHandle;

// One answer to a page's call: success with a JSON result, or failure with a JSON string.
struct CommandAnswer {
    bool ok = false;
    std::string json;
};

// A page's call as the shell hands it over.
struct CommandCall {
    std::string name;
    Json args = Json::object();
    std::string window;
    std::function<void(CommandAnswer)> reply;
};

using CommandBody = std::function<Result<Json>(AppHandle&, const CommandArgs&)>;

// Where a command runs. Quick ones run on a worker; a command that waits for ffmpeg, the network
// or a recording's finishing is Long and runs on the blocking pool, so that it never holds a
// thread the presses, stops and reads need.
enum class CommandWork { Quick, Long };

struct CommandEntry {
    CommandBody body;
    CommandWork work = CommandWork::Quick;
};

// The page-facing commands by exact name. Each subsystem adds its own.
class CommandTable {
  public:
    void add(std::string name, CommandBody body, CommandWork work = CommandWork::Quick);
    const CommandEntry* entry(std::string_view name) const;
    const CommandBody* find(std::string_view name) const;
    std::vector<std::string> names() const;

  private:
    std::map<std::string, CommandEntry, std::less<>> entries_;
};

// "Command <name> not found", the shell's answer to a name the table does not hold.
std::string command_not_found_text(std::string_view name);

// Matches the name exactly and starts the command as a task on the runtime, which answers the
// call exactly once. Returns false (declined, nothing started) for an unknown name. Never waits.
bool dispatch_command(AppHandle& app, const CommandTable& table, CommandCall call);

}  // namespace zorvo

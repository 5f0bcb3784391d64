/*
 * Keeps commands in a name-ordered map. Each call starts as a runtime task that builds its
 * CommandArgs, runs the body and sends one CommandAnswer through the call's reply.
 */
#include "commands/dispatcher.h"

#include <atomic>
#include <memory>

#include "app/app_handle.h"

namespace zorvo {

void CommandTable::add(std::string name, CommandBody body, CommandWork work) {
    // Uses assignment rather than insert: adding a name twice keeps only the last body and work.
    entries_[std::move(name)] = CommandEntry{std::move(body), work};
}

const CommandEntry* CommandTable::entry(std::string_view name) const {
    auto found = entries_.find(name);
    return found == entries_.end() ? nullptr : &found->second;
}

const CommandBody* CommandTable::find(std::string_view name) const {
    const CommandEntry* found = entry(name);
    return found == nullptr ? nullptr : &found->body;
}

// The map is ordered, so names come out sorted.
std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> out;
    for (const auto& [name, entry] : entries_) out.push_back(name);
    return out;
}

std::string command_not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

namespace {

CommandAnswer answer_from(const Result<Json>& result) {
    // Both failure paths answer with a JSON string: the formatted error, or the text explaining
    // why the result could not be serialised.
    if (!result) return {false, dump_compact(Json(fmt_error(result.error())))};
    auto text = dump_compact_checked(result.value());
    if (!text) return {false, dump_compact(Json(text.error().text()))};
    return {true, std::move(text).value()};
}

}  // namespace

bool dispatch_command(AppHandle& app, const CommandTable& table, CommandCall call) {
    const CommandEntry* entry = table.entry(call.name);
    if (entry == nullptr) return false;
    auto shared_call = std::make_shared<CommandCall>(std::move(call));
    // The task holds the entry's body by pointer, so the table must outlive every task it starts.
    auto run = [&app, body = &entry->body, shared_call] {
        CommandArgs args(shared_call->name, std::move(shared_call->args));
        Result<Json> result = [&]() -> Result<Json> {
            try {
                return (*body)(app, args);
            } catch (const std::exception& ex) {
                return AppError::message(std::string("internal error: ") + ex.what());
            }
        }();
        // A call without a reply still runs its body; its answer is dropped.
        if (shared_call->reply) shared_call->reply(answer_from(result));
    };
    if (entry->work == CommandWork::Long) {
        app.runtime.spawn_blocking_raw(std::move(run));
    } else {
        app.runtime.spawn(std::move(run));
    }
    return true;
}

}  // namespace zorvo

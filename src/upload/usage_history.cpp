/*
 * Fetches the account's usage history and rebuilds the answer through strict checks. Each day
 * needs a string day and unsigned bytes and count, and stats needs every total. Any missing or
 * wrong-typed member fails the whole answer and names where it was found, such as history[2] or
 * stats.
 */
#include "upload/usage_history.h"

#include "app/app_handle.h"
#include "upload/api_request.h"
#include "upload/api_session.h"
#include "upload/json_fields.h"
#include "upload/tavix_context.h"

namespace zorvo {

namespace {

// member_u64 reports an absent member as an empty value; this turns that case into a
// missing-member error.
Result<Json> required_u64(const Json& object, const char* key, const std::string& where) {
    std::optional<uint64_t> value;
    ZORVO_TRY_ASSIGN(value, member_u64(object, key, where));
    if (!value) return missing_member(key, where);
    return Json(*value);
}

Result<Json> usage_day(const Json& day, const std::string& where) {
    if (!day.is_object()) return wrong_type(where, "an object", day);
    std::optional<std::string> text;
    ZORVO_TRY_ASSIGN(text, member_string(day, "day", where));
    if (!text) return missing_member("day", where);
    // Only day, bytes and count are copied, so any other member of a day is dropped.
    Json out = Json::object();
    out["day"] = *text;
    ZORVO_TRY_ASSIGN(out["bytes"], required_u64(day, "bytes", where));
    ZORVO_TRY_ASSIGN(out["count"], required_u64(day, "count", where));
    return out;
}

}  // namespace

Result<Json> usage_history_from_answer(const Json& document) {
    if (!document.is_object()) return wrong_type("(root)", "an object", document);
    const Json* history = nullptr;
    ZORVO_TRY_ASSIGN(history, member_array(document, "history", ""));
    // An empty history array is accepted; an absent one is not.
    if (history == nullptr) return missing_member("history", "");
    const Json* stats = nullptr;
    ZORVO_TRY_ASSIGN(stats, member_object(document, "stats", ""));
    if (stats == nullptr) return missing_member("stats", "");

    Json out = Json::object();
    out["history"] = Json::array();
    for (size_t i = 0; i < history->size(); ++i) {
        Json day;
        ZORVO_TRY_ASSIGN(day, usage_day((*history)[i], "history[" + std::to_string(i) + "]"));
        out["history"].push_back(std::move(day));
    }
    Json totals = Json::object();
    // Each of these stats members is required. The answer keeps only these, biggestDay and
    // windowDays.
    for (const char* key : {"totalBytes", "totalUploads", "activeDays", "currentStreak"}) {
        ZORVO_TRY_ASSIGN(totals[key], required_u64(*stats, key, "stats"));
    }
    totals["biggestDay"] = nullptr;
    // biggestDay may be absent or null, and both are written as null. Any other value must pass as
    // a full day.
    if (auto biggest = stats->find("biggestDay"); biggest != stats->end() && !biggest->is_null()) {
        ZORVO_TRY_ASSIGN(totals["biggestDay"], usage_day(*biggest, "stats.biggestDay"));
    }
    ZORVO_TRY_ASSIGN(totals["windowDays"], required_u64(*stats, "windowDays", "stats"));
    out["stats"] = std::move(totals);
    return out;
}

Result<Json> get_usage_history(AppHandle& app) {
    auto context = tavix_context(app);
    if (!context) return context.error();
    auto session = api_session(app.state);
    if (!session) return session.error();
    auto document =
        new_api_request((*session)->http_client, "GET", api_url(**context, "/usage-history"))
            .with_api_key((*session)->api_key)
            .fetch_record();
    if (!document) return document.error();
    return usage_history_from_answer(*document);
}

}  // namespace zorvo

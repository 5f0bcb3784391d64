/*
 * Turns the JSON release manifest into an UpdateRelease for a platform key chosen at compile time
 * from the target architecture. The top-level version is required, while notes and date are
 * optional. A present platform entry must carry both url and signature. A missing entry leaves url
 * empty, which check() treats as no offer.
 */
#include "updater/update_manifest.h"

#include "core/json.h"

namespace zorvo {

std::string update_platform_key() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-unknown";
#endif
}

namespace {

AppError bad(std::string what) {
    return AppError::message("the update manifest cannot be read: " + std::move(what));
}

// A missing key, or a value of another JSON type, reads as empty, so wrong types become absent
// fields rather than errors.
std::string text_or_empty(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Result<UpdateRelease> read_update_manifest(std::string_view body, std::string_view platform) {
    auto parsed = parse_json(body);
    if (!parsed) return bad(parsed.error().text());
    const Json& doc = parsed->value;
    if (!doc.is_object()) return bad("not a JSON object");
    UpdateRelease release;
    release.version = text_or_empty(doc, "version");
    if (release.version.empty()) return bad("no version");
    release.notes = text_or_empty(doc, "notes");
    release.date = text_or_empty(doc, "pub_date");
    auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object()) return bad("no platforms");
    auto entry = platforms->find(std::string(platform));
    if (entry != platforms->end()) {
        if (!entry->is_object()) return bad("the platform entry is not an object");
        release.url = text_or_empty(*entry, "url");
        release.signature = text_or_empty(*entry, "signature");
        if (release.url.empty() || release.signature.empty())
            return bad("the platform entry lacks url or signature");
        // Keeps the platform entry re-serialized in compact form.
        release.raw_json = dump_compact(*entry);
    }
    return release;
}

}  // namespace zorvo

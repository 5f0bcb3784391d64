/*
 * Registers the screenshot, screen-permission and region-selector commands. Each one reads its
 * arguments through CommandArgs, calls a capture function and turns the result into JSON. Calls
 * that return only a Status answer null on success, and paths go back to the page in page_path
 * form.
 */
#include "commands/capture_commands.h"

#include "app/app_handle.h"
#include "capture/region.h"
#include "capture/region_selection.h"
#include "capture/screenshot.h"
#include "core/page_path.h"

namespace zorvo {
namespace {

// A missing or null key means no region rather than an error; a value that is present but
// unreadable is reported as an invalid argument under the key.
Result<std::optional<Region>> optional_region(const CommandArgs& args, std::string_view key) {
    const Json* value = args.optional_value(key);
    if (value == nullptr) return std::optional<Region>();
    auto region = read_region(*value);
    if (!region) return args.invalid(key, region.error().text());
    return std::optional<Region>(*region);
}

// Success carries no data, so the page receives JSON null; a failure passes the error through
// unchanged.
Result<Json> null_or_error(Status status) {
    if (!status) return status.error();
    return Json(nullptr);
}

}  // namespace

void add_capture_commands(CommandTable& table) {
    // mode is required and region is optional; on success the page gets the saved file's path in
    // the form that core/page_path reads back.
    table.add("take_screenshot", [](AppHandle& app, const CommandArgs& args) -> Result<Json> {
        auto mode = args.string("mode");
        if (!mode) return mode.error();
        auto region = optional_region(args, "region");
        if (!region) return region.error();
        auto path = take_screenshot(app, *mode, *region);
        if (!path) return path.error();
        return Json(page_path(*path));
    });
    // X11 lets every client read the screen: there is nothing to ask for.
    table.add("check_screen_permission",
              [](AppHandle&, const CommandArgs&) -> Result<Json> { return Json(true); });
    table.add("request_screen_permission",
              [](AppHandle&, const CommandArgs&) -> Result<Json> { return Json(true); });

    // Unlike take_screenshot, mode may be missing or null here and goes through as an empty
    // optional.
    table.add("open_region_overlay", [](AppHandle& app, const CommandArgs& args) -> Result<Json> {
        auto mode = args.optional_string("mode");
        if (!mode) return mode.error();
        return null_or_error(open_region_overlay(app, *mode));
    });
    table.add("region_freeze", [](AppHandle& app, const CommandArgs&) -> Result<Json> {
        return region_freeze(app);
    });
    table.add("region_monitors", [](AppHandle& app, const CommandArgs&) -> Result<Json> {
        return region_monitors(app);
    });
    table.add("close_region_overlay", [](AppHandle& app, const CommandArgs&) -> Result<Json> {
        return null_or_error(close_region_overlay(app));
    });
    // Here the region is required: a missing or null key fails with the key named, before any
    // region reading happens.
    table.add("region_selected", [](AppHandle& app, const CommandArgs& args) -> Result<Json> {
        auto value = args.value("region");
        if (!value) return value.error();
        auto region = read_region(**value);
        if (!region) return args.invalid("region", region.error().text());
        return null_or_error(region_selected(app, *region));
    });
}

}  // namespace zorvo

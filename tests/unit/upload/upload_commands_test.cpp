#include "commands/upload_commands.h"

#include <gtest/gtest.h>

#include "app/settings_file.h"
#include "commands/all_commands.h"
#include "upload_harness.h"

namespace zorvo {
namespace {

using testing::UploadHarness;

Result<Json> call(UploadHarness& h, const std::string& name, Json args) {
    CommandTable table = build_command_table();
    const CommandBody* body = table.find(name);
    EXPECT_NE(body, nullptr) << name;
    return (*body)(h.handle(), CommandArgs(name, std::move(args)));
}

std::vector<std::string> paths(size_t count) {
    return std::vector<std::string>(count, "/v/a.mp4");
}

TEST(UploadFileCommand, ChecksTheCountAndStartsOneJob) {
    struct Case {
        Json args;
        std::optional<std::string> error;
        std::string privacy;
    };
    const Case cases[] = {
        {{{"paths", paths(9)}}, std::nullopt, "unlisted"},
        {{{"paths", paths(10)}}, "Albums support up to 9 files.", ""},
        {{{"paths", Json::array()}}, "No files to upload.", ""},
        {{{"paths", paths(1)}, {"privacy", nullptr}}, std::nullopt, "unlisted"},
        {{{"paths", paths(1)}, {"privacy", ""}}, std::nullopt, ""},
        {{{"paths", paths(2)}, {"title", "a\nb"}},
         "The title cannot hold line breaks or other control characters.",
         ""},
        {{{"paths", paths(2)}, {"description", "a\x01"}},
         "The description cannot hold line breaks or other control characters.",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        UploadHarness h;
        auto result = call(h, "upload_file", c.args);
        if (c.error) {
            EXPECT_EQ(fmt_error(result.error()), *c.error);
            EXPECT_TRUE(h.app.uploads.calls().empty());
            EXPECT_TRUE(h.app.events.events().empty());
        } else {
            ASSERT_TRUE(result.ok());
            EXPECT_EQ(*result, Json(nullptr));
            ASSERT_EQ(h.app.uploads.calls().size(), 1u);
            EXPECT_EQ(h.app.uploads.calls()[0].privacy, c.privacy);
            EXPECT_EQ(h.app.uploads.calls()[0].paths,
                      c.args["paths"].get<std::vector<std::string>>());
        }
    }
}

TEST(UploadFileCommand, TakesTheSettingsPrivacyWhenNoneIsGiven) {
    UploadHarness h;
    Settings settings;
    settings.privacy = "public";
    ASSERT_TRUE(save_settings(h.handle(), settings).ok());
    ASSERT_TRUE(call(h, "upload_file", {{"paths", paths(1)}}).ok());
    EXPECT_EQ(h.app.uploads.calls()[0].privacy, "public");
}

TEST(UploadCommands, ArgumentsOfTheWrongTypeAreRefusedBeforeRunning) {
    UploadHarness h;
    EXPECT_FALSE(call(h, "list_gallery", {{"force", "yes"}}).ok());
    EXPECT_FALSE(call(h, "get_post", {{"code", 5}}).ok());
    EXPECT_FALSE(call(h, "save_key", Json::object()).ok());
    EXPECT_EQ(h.service.count(), 0u);
    EXPECT_EQ(fmt_error(call(h, "list_gallery", {{"force", nullptr}}).error()), "no API key set");
}

TEST(UploadCommands, EveryCommandIsInTheTable) {
    CommandTable table = build_command_table();
    for (const char* name :
         {"get_auth_status", "save_key", "clear_key", "set_theme", "upload_file", "list_gallery",
          "get_post", "edit_upload", "delete_post", "delete_upload", "get_usage_history"}) {
        EXPECT_NE(table.find(name), nullptr) << name;
    }
}

}  // namespace
}  // namespace zorvo

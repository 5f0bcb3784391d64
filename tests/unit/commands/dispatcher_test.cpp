/*
 * Tests dispatch_command. A Harness fills a CommandTable with stub commands that note in `ran`
 * what they did, and the answer callback collects each answer. Under a ManualRuntime, accepted
 * calls wait until run_all, which lets the tests see that dispatch returns before the body runs.
 * The tests cover exact name matching, argument errors answered without running the body, body and
 * serializer errors, and calls overlapping on a ThreadPoolRuntime.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/task_runtime.h"
#include "support/fake_app.h"

namespace zorvo {
namespace {

using testing::FakeApp;
using testing::ManualRuntime;

// One harness per scenario: a fresh harness gives empty `ran` and `answers`.
struct Harness {
    ManualRuntime runtime;
    // The runtime is declared first, so it is already built when the FakeApp takes its address.
    FakeApp app{&runtime};
    CommandTable table;
    std::vector<std::string> ran;
    std::vector<CommandAnswer> answers;

    Harness() {
        table.add("set_hotkey_capture",
                  [this](AppHandle&, const CommandArgs& args) -> Result<Json> {
                      // A missing or mistyped argument returns before `ran` is touched, so the
                      // failing cases find `ran` empty.
                      auto active = args.boolean("active");
                      if (!active) return active.error();
                      ran.push_back("set_hotkey_capture " + std::to_string(*active));
                      return Json(nullptr);
                  });
        table.add("take_screenshot", [this](AppHandle&, const CommandArgs& args) -> Result<Json> {
            auto mode = args.string("mode");
            if (!mode) return mode.error();
            // The table expects a null region to count as absent ("whole"), while any object
            // counts as given.
            const Json* region = args.optional_value("region");
            ran.push_back("take_screenshot " + *mode + (region ? " region" : " whole"));
            return Json("/v/zorvo-1.png");
        });
        table.add("upload_file", [this](AppHandle&, const CommandArgs& args) -> Result<Json> {
            auto paths = args.string_list("paths");
            if (!paths) return paths.error();
            // A null title is accepted, but an integer title is an error.
            auto title = args.optional_string("title");
            if (!title) return title.error();
            ran.push_back("upload_file " + std::to_string(paths->size()));
            return Json(nullptr);
        });
        table.add("get_post", [](AppHandle&, const CommandArgs&) -> Result<Json> {
            // Its text, "no API key set", is what the answer must carry.
            return AppError::no_api_key();
        });
        table.add("list_local_files", [](AppHandle&, const CommandArgs&) -> Result<Json> {
            // The 0xFF byte is not valid UTF-8, so turning the answer into JSON text fails.
            return Json(std::string("bad \xFF utf8"));
        });
    }

    // Returns whether dispatch took the call. Each answer is pushed into `answers` by the
    // callback.
    bool call(const std::string& name, Json args) {
        CommandCall call{name, std::move(args), "main",
                         [this](CommandAnswer answer) { answers.push_back(std::move(answer)); }};
        return dispatch_command(app.handle(), table, std::move(call));
    }
};

TEST(Dispatcher, OnlyExactNamesAreHandled) {
    Harness h;
    // A trailing space, different case, a hyphen or an empty name each makes dispatch return
    // false, queue nothing and answer nothing.
    for (const char* name : {"take_screenshot ", "Take_screenshot", "take-screenshot", ""}) {
        EXPECT_FALSE(h.call(name, {{"mode", "fullscreen"}})) << name;
    }
    EXPECT_EQ(h.runtime.pending(), 0u);
    EXPECT_TRUE(h.answers.empty());
    EXPECT_EQ(command_not_found_text("Take_screenshot"), "Command Take_screenshot not found");
}

TEST(Dispatcher, ReturnsBeforeTheCommandRunsAndAnswersOnce) {
    Harness h;
    EXPECT_TRUE(h.call("take_screenshot", {{"mode", "fullscreen"}}));
    EXPECT_TRUE(h.ran.empty());
    EXPECT_TRUE(h.answers.empty());
    h.runtime.run_all();
    ASSERT_EQ(h.answers.size(), 1u);
    EXPECT_TRUE(h.answers[0].ok);
    // The answer holds serialized JSON, so the string keeps its quotes.
    EXPECT_EQ(h.answers[0].json, "\"/v/zorvo-1.png\"");
}

TEST(Dispatcher, ArgumentTable) {
    struct Case {
        const char* name;
        Json args;
        bool ok;
        std::string answer_or_ran;
    };
    // Errors are answered as JSON strings that name the argument and command. An array instead of
    // an object reads as the key being missing.
    const std::vector<Case> cases = {
        {"set_hotkey_capture", Json::object(), false,
         R"("invalid argument `active` of command `set_hotkey_capture`: the required key is missing")"},
        {"set_hotkey_capture",
         {{"active", "yes"}},
         false,
         R"("invalid argument `active` of command `set_hotkey_capture`: expected a boolean, found a string")"},
        {"set_hotkey_capture",
         {{"active", nullptr}},
         false,
         R"("invalid argument `active` of command `set_hotkey_capture`: expected a boolean, found null")"},
        {"set_hotkey_capture", {{"active", true}, {"extra", 1}}, true, "set_hotkey_capture 1"},
        {"take_screenshot", {{"mode", "fullscreen"}}, true, "take_screenshot fullscreen whole"},
        {"take_screenshot",
         {{"mode", "fullscreen"}, {"region", nullptr}},
         true,
         "take_screenshot fullscreen whole"},
        {"take_screenshot",
         {{"mode", "region"}, {"region", {{"x", 1}}}},
         true,
         "take_screenshot region region"},
        {"upload_file", {{"paths", {"/a", "/b"}}, {"title", nullptr}}, true, "upload_file 2"},
        {"upload_file",
         {{"paths", {"/a", 3}}},
         false,
         R"("invalid argument `paths` of command `upload_file`: expected a list of strings, found an integer")"},
        {"upload_file",
         {{"paths", Json::array()}, {"title", 5}},
         false,
         R"("invalid argument `title` of command `upload_file`: expected a string, found an integer")"},
        {"set_hotkey_capture", Json::array(), false,
         R"("invalid argument `active` of command `set_hotkey_capture`: the required key is missing")"},
    };
    for (const Case& c : cases) {
        Harness h;
        ASSERT_TRUE(h.call(c.name, c.args));
        h.runtime.run_all();
        ASSERT_EQ(h.answers.size(), 1u);
        EXPECT_EQ(h.answers[0].ok, c.ok) << c.args.dump();
        if (c.ok) {
            EXPECT_EQ(h.ran, std::vector<std::string>{c.answer_or_ran}) << c.args.dump();
        } else {
            EXPECT_TRUE(h.ran.empty()) << "the body must not run: " << c.args.dump();
            EXPECT_EQ(h.answers[0].json, c.answer_or_ran);
        }
    }
}

// The arguments passed here are ignored by the stub.
TEST(Dispatcher, BodyErrorsAndSerializerErrorsAnswerWithTheirTextOnly) {
    Harness h;
    // Both calls are queued before run_all, and the answers arrive in call order.
    h.call("get_post", {{"code", "abc"}});
    h.call("list_local_files", Json::object());
    h.runtime.run_all();
    ASSERT_EQ(h.answers.size(), 2u);
    EXPECT_FALSE(h.answers[0].ok);
    EXPECT_EQ(h.answers[0].json, "\"no API key set\"");
    EXPECT_FALSE(h.answers[1].ok);
    // The serializer error's text must mention UTF-8.
    EXPECT_NE(h.answers[1].json.find("UTF-8"), std::string::npos) << h.answers[1].json;
}

TEST(Dispatcher, CallsRunConcurrentlyOnARealRuntime) {
    ThreadPoolRuntime runtime(4, 2);
    FakeApp app(&runtime);
    CommandTable table;
    // Each call waits until another has started: calls run one after another never see that,
    // however slow or fast the machine. The deadline only ends a run that would hang.
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int saw_another = 0;
    int answered = 0;
    // Each body counts itself started, then waits up to 30 s for a second start. If the calls run
    // one after another, the first one times out and only the second counts, leaving saw_another
    // at 1.
    table.add("overlap", [&](AppHandle&, const CommandArgs&) -> Result<Json> {
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        // wait_for with a predicate returns whether the predicate held, not just whether the
        // thread woke.
        if (changed.wait_for(lock, std::chrono::seconds(30), [&] { return started >= 2; })) {
            ++saw_another;
        }
        return Json(nullptr);
    });
    for (int i = 0; i < 2; ++i) {
        dispatch_command(app.handle(), table,
                         {"overlap", Json::object(), "main", [&](CommandAnswer) {
                              std::lock_guard lock(mutex);
                              ++answered;
                              changed.notify_all();
                          }});
    }
    std::unique_lock lock(mutex);
    // 90 s leaves room for two 30 s waits in a row before giving up.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(90), [&] { return answered == 2; }));
    EXPECT_EQ(saw_another, 2) << "a call ran alone: the calls did not run at the same time";
}

}  // namespace
}  // namespace zorvo

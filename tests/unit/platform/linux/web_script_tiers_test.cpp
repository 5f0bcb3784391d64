#include "platform/linux/web_script_tiers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace zorvo {
namespace {

std::optional<std::string> switch_value() {
    const char* value = std::getenv(kScriptTopTierSwitch);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// The processes started afterwards read the switch from the environment; the user's own choice,
// either way, is left as it is.
TEST(WebScriptTiers, TopTierIsOffUnlessTheUserChose) {
    const std::optional<std::string> before = switch_value();
    struct Case {
        std::optional<std::string> set_by_user;
        std::string expected;
    };
    for (const Case& c : {Case{std::nullopt, "false"}, Case{"true", "true"}, Case{"0", "0"}}) {
        if (c.set_by_user) {
            setenv(kScriptTopTierSwitch, c.set_by_user->c_str(), 1);
        } else {
            unsetenv(kScriptTopTierSwitch);
        }
        keep_web_scripts_below_top_tier();
        EXPECT_EQ(switch_value(), c.expected) << "set by the user: " << c.set_by_user.value_or("-");
    }
    if (before) {
        setenv(kScriptTopTierSwitch, before->c_str(), 1);
    } else {
        unsetenv(kScriptTopTierSwitch);
    }
}

}  // namespace
}  // namespace zorvo

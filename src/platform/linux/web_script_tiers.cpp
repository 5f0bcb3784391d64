/*
 * Writes the engine's switch into this process's environment, where the web processes later read
 * it.
 */
#include "platform/linux/web_script_tiers.h"

#include <cstdlib>

namespace zorvo {

void keep_web_scripts_below_top_tier() {
    setenv(kScriptTopTierSwitch, "false", /*overwrite=*/0);
}

}  // namespace zorvo

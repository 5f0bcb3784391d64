// The pages' web process against its memory budget, through the web shell in this process on a
// private X server: what the engine can rebuild is given back once the process is past it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "web_shell_fixture.h"

namespace zorvo {
namespace {

using testing::anonymous_kib;
using testing::DesktopSession;
using testing::page_value;
using testing::web_process;

class WebProcessBudget : public testing::WebShellPages {};

// The engine keeps what it can rebuild or collect (compiled scripts, style, fonts, resources,
// garbage a quiet page never allocates past) until it is short of memory, and its own idea of
// short is a share of the machine. The main page here draws on a few large canvases and lets go of
// them: nothing allocates after that, so nothing makes the engine collect them. Past the shell's
// budget the engine must release within a few of its measurements, which collects them; with the
// engine's own limit their pixels stayed for good.
TEST_F(WebProcessBudget, MemoryPastTheBudgetIsGivenBack) {
    auto process = web_process();
    ASSERT_TRUE(process.has_value()) << "no web process";
    const long before = anonymous_kib(*process);
    // Six 2048 x 2048 canvases, 16 MiB of pixels each, drawn on and held until their memory has
    // been read: a collection or a release before then would make them look small.
    ASSERT_EQ(page_value(main_view, R"((() => {
        const canvases = window.__canvases = [];
        for (let i = 0; i < 6; i++) {
            const canvas = document.createElement('canvas');
            canvas.width = canvas.height = 2048;
            const draw = canvas.getContext('2d');
            draw.fillStyle = `rgb(${i * 40}, 90, 160)`;
            draw.fillRect(0, 0, 2048, 2048);
            draw.getImageData(0, 0, 1, 1);
            canvases.push(canvas);
        }
        return canvases.length;
    })())"),
              "6");
    const long grown = anonymous_kib(*process) - before;
    ASSERT_GT(grown, 48 * 1024) << "the canvases took only " << grown << " KiB";
    ASSERT_EQ(page_value(main_view, "(window.__canvases = null, true)"), "true");

    long now = 0;
    EXPECT_TRUE(DesktopSession::wait_for(
        [&] {
            now = anonymous_kib(*process);
            return now - before < grown / 2;
        },
        std::chrono::seconds(120)))
        << "the web process kept " << (now - before) << " KiB of the " << grown
        << " KiB the canvases took";
}

}  // namespace
}  // namespace zorvo

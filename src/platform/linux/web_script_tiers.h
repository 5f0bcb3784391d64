#pragma once

namespace zorvo {

// The script engine's switch for its last, optimising compiler tier, read from the environment
// by every process that runs scripts: the pages' web processes inherit it from this one.
inline constexpr const char* kScriptTopTierSwitch = "JSC_useFTLJIT";

// Keeps the pages' scripts below the script engine's top tier. The engine compiles a page's
// hottest functions a last time with that tier, on a worker thread: 100 ms and more of one core
// for a function of the pages' view library on a small machine. What needs the worker stopped
// waits for it on the page's thread: the engine's release of compiled scripts, which the web
// process's memory budget asks for while a library of hundreds of cards is shown, waited 77-138 ms,
// and the library stalled up to half a second while scrolled. The pages' scripts (event handlers,
// the drawing of a view) need no more than the tiers below it, whose compilations are short. A
// value the user set stays. Call before any other thread starts.
void keep_web_scripts_below_top_tier();

}  // namespace zorvo

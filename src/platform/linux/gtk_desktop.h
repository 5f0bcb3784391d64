#pragma once

#include <atomic>
#include <string_view>

#include "core/main_thread.h"
#include "core/result.h"
#include "platform/app_lifecycle.h"

namespace zorvo {

// The GTK desktop on X11 that the program runs on: what start-up does before any window, and the
// event loop that runs until the program ends.
namespace gtk_desktop {

// Chooses X11 (XWayland on a Wayland session), which global shortcuts and window placement need,
// and lets threads share the display connection. Before any thread starts.
void prepare_process();

// Opens the display as the program "zorvo", whose windows are grouped under that class; an error
// that names DISPLAY when there is none.
Status open_display(int& argc, char**& argv);

// The windows' icon: a themed icon by name, or a PNG image (kept when it does not load).
void set_window_icon_name(const char* icon_name);
void set_window_icon(std::string_view png_bytes);

// Runs the event loop until the lifecycle ends it.
void run_event_loop();

}  // namespace gtk_desktop

// Ends the GTK event loop from any thread, remembering the exit code.
class GtkLifecycle final : public AppLifecycle {
  public:
    explicit GtkLifecycle(MainThread& main_thread) : main_thread_(main_thread) {}
    void exit(int code) override;
    int code() const { return code_.load(); }

  private:
    MainThread& main_thread_;
    std::atomic<int> code_{0};
};

}  // namespace zorvo

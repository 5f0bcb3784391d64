#pragma once

#include <string>

#include "core/main_thread.h"
#include "platform/windows.h"

typedef struct _GtkWidget GtkWidget;

namespace zorvo {

// A GTK window of the program. Queries wait for the main thread's answer; changes are queued to
// it, so callers on any thread never touch GTK themselves.
class GtkAppWindow final : public AppWindow {
  public:
    GtkAppWindow(MainThread& main_thread, std::string label, GtkWidget* window, bool takes_focus);

    const std::string& label() const { return label_; }
    GtkWidget* widget() const { return window_; }

    Result<bool> is_visible() override;
    void show() override;
    void hide() override;
    void set_focus() override;
    std::optional<MonitorRect> current_monitor() override;
    std::optional<WindowSize> outer_size() override;
    void set_position(int32_t x, int32_t y) override;
    void set_size(WindowSize size) override;

    // Main-thread versions used by the bridge's window operations.
    void minimize_now();
    void toggle_maximize_now();

  private:
    int scale_now() const;

    MainThread& main_thread_;
    std::string label_;
    GtkWidget* window_;
    bool takes_focus_;
};

}  // namespace zorvo

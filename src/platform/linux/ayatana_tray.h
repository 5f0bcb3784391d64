#pragma once

#include <string>

#include "platform/tray_host.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace zorvo {

// The tray icon as a StatusNotifier item (libayatana-appindicator). Hosts open the menu on any
// click and report no left click, so "Open Zorvo" is also the middle-click target.
class AyatanaTray final : public TrayHost {
  public:
    // icon_folder, when not empty, holds <icon_name>.png for hosts that look there first.
    AyatanaTray(std::string id, std::string icon_name, std::string icon_folder = {});
    ~AyatanaTray() override;

    Status create(const std::string& tooltip, const std::vector<TrayMenuItem>& menu,
                  std::function<void(const std::string& id)> on_menu_item) override;
    bool exists() const override { return indicator_ != nullptr; }
    Status set_menu(const std::vector<TrayMenuItem>& menu) override;
    Status set_tooltip(const std::string& tooltip) override;

  private:
    std::string id_;
    std::string icon_name_;
    std::string icon_folder_;
    AppIndicator* indicator_ = nullptr;
    std::function<void(const std::string&)> on_menu_item_;
};

}  // namespace zorvo

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace zorvo {

// One entry of the tray's menu; a separator has an empty id.
struct TrayMenuItem {
    std::string id;
    std::string text;
    // A shortcut hint shown beside the text ("F8"), in the accelerator grammar.
    std::optional<std::string> accelerator;
    bool separator = false;
    bool operator==(const TrayMenuItem&) const = default;
};

// The notification-area icon. Calls are made on the main thread.
class TrayHost {
  public:
    virtual ~TrayHost() = default;
    // Creates the icon with its tooltip and menu; menu clicks report the item's id.
    virtual Status create(const std::string& tooltip, const std::vector<TrayMenuItem>& menu,
                          std::function<void(const std::string& id)> on_menu_item) = 0;
    virtual bool exists() const = 0;
    virtual Status set_menu(const std::vector<TrayMenuItem>& menu) = 0;
    virtual Status set_tooltip(const std::string& tooltip) = 0;
};

}  // namespace zorvo

#pragma once

#include <set>
#include <vector>

#include "platform/global_shortcuts.h"

typedef struct _XDisplay Display;

namespace zorvo {

// Global shortcuts as key grabs on the X root window, through GDK's own connection. Each
// shortcut is grabbed with every combination of Caps Lock and Num Lock, so it fires whatever their
// state; key repeats of a held shortcut are not reported.
class X11Shortcuts final : public GlobalShortcuts {
  public:
    // Needs an X11 GDK display (gtk_init done).
    X11Shortcuts();
    ~X11Shortcuts() override;

    void set_handler(Handler handler) override;
    Status register_shortcut(const Accelerator& shortcut) override;
    void unregister_all() override;

    // Called by the GDK event filter.
    bool handle_key_event(unsigned keycode, unsigned state, bool pressed);

  private:
    struct Grab {
        unsigned keycode;
        unsigned modifiers;  // X modifier mask without the lock keys
        Accelerator shortcut;
    };
    unsigned lock_variants_mask() const;
    void ungrab(const Grab& grab);

    Display* display_ = nullptr;
    unsigned long root_ = 0;
    unsigned num_lock_mask_ = 0;
    Handler handler_;
    std::vector<Grab> grabs_;
    std::set<unsigned> held_keys_;
};

}  // namespace zorvo

/*
 * Turns global shortcuts into passive key grabs on the root window of GDK's X connection and
 * reports their presses and releases to one handler. The constructor finds Num Lock's modifier
 * bit, turns on detectable auto-repeat and installs an event filter for all windows.
 * register_shortcut grabs a key under each of the four Caps Lock and Num Lock combinations. The
 * filter routes each key event through handle_key_event, which matches it against the grabs and
 * drops repeats with held_keys_.
 */
#include "platform/linux/x11_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
// Xlib names its int return type Status, which is also the program's result type.
#undef Status

#include "platform/linux/key_names.h"

namespace zorvo {

namespace {

GdkFilterReturn key_filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* event = static_cast<XEvent*>(xevent);
    // Only key presses and releases are looked at; every other event goes on to GDK untouched.
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    auto* self = static_cast<X11Shortcuts*>(data);
    bool ours =
        self->handle_key_event(event->xkey.keycode, event->xkey.state, event->type == KeyPress);
    // A matched event is removed, so GDK does not also turn it into a GTK key event.
    return ours ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

unsigned x_modifiers(uint8_t modifiers) {
    unsigned mask = 0;
    if (modifiers & kModShift) mask |= ShiftMask;
    if (modifiers & kModControl) mask |= ControlMask;
    // Alt and Super map to Mod1 and Mod4; handle_key_event masks incoming states with these same
    // four bits, so grab and event compare alike.
    if (modifiers & kModAlt) mask |= Mod1Mask;
    if (modifiers & kModSuper) mask |= Mod4Mask;
    return mask;
}

}  // namespace

X11Shortcuts::X11Shortcuts() {
    GdkDisplay* gdk_display = gdk_display_get_default();
    display_ = GDK_DISPLAY_XDISPLAY(gdk_display);
    root_ = DefaultRootWindow(display_);
    // Num Lock's modifier bit varies between keyboards; find it in the modifier map.
    XModifierKeymap* map = XGetModifierMapping(display_);
    KeyCode num_lock = XKeysymToKeycode(display_, XStringToKeysym("Num_Lock"));
    // Row mod of the map lists the keycodes of modifier bit 1<<mod: with Num Lock in row 4 (Mod2)
    // the mask becomes 0x10. With no Num Lock keycode it stays 0.
    for (int mod = 0; map != nullptr && mod < 8; ++mod) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (num_lock != 0 && map->modifiermap[mod * map->max_keypermod + k] == num_lock) {
                num_lock_mask_ = 1u << mod;
            }
        }
    }
    if (map != nullptr) XFreeModifiermap(map);
    Bool supported = False;
    // With detectable auto-repeat, a held key repeats as presses only instead of release and press
    // pairs, which the repeat check in handle_key_event relies on.
    XkbSetDetectableAutoRepeat(display_, True, &supported);
    // A null window installs the filter for every window's events, with this object as its data;
    // the destructor removes the same filter and data pair.
    gdk_window_add_filter(nullptr, key_filter, this);
}

X11Shortcuts::~X11Shortcuts() {
    // The filter is removed first, so no later event is routed to this object while its grabs are
    // released.
    gdk_window_remove_filter(nullptr, key_filter, this);
    unregister_all();
}

void X11Shortcuts::set_handler(Handler handler) {
    handler_ = std::move(handler);
}

unsigned X11Shortcuts::lock_variants_mask() const {
    return LockMask | num_lock_mask_;
}

Status X11Shortcuts::register_shortcut(const Accelerator& shortcut) {
    std::string name = keysym_name_for_code(shortcut.code);
    KeySym keysym = name.empty() ? NoSymbol : XStringToKeysym(name.c_str());
    // Keycode 0 stands both for a name with no keysym and for a key this keyboard's layout lacks.
    KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display_, keysym);
    if (keycode == 0) return AppError::message("this keyboard has no " + shortcut.code + " key");
    unsigned modifiers = x_modifiers(shortcut.modifiers);
    // Duplicates compare modifiers without the lock bits, the form in which grabs are stored.
    for (const Grab& grab : grabs_) {
        if (grab.keycode == keycode && grab.modifiers == modifiers) {
            return AppError::message("already registered");
        }
    }
    GdkDisplay* gdk_display = gdk_display_get_default();
    // X reports grab errors asynchronously; the XSync below makes them arrive before the trap is
    // popped, so error catches a failure of any of the four grabs.
    gdk_x11_display_error_trap_push(gdk_display);
    const unsigned variants[] = {0u, LockMask, num_lock_mask_, LockMask | num_lock_mask_};
    for (unsigned variant : variants) {
        XGrabKey(display_, keycode, modifiers | variant, root_, False, GrabModeAsync,
                 GrabModeAsync);
    }
    XSync(display_, False);
    int error = gdk_x11_display_error_trap_pop(gdk_display);
    Grab grab{keycode, modifiers, shortcut};
    if (error != 0) {
        // Release whichever variants did succeed, so a half-held shortcut never lingers.
        ungrab(grab);
        // BadAccess is the server's answer when another client already holds the same key grab.
        return AppError::message(error == BadAccess ? "taken by another program"
                                                    : "refused by the X server");
    }
    grabs_.push_back(std::move(grab));
    return {};
}

void X11Shortcuts::ungrab(const Grab& grab) {
    GdkDisplay* gdk_display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk_display);
    const unsigned variants[] = {0u, LockMask, num_lock_mask_, LockMask | num_lock_mask_};
    for (unsigned variant : variants) {
        XUngrabKey(display_, grab.keycode, grab.modifiers | variant, root_);
    }
    XSync(display_, False);
    // Errors are ignored: a variant that was never grabbed, as after a failed register, has
    // nothing to release.
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

void X11Shortcuts::unregister_all() {
    for (const Grab& grab : grabs_) ungrab(grab);
    grabs_.clear();
    // Held state is cleared too, so a key held now does not swallow its first press once shortcuts
    // are registered again.
    held_keys_.clear();
}

bool X11Shortcuts::handle_key_event(unsigned keycode, unsigned state, bool pressed) {
    // Only the four shortcut modifiers are kept, so Caps Lock, Num Lock and mouse button bits in
    // state do not prevent a match.
    unsigned modifiers = state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    for (const Grab& grab : grabs_) {
        if (grab.keycode != keycode || grab.modifiers != modifiers) continue;
        if (pressed) {
            // With detectable auto-repeat a held key sends presses only; the first one counts.
            if (!held_keys_.insert(keycode).second) return true;
        } else {
            held_keys_.erase(keycode);
        }
        if (handler_) handler_(grab.shortcut, pressed);
        return true;
    }
    // A release that matched no grab still clears the key. Press Ctrl+F9 and let go of Ctrl first:
    // F9's release then comes without Control and matches nothing. Without this, F9 would stay
    // held and its next press would be taken for a repeat.
    if (!pressed) held_keys_.erase(keycode);
    return false;
}

}  // namespace zorvo

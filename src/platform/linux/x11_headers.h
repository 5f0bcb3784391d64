#pragma once

// The X headers the screen grab uses, included in one place because Xlib names its status type
// with a macro that would hide ours: it is taken out once all of them are in.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#undef Status

#include "platform/linux/gtk_main_thread.h"

#include <glib.h>

namespace zorvo {

GtkMainThread::GtkMainThread() : owner_(std::this_thread::get_id()) {}

bool GtkMainThread::post(std::function<void()> fn) {
    if (!open_.load()) return false;
    auto* work = new std::function<void()>(std::move(fn));
    // Always queued, also from the main thread itself, so posted work never runs inside its
    // poster.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        work, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return true;
}

bool GtkMainThread::is_current() const {
    return std::this_thread::get_id() == owner_;
}

void GtkMainThread::close() {
    open_.store(false);
}

}  // namespace zorvo

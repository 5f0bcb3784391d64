#include "core/log.h"

#include <unistd.h>

#include <string>

namespace zorvo {

void log_line(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    // One write call per line keeps lines whole when threads log at once.
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written <= 0) return;
        data += written;
        left -= static_cast<size_t>(written);
    }
}

}  // namespace zorvo

#include "app/run.h"

#include <cstdio>

#include "app/app_handle.h"
#include "app/settings_file.h"
#include "platform/linux/xdg_folders.h"

namespace zorvo {

int run(int, char**) {
    std::fprintf(stderr, "Zorvo: the desktop shell is not built yet; only the core library is.\n");
    return 0;
}

}  // namespace zorvo

/*
 * Forwards to run_program with empty web shell options, returning its exit code.
 */
#include "app/run.h"

#include "platform/linux/program.h"

namespace zorvo {

int run(int argc, char** argv) {
    return run_program(argc, argv, WebShellOptions{});
}

}  // namespace zorvo

/*
 * Runs the program with default web shell options and returns its exit code.
 */
#include "app/program/run.h"

#include "app/program/program.h"

namespace zorvo {

int run(int argc, char** argv) {
    return run_program(argc, argv, WebShellOptions{});
}

}  // namespace zorvo

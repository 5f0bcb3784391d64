#pragma once

namespace zorvo {

// Builds the application and runs it until it exits; returns the process exit code.
int run(int argc, char** argv);

}  // namespace zorvo

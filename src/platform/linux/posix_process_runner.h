#pragma once

#include "platform/process_runner.h"

namespace zorvo {

// Programs started with posix_spawn in a process group of their own, so a watchdog or a cancel
// can kill the program together with anything it started.
class PosixProcessRunner final : public ProcessRunner {
  public:
    Result<ProcessOutcome> run(const ProcessRequest& request) override;
    Status start_detached(const std::filesystem::path& program,
                          const std::vector<std::string>& args) override;
};

}  // namespace zorvo

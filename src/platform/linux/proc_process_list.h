#pragma once

#include <filesystem>

#include "platform/process_list.h"

namespace zorvo {

// Reads the process list from a proc file system. Each process gives its `comm` (which the
// kernel cuts to 15 bytes) and the base name of argv[0], split at "/" and "\" so that a Windows
// game under Wine or Proton shows as "Game.exe" with its full name.
class ProcProcessList final : public ProcessList {
  public:
    explicit ProcProcessList(std::filesystem::path root = "/proc") : root_(std::move(root)) {}
    std::vector<std::string> image_names() override;

  private:
    std::filesystem::path root_;
};

}  // namespace zorvo

#pragma once

#include <string>
#include <vector>

namespace zorvo {

// The image names of the running processes, as game detection matches them. One process may
// give several names (its short name and the name it was started as); order is not significant.
class ProcessList {
  public:
    virtual ~ProcessList() = default;
    // Never fails: a process that cannot be read is left out, and a listing that cannot be made
    // at all gives an empty list.
    virtual std::vector<std::string> image_names() = 0;
};

}  // namespace zorvo

#pragma once

#include "platform/thread_priorities.h"

namespace zorvo {

// The grab thread's raised nice value, set directly or lent by RealtimeKit, passed on to the
// threads and programs the raised thread starts.
class RaisedThreadPriorities final : public ThreadPriorities {
  public:
    Status raise_calling_thread_and_its_children() override;
};

}  // namespace zorvo

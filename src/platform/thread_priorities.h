#pragma once

#include "core/result.h"

namespace zorvo {

// Raises a thread above ordinary work where the system grants it, for work that must keep pace
// with a live capture however busy the machine is.
class ThreadPriorities {
  public:
    virtual ~ThreadPriorities() = default;
    // Raises the calling thread; the threads and programs it starts from then on run raised too.
    // Error (Message): why the system refused; the thread then keeps its priority.
    virtual Status raise_calling_thread_and_its_children() = 0;
};

}  // namespace zorvo

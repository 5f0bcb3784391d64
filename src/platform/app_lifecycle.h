#pragma once

namespace zorvo {

// Ends the program through its event loop.
class AppLifecycle {
  public:
    virtual ~AppLifecycle() = default;
    // Asks the event loop to end; the process then exits with the code. Callable from any thread.
    virtual void exit(int code) = 0;
};

}  // namespace zorvo

#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zorvo::testing {

// While alive, the calling thread does without the superuser's powers over file permissions
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so a test run as root meets a mode-000 file or a
// read-only folder as a user would. Capabilities belong to the thread: only code running on the
// creating thread is affected. Does nothing for a process that lacks them anyway.
class WithoutFileOverrides {
  public:
    WithoutFileOverrides() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        lowered[0].effective &= ~kOverrides;
        lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutFileOverrides() {
        if (lowered_) ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutFileOverrides(const WithoutFileOverrides&) = delete;
    WithoutFileOverrides& operator=(const WithoutFileOverrides&) = delete;

    // Whether file permissions now bind this thread.
    bool in_force() const { return lowered_ || ::geteuid() != 0; }

  private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
};

}  // namespace zorvo::testing

// Permissions that hold for root as well: a test that makes a folder read-only must not find it
// written anyway because it runs as root.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace cv::test {

// While it lives, the calling thread writes files as an ordinary user would: root's override of
// file permissions (CAP_DAC_OVERRIDE) leaves its effective set. Threads started meanwhile inherit
// that, so an update started in its scope runs its worker and script threads without it. It is
// put back at the end; without the capability nothing changes.
class ScopedNoFileOverride {
 public:
  ScopedNoFileOverride() {
    if (!Read()) return;
    const __u32 bit = 1u << CAP_DAC_OVERRIDE;
    if ((data_[0].effective & bit) == 0) return;
    data_[0].effective &= ~bit;
    dropped_ = Write();
  }
  ~ScopedNoFileOverride() {
    if (!dropped_) return;
    data_[0].effective |= 1u << CAP_DAC_OVERRIDE;
    Write();
  }
  ScopedNoFileOverride(const ScopedNoFileOverride&) = delete;
  ScopedNoFileOverride& operator=(const ScopedNoFileOverride&) = delete;

 private:
  bool Read() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    return syscall(SYS_capget, &header_, data_) == 0;
  }
  bool Write() { return syscall(SYS_capset, &header_, data_) == 0; }

  __user_cap_header_struct header_{};
  __user_cap_data_struct data_[_LINUX_CAPABILITY_U32S_3]{};
  bool dropped_ = false;
};

}  // namespace cv::test

// Tests' capture of the net SDK's log: every line from DEBUG up while it lives, kept by the
// shared test log capture. One at a time: it installs itself as the logger's receiver.
//
// Thread-safe: lines arrive on the plugins' threads while the test reads them.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_NET_SDK_LOG_CAPTURE_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_NET_SDK_LOG_CAPTURE_H_

#include <stdint.h>

#include <string>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "tests/support/log_capture.h"

namespace oxunet {

class NetSdkLogCapture : public qx::test::CapturedLines {
 public:
  NetSdkLogCapture() { NetSdkLogger::Instance().SetParam(this, &Collect, kNetSdkLogDebug); }
  // The logger drops its receiver under its lock, so no line arrives after this.
  ~NetSdkLogCapture() { NetSdkLogger::Instance().SetParam(nullptr, nullptr, kNetSdkLogDebug); }
  NetSdkLogCapture(const NetSdkLogCapture&) = delete;
  NetSdkLogCapture& operator=(const NetSdkLogCapture&) = delete;

  bool Has(const std::string& part) const { return Contains(part); }

 private:
  // Runs under the logger's lock; takes only the store's.
  static void Collect(void* self, int32_t level, const char* line) {
    static_cast<NetSdkLogCapture*>(self)->Add(line, level);
  }
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_NET_SDK_LOG_CAPTURE_H_

// For tests: keeps the value one switch of the process-wide record holds and puts it back on
// destruction, so a test that flips it leaves the next test (in the same process, in any order)
// the record it found.
//
// Thread-compatible: use it only while no engine thread writes the switch.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_BASE_SCOPED_SWITCH_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_BASE_SCOPED_SWITCH_H_

#include "media_core/qos_client/hovt/components/base/relaxed_atomic.h"

namespace mrtc_qos {

template <typename T>
class ScopedSwitch {
 public:
  // `field` must outlive this object.
  explicit ScopedSwitch(RelaxedAtomic<T>* field) : field_(field), saved_(field->load()) {}
  ~ScopedSwitch() { *field_ = saved_; }
  ScopedSwitch(const ScopedSwitch&) = delete;
  ScopedSwitch& operator=(const ScopedSwitch&) = delete;

 private:
  RelaxedAtomic<T>* const field_;
  const T saved_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_BASE_SCOPED_SWITCH_H_

// mrtc_qos::AdaptationObserverInterface: what the quality scaler and the CPU over-use detector
// call to ask for a lower or higher resolution or frame rate.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_ADAPTATION_OBSERVER_INTERFACE_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_ADAPTATION_OBSERVER_INTERFACE_H_

namespace mrtc_qos {

class AdaptationObserverInterface {
 public:
  enum AdaptReason : int { kQuality = 0, kCpu = 1, kBandwidth = 2 };

  virtual void AdaptUp(AdaptReason reason) = 0;
  virtual void AdaptDown(AdaptReason reason) = 0;

 protected:
  virtual ~AdaptationObserverInterface() = default;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_ADAPTATION_OBSERVER_INTERFACE_H_

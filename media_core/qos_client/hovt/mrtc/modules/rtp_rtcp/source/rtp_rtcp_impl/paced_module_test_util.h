// For tests: one RTP/RTCP module as the call runs it, its periodic work on a module process
// thread and its packets released by a pacer on a pacer thread through a packet router.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_RTCP_IMPL_PACED_MODULE_TEST_UTIL_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_RTCP_IMPL_PACED_MODULE_TEST_UTIL_H_

#include <memory>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/paced_sender.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/packet_router.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_impl/rtp_rtcp.h"
#include "media_core/qos_client/hovt/mrtc/modules/utility/process_thread.h"

namespace mrtc_qos {
namespace test {

class PacedModule {
 public:
  // The transports must outlive this object.
  PacedModule(mrtc::Clock* clock, RtpTransport* rtp_transport, Transport* rtcp_transport,
              uint32_t pacing_bps, uint32_t padding_bps)
      : router_(nullptr, clock), pacer_(clock, &router_, nullptr, nullptr) {
    pacer_.SetPacingRates(pacing_bps, padding_bps);
    RtpRtcp::Configuration config;
    config.clock = clock;
    config.outgoing_transport = rtp_transport;
    config.rtcp_transport = rtcp_transport;
    config.paced_sender = &pacer_;
    config.transport_sequence_number_allocator = &router_;
    module_ = RtpRtcp::Create(config);
    router_.AddSendRtpModule(module_.get());
  }
  ~PacedModule() {
    Stop();
    router_.RemoveSendRtpModule(module_.get());
  }
  PacedModule(const PacedModule&) = delete;
  PacedModule& operator=(const PacedModule&) = delete;

  RtpRtcp* module() { return module_.get(); }

  void Start() {
    pacer_thread_->RegisterModule(&pacer_, HOVT_MODULE_PLACE);
    module_thread_->RegisterModule(module_.get(), HOVT_MODULE_PLACE);
    pacer_thread_->Start();
    module_thread_->Start();
    started_ = true;
  }
  // Both threads have stopped when it returns; nothing sends afterwards.
  void Stop() {
    if (!started_) return;
    started_ = false;
    module_thread_->Stop();
    pacer_thread_->Stop();
    module_thread_->DeRegisterModule(module_.get());
    pacer_thread_->DeRegisterModule(&pacer_);
  }

 private:
  PacketRouter router_;
  PacedSender pacer_;
  std::unique_ptr<RtpRtcp> module_;
  std::unique_ptr<ProcessThread> pacer_thread_ = ProcessThread::Create("HOVT_PacerThread");
  std::unique_ptr<ProcessThread> module_thread_ = ProcessThread::Create("HOVT_ModuleProcessThread");
  bool started_ = false;
};

}  // namespace test
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_RTCP_IMPL_PACED_MODULE_TEST_UTIL_H_

/*
 * Exercises a Call with its real worker, module, pacer and FEC threads on the real clock. The
 * fixture supplies one notify context, one transport controller, transports that swallow packets
 * and an observer that records rate decisions together with the thread they arrived on. Each test
 * creates its own Call from these, starts it, and checks thread lifetime, the route of rate
 * decisions, RTCP delivery by media type, the padding flag or the RTCP event log. Since callbacks
 * come from other threads, the recorders lock their data and hand out copies.
 */
#include "media_core/qos_client/hovt/mrtc/call/call.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"
#include "tests/support/process_threads.h"

namespace mrtc_qos {
namespace {

// Written to by the call's worker thread and read by the test thread, so the list is touched only
// under the mutex.
class RecordingObserver : public SendSideCongestionController::Observer {
 public:
  void OnNetworkChanged(uint32_t target_bitrate_bps, uint8_t, uint8_t, bool, int64_t rtt_ms,
                        int64_t) override {
    // Linux limits a thread name to 15 characters plus the terminator, which is why the names
    // expected in these tests are cut short, as in "HOVT_PacerThrea".
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({target_bitrate_bps, rtt_ms, name});
    cv_.notify_all();
  }
  struct Call {
    uint32_t target;
    int64_t rtt;
    std::string thread;
  };
  // The calls so far once one with `target` came (or after 5 s).
  std::vector<Call> WaitForTarget(uint32_t target) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate searches the whole list, so a decision that came before the wait began is
    // found at once. On a timeout the list is returned as it stands, and the caller's own
    // expectations fail instead of the test hanging.
    cv_.wait_for(lock, std::chrono::seconds(5), [&] {
      for (const Call& c : calls_) {
        if (c.target == target) return true;
      }
      return false;
    });
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
};

// Reports success for every packet and drops it, for tests that don't look at what is sent.
class NullTransport : public RtpTransport, public Transport {
 public:
  bool SendRtp(const uint8_t*, size_t, const PacketOptions&) override { return true; }
  bool SendRtcp(const uint8_t*, size_t) override { return true; }
};

class CallTest : public ::testing::Test {
 protected:
  CallTest() {
    // The settings, the controller and the stream configurations all share this one context, so a
    // test can read from context_ what the call wrote there.
    settings_.notify_context = &context_;
    controller_ = std::make_shared<RtpTransportControllerSend>(
        mrtc::Clock::GetRealTimeClock(), nullptr, 30000, 300000, 2000000, &context_, 4);
    observer_ = std::make_shared<RecordingObserver>();
  }

  AudioStreamSettings AudioConfig(uint32_t ssrc) {
    AudioStreamSettings config;
    config.rtp.ssrc = ssrc;
    config.send_codec.payload_type = 111;
    config.send_codec.name = "MPEG4-GENERIC";
    config.send_transport = &transport_;
    config.rtcp_transport = &transport_;
    config.notify_context = &context_;
    return config;
  }
  VideoStreamSettings VideoConfig(std::vector<uint32_t> ssrcs) {
    VideoStreamSettings config;
    config.rtp.ssrcs = std::move(ssrcs);
    config.rtp.payload_type = 96;
    config.send_transport = &transport_;
    config.rtcp_transport = &transport_;
    config.notify_context = &context_;
    config.track_id = "qel video";
    return config;
  }

  // Declared before the controller, which holds a pointer to it: members are destroyed in reverse
  // order, so the context outlives the fixture's controller reference, and each test's local call
  // is gone before either.
  ServerNotifyContext context_;
  CallSettings settings_;
  NullTransport transport_;
  std::shared_ptr<RtpTransportControllerSend> controller_;
  std::shared_ptr<RecordingObserver> observer_;
};

TEST_F(CallTest, NamedThreadsRunWhileStartedAndAreGoneAfterDestruction) {
#if defined(__aarch64__)
  // The cross build runs under an emulated CPU, which starts threads of its own in the process
  // being counted; the count is checked on the host build.
  GTEST_SKIP() << "the emulator's own threads are counted";
#endif
  // A sanitizer's helper thread starts with the process's first thread; let it start before the
  // count is taken.
  std::thread([] {}).join();
  // The fixture has already built the controller and the observer, so any thread of theirs belongs
  // to the baseline and the difference is due to the call alone.
  const int baseline = qx::test::ThreadCountWithoutJvm();
  auto call = Call::Create(settings_, controller_, observer_);
  call->Start();
  EXPECT_TRUE(call->IsStarted());
  for (const char* name :
       {"HOVT_ModuleProc", "HOVT_PacerThrea", "HOVT_fec_thread", "hovt_call_worke"}) {
    EXPECT_EQ(qx::test::ThreadsNamedSettlingAt(name, 1), 1) << name;
  }
  call->Stop();
  EXPECT_FALSE(call->IsStarted());
  // Stop has to end these three threads before it returns, as they are counted right after it. The
  // worker is left out here because it is checked only once the call is destroyed.
  EXPECT_EQ(qx::test::ThreadsNamed("HOVT_PacerThrea"), 0);
  EXPECT_EQ(qx::test::ThreadsNamed("HOVT_fec_thread"), 0);
  EXPECT_EQ(qx::test::ThreadsNamed("HOVT_ModuleProc"), 0);
  call.reset();
  EXPECT_EQ(qx::test::ThreadCountSettlingAt(baseline), baseline);
  EXPECT_EQ(qx::test::ThreadsNamed("hovt_call_worke"), 0);
}

TEST_F(CallTest, RateDecisionsReachTheObserverOnTheWorkerQueueOnlyWhileStarted) {
  auto call = Call::Create(settings_, controller_, observer_);
  // The cast reaches the observer interface behind the Call pointer, so the test can play the
  // congestion controller and feed in decisions of its own.
  auto* as_observer = dynamic_cast<SendSideCongestionController::Observer*>(call.get());
  ASSERT_NE(as_observer, nullptr);
  as_observer->OnNetworkChanged(111000, 0, 0, false, 20, 0);  // before Start: dropped
  call->Start();
  as_observer->OnNetworkChanged(654321, 3, 1, false, 42, 0);
  std::vector<RecordingObserver::Call> calls = observer_->WaitForTarget(654321);
  // The controller itself may decide as well; ours is the one with our figures.
  bool seen = false;
  for (const auto& c : calls) {
    // The early decision was made before the one waited for, so had it been queued in order it
    // would be in the list by now.
    EXPECT_NE(c.target, 111000u);
    EXPECT_EQ(c.thread, "hovt_call_worke");
    if (c.target == 654321u && c.rtt == 42) seen = true;
  }
  EXPECT_TRUE(seen);
  call->Stop();
}

TEST_F(CallTest, RtcpReachesTheStreamsOfItsMediaTypeAndRtpIsNotDelivered) {
  auto call = Call::Create(settings_, controller_, observer_);
  call->Start();
  rtcp::ReceiverReport rr;
  // This SSRC belongs to none of the streams below, yet the report is accepted: what counts is
  // whether a stream of the media type exists.
  rr.SetSenderSsrc(0x55);
  rtc::BufferT rtcp_bytes = rr.Build();
  const uint8_t rtp[] = {0x80, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xaa};

  // No stream yet: nobody takes the RTCP.
  EXPECT_EQ(call->DeliverPacket(MediaType::kAny, rtcp_bytes.data(), rtcp_bytes.size(), 0, false),
            DeliveryStatus::kPacketError);
  AudioSendStream* audio = call->CreateAudioSendStream(AudioConfig(0x1000));
  struct Case {
    MediaType media;
    DeliveryStatus expect;
  };
  // With just an audio stream present, kAny succeeds because one taker is enough, while kVideo
  // finds none.
  for (const Case& c : {Case{MediaType::kAudio, DeliveryStatus::kOk},
                        Case{MediaType::kVideo, DeliveryStatus::kPacketError},
                        Case{MediaType::kAny, DeliveryStatus::kOk}}) {
    EXPECT_EQ(call->DeliverPacket(c.media, rtcp_bytes.data(), rtcp_bytes.size(), 0, false),
              c.expect)
        << static_cast<int>(c.media);
  }
  // RTP gets a different answer from untaken RTCP: kUnknownSsrc, even though kAny has a stream to
  // offer.
  EXPECT_EQ(call->DeliverPacket(MediaType::kAny, rtp, sizeof(rtp), 0, false),
            DeliveryStatus::kUnknownSsrc);
  // Removed before the video stream is created, so that the kAudio delivery below fails for want
  // of an audio stream.
  call->DestroyAudioSendStream(audio);

  VideoSendStream* video = call->CreateVideoSendStream(VideoConfig({0x2000, 0x2001, 0x2002}));
  EXPECT_EQ(call->DeliverPacket(MediaType::kAudio, rtcp_bytes.data(), rtcp_bytes.size(), 0, false),
            DeliveryStatus::kPacketError);
  EXPECT_EQ(call->DeliverPacket(MediaType::kVideo, rtcp_bytes.data(), rtcp_bytes.size(), 0, false),
            DeliveryStatus::kOk);
  call->DestroyVideoSendStream(video);
  // Destroying the stream also takes it out of RTCP delivery; the same packet was accepted just
  // before.
  EXPECT_EQ(call->DeliverPacket(MediaType::kVideo, rtcp_bytes.data(), rtcp_bytes.size(), 0, false),
            DeliveryStatus::kPacketError);
  call->Stop();
}

TEST_F(CallTest, AllocationLimitsSetTheNoPaddingFlagInTheContext) {
  auto call = Call::Create(settings_, controller_, observer_);
  call->Start();
  EXPECT_TRUE(call->no_padding());
  EXPECT_EQ(context_.no_padding, 1);
  // The second argument is the padding limit. A nonzero value clears the flag in both the call and
  // the shared context, and going back to 0 below sets it again.
  call->SetAllocationLimits(100000, 250000);
  EXPECT_FALSE(call->no_padding());
  EXPECT_EQ(context_.no_padding, 0);
  EXPECT_EQ(call->GetStats().max_padding_bitrate_bps, 250000);
  call->SetAllocationLimits(100000, 0);
  EXPECT_TRUE(call->no_padding());
  EXPECT_EQ(context_.no_padding, 1);
  call->Stop();
}

// Keeps every RTCP datagram it is given.
class RtcpRecorder : public RtpTransport, public Transport, public RtcEventLog {
 public:
  bool SendRtp(const uint8_t*, size_t, const PacketOptions&) override { return true; }
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The bytes are copied because the pointer is the sender's and the test looks at them long
    // after the call returns.
    sent_.emplace_back(packet, packet + length);
    return true;
  }
  void LogOutgoingRtcpPacket(const uint8_t* packet, size_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    logged_.emplace_back(packet, packet + length);
  }
  void LogLossBasedBweUpdate(int32_t, uint8_t, int32_t) override {}
  std::vector<std::vector<uint8_t>> sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  std::vector<std::vector<uint8_t>> logged() {
    std::lock_guard<std::mutex> lock(mutex_);
    return logged_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> sent_;
  std::vector<std::vector<uint8_t>> logged_;
};

// The sender SSRC follows the 4-byte RTCP header in network byte order: bytes 00 00 10 00 at
// offsets 4 to 7 give 0x1000. A packet too short to hold it gives 0, which matches neither stream
// of the test.
uint32_t SenderSsrcOf(const std::vector<uint8_t>& rtcp) {
  return rtcp.size() < 8 ? 0
                         : (uint32_t{rtcp[4]} << 24) | (uint32_t{rtcp[5]} << 16) |
                               (uint32_t{rtcp[6]} << 8) | rtcp[7];
}

TEST_F(CallTest, TheStreamsModulesTellTheCallsEventLogOfEveryRtcpTheySend) {
  // Declared before the call so that it is destroyed after it; the call and its streams hold
  // pointers to it.
  RtcpRecorder recorder;
  // Has to be set before Create, which is handed the settings.
  settings_.event_log = &recorder;
  auto call = Call::Create(settings_, controller_, observer_);
  call->Start();
  AudioStreamSettings audio_config = AudioConfig(0x1000);
  audio_config.rtcp_transport = &recorder;
  VideoStreamSettings video_config = VideoConfig({0x2000});
  video_config.rtcp_transport = &recorder;
  AudioSendStream* audio = call->CreateAudioSendStream(audio_config);
  VideoSendStream* video = call->CreateVideoSendStream(video_config);
  // A NACK goes out at once as a receiver report with the request.
  const uint16_t lost[] = {5, 6};
  EXPECT_EQ(0, audio->rtp_rtcp()->SendNACK(lost, 2));
  EXPECT_EQ(0, video->rtp_rtcp()->SendNACK(lost, 2));
  // Both streams are destroyed and the call stopped before the recorder is read, so that no
  // further report slips in between taking the two lists.
  call->DestroyVideoSendStream(video);
  call->DestroyAudioSendStream(audio);
  call->Stop();

  // The module thread's own reports may interleave: compare as sets of datagrams.
  auto sent = recorder.sent();
  auto logged = recorder.logged();
  std::sort(sent.begin(), sent.end());
  std::sort(logged.begin(), logged.end());
  // Without this, two empty lists would compare equal and the test would pass with nothing sent.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent, logged);
  std::vector<uint32_t> senders;
  for (const auto& packet : logged) senders.push_back(SenderSsrcOf(packet));
  // Looking in the logged list is enough, as it was just shown equal to the sent one. Finding both
  // SSRCs proves that the audio and the video module each reach the log.
  EXPECT_NE(std::find(senders.begin(), senders.end(), 0x1000u), senders.end());
  EXPECT_NE(std::find(senders.begin(), senders.end(), 0x2000u), senders.end());
}

}  // namespace
}  // namespace mrtc_qos

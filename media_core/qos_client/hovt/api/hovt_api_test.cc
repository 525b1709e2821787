/*
 * Drives the engine through its plain C-style functions and checks what comes back through return
 * values, the polled status, the captured log lines and the callbacks. Callbacks run on engine
 * threads, so each one copies what it gets into a log object handed over as the user pointer,
 * which the test thread reads later. The tests create the log object before the handle, install
 * callbacks before publishing tracks, and mostly destroy the handle before judging the collected
 * events, so that nothing is still arriving. The earlier tests use small hand-made frames; the
 * last one pushes real encoded media at real-time pace over loopback UDP and examines the result
 * with external tools.
 */
#include "media_core/qos_client/hovt/api/hovt_api.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media_core/common/log/logging.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/pavl_notify_app/rtcp_parser_handler.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/pli.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtcp_pcap_test_util.h"
#include "tests/support/event_log.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_tools.h"
#include "tests/support/process_threads.h"
#include "tests/support/test_kit.h"
#include "tests/support/udp_port.h"

namespace {

using qx::test::RunCommand;
using qx::test::Succeeded;

// Linux keeps at most 15 characters of a thread's name, so these are the names as the system
// reports them, cut at that length. The callback tests compare against the same cut form.
constexpr const char* kEngineThreads[] = {"HOVT_ModuleProc", "HOVT_PacerThrea", "HOVT_fec_thread",
                                          "hovt_call_worke"};

// Counts the process's open descriptors by listing /proc/self/fd without the dot entries. Answers
// -1 when the directory cannot be opened.
int OpenFdCount() {
  int n = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  while (dirent* entry = readdir(dir)) n += entry->d_name[0] != '.';
  closedir(dir);
  return n - 1;  // the directory's own
}

// Builds a track with the transport-wide sequence number extension enabled in slot 0. Clock rate,
// channels, picture size, frame rate and maximum bitrate stay 0, and a test that depends on them
// sets them itself.
QosPubProfile Profile(bool audio, uint32_t ssrc, const char* msid, const char* codec, int pt) {
  QosPubProfile p;
  // Everything not set below must read as zero, including extension slots 1 to 7, where the
  // enabled byte decides whether an entry counts.
  std::memset(&p, 0, sizeof(p));
  p.ssrc = ssrc;
  p.is_audio = audio ? 1 : 0;
  std::snprintf(p.msid, sizeof(p.msid), "%s", msid);
  std::snprintf(p.cname, sizeof(p.cname), "qx-hovt");
  std::snprintf(p.codec, sizeof(p.codec), "%s", codec);
  p.pt = static_cast<uint16_t>(pt);
  std::snprintf(p.ext[0].url, sizeof(p.ext[0].url), "%s",
                "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01");
  // Must differ from the id of any extension a test adds in another slot; the end-to-end test uses
  // 5 for the picture id.
  p.ext[0].ext_id = 3;
  p.ext[0].enabled = 1;
  return p;
}

// Calls the functions with a null handle and otherwise mostly plausible arguments. Those with a
// result must answer -1 or null; the others must return without touching their output or
// process-wide state.
TEST(HovtApiTest, NullHandleTable) {
  hovt_video_frame_t video{};
  hovt_audio_frame_t audio{};
  EXPECT_EQ(hovt_add_video_frame(nullptr, 1, &video), -1);
  EXPECT_EQ(hovt_add_audio_frame(nullptr, 1, &audio), -1);
  EXPECT_EQ(hovt_pull_video_frame(nullptr, nullptr), nullptr);
  EXPECT_EQ(hovt_pull_audio_frame(nullptr, nullptr), nullptr);
  hovt_status_t status;
  // A recognisable fill instead of zeros: had the call cleared the structure, a zeroed one would
  // look the same before and after.
  std::memset(&status, 0x5a, sizeof(status));
  hovt_status(nullptr, &status);
  EXPECT_EQ(status.twcc_bwe, 0x5a5a5a5au);  // untouched
  // A complete receiver report header: version 2, type 0xc9 (201), length field 1, which means (1
  // + 1) * 4 = 8 bytes. Nothing about the packet itself calls for a refusal.
  const uint8_t rtcp[] = {0x80, 0xc9, 0x00, 0x01, 0, 0, 0, 1};
  QosPubProfile p = Profile(true, 1, "qel audio", "opus", 111);
  hovt_config_t config{};
  mrtc_qos::GrayClientConfig client;
  mrtc_qos::GrayQosConfig qos;
  // The dump takes no handle, so it shows configuration shared by the process. Comparing it before
  // and after proves that an update through a null handle does not reach it.
  const std::string dump_before = mrtc_qos::DumpGrayConfig();
  // None of these may crash or change anything.
  hovt_destroy(nullptr);
  hovt_streams(nullptr, &p, 1, kHovtStreamsAdd);
  hovt_sub_streams(nullptr, nullptr, 0, 0);
  hovt_incoming_rtp(nullptr, rtcp, sizeof(rtcp), nullptr);
  hovt_incoming_rtcp(nullptr, rtcp, sizeof(rtcp), nullptr);
  hovt_add_video_decoded_result(nullptr, nullptr);
  hovt_handle_notify(nullptr, 4, nullptr);
  hovt_set_config(nullptr, &config);
  hovt_api_event(nullptr, 3, nullptr);
  hovt_update_gray_config(nullptr, &client, &qos);
  EXPECT_EQ(mrtc_qos::DumpGrayConfig(), dump_before);
  hovt_set_rtp_send_callback(nullptr, nullptr, nullptr);
  hovt_set_rtcp_send_callback(nullptr, nullptr, nullptr);
  hovt_set_notify_callback(nullptr, nullptr, nullptr);
  hovt_set_qos_event_callback(nullptr, nullptr, nullptr);
  hovt_set_audio_strategy_callback(nullptr, nullptr, nullptr);
  hovt_set_video_status_strategy_callback(nullptr, nullptr, nullptr);
  hovt_set_video_event_strategy_callback(nullptr, nullptr, nullptr);
  hovt_set_audio_decode_callback(nullptr, nullptr, nullptr);
}

// Checks that a handle brings one thread of each engine name and takes them away again, then that
// repeated create and destroy leaves no thread or descriptor behind.
TEST(HovtApiTest, ThreadsLiveWithTheHandleAndCyclesReturnToTheBaseline) {
  // Anything the runtime sets up and keeps at the first thread creation is in place before the
  // baseline is taken, and so is not mistaken for a leak.
  std::thread([] {}).join();
  const int thread_baseline = qx::test::ThreadCountWithoutJvm();
  const int fd_baseline = OpenFdCount();
  hovt_handle_t h = hovt_create();
  ASSERT_NE(h, nullptr);
  for (const char* name : kEngineThreads)
    EXPECT_EQ(qx::test::ThreadsNamedSettlingAt(name, 1), 1) << name;
  hovt_destroy(h);
  for (const char* name : kEngineThreads)
    EXPECT_EQ(qx::test::ThreadsNamedSettlingAt(name, 0), 0) << name;

  // Twenty rounds make a small leak visible: one thread or descriptor lost per round would leave
  // the counts 20 too high. Each handle is destroyed straight after publishing, so the teardown
  // also has to cope with tracks that were just set up.
  for (int i = 0; i < 20; ++i) {
    hovt_handle_t cycle = hovt_create();
    QosPubProfile streams[] = {Profile(true, 100, "qel audio", "MPEG4-GENERIC", 97),
                               Profile(false, 200, "qel video", "H264", 96)};
    hovt_streams(cycle, streams, 2, kHovtStreamsAll);
    hovt_destroy(cycle);
  }
  EXPECT_EQ(qx::test::ThreadCountSettlingAt(thread_baseline), thread_baseline);
  EXPECT_EQ(OpenFdCount(), fd_baseline);
}

// Walks one audio stream through add, suspend, resume and delete with the same frame. Since the
// frame never changes, each switch between 1 and 0 can come only from the stream's state.
TEST(HovtApiTest, ShortRtcpIsRefusedAndFramesForUnknownOrSuspendedStreamsAreNotSent) {
  qx::test::LogCapture sink{rtc::LS_WARNING};
  hovt_handle_t h = hovt_create();
  // Exactly as long as their length says (on the heap, where a read past them shows under
  // AddressSanitizer): both are refused before a field of their header is read.
  const std::vector<uint8_t> two = {0x80, 0xcc};
  const std::vector<uint8_t> three = {0x80, 0xcc, 0x00};
  hovt_incoming_rtcp(h, two.data(), two.size(), nullptr);
  hovt_incoming_rtcp(h, three.data(), three.size(), nullptr);
  // One line for each refused packet, with its length in the text, so the two refusals can be told
  // apart.
  EXPECT_EQ(sink.TimedLinesWith("hovt_incoming_rtcp refused packet of 2 bytes").size(), 1u);
  EXPECT_EQ(sink.TimedLinesWith("hovt_incoming_rtcp refused packet of 3 bytes").size(), 1u);
  QosPubProfile audio = Profile(true, 100, "qel audio", "MPEG4-GENERIC", 97);
  audio.spl_rt = 44100;
  audio.chn_cnt = 2;
  hovt_streams(h, &audio, 1, kHovtStreamsAdd);
  const uint8_t payload[] = {1, 2, 3};
  // The frame's own ssrc field stays 0 in every call below; the stream is found by the function's
  // ssrc argument.
  hovt_audio_frame_t frame{};
  frame.frame_type = 1;
  frame.payload = payload;
  frame.payload_size = sizeof(payload);
  EXPECT_EQ(hovt_add_audio_frame(h, 999, &frame), 0);
  EXPECT_EQ(hovt_add_audio_frame(h, 100, &frame), 1);
  hovt_streams(h, &audio, 1, kHovtStreamsSuspend);
  EXPECT_EQ(hovt_add_audio_frame(h, 100, &frame), 0);
  hovt_streams(h, &audio, 1, kHovtStreamsResume);
  EXPECT_EQ(hovt_add_audio_frame(h, 100, &frame), 1);
  hovt_streams(h, &audio, 1, kHovtStreamsDel);
  EXPECT_EQ(hovt_add_audio_frame(h, 100, &frame), 0);
  hovt_destroy(h);
}

// Two camera tracks and no subscription: the one with the larger maximum must get bitrate and the
// other none. A subscription to the small track then reverses this.
TEST(HovtApiTest, WithoutViewersTheLargestCameraTrackIsPushedByDefault) {
  hovt_handle_t h = hovt_create();
  QosPubProfile large = Profile(false, 300, "qel video", "H264", 96);
  large.max_bw = 1200000;
  QosPubProfile small = Profile(false, 301, "dravik_video_camera_small", "H264", 96);
  small.max_bw = 300000;
  QosPubProfile streams[] = {large, small};
  hovt_streams(h, streams, 2, kHovtStreamsAll);
  // The controller's first decisions come within its first process runs.
  hovt_status_t status{};
  // Polls for up to 300 * 10 ms = 3 s. The status starts zeroed, so reading stream 0 is harmless
  // even before the engine reports any stream.
  for (int i = 0; i < 300; ++i) {
    hovt_status(h, &status);
    if (status.streams[0].alloc_media_bw != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(status.stream_count, 2);
  EXPECT_EQ(status.streams[0].ssrc, 300u);
  EXPECT_GT(status.streams[0].alloc_media_bw, 0u);
  EXPECT_EQ(status.streams[1].ssrc, 301u);
  EXPECT_EQ(status.streams[1].alloc_media_bw, 0u);

  // A viewer of the small track: it is pushed, the large one no longer by default.
  const char* labels[] = {"dravik_video_camera_small"};
  // The label has to equal the msid the small track was published with; that is how the
  // subscription finds its track.
  hovt_qos::HovtVideoSubRecord sub{labels, 1};
  hovt_handle_notify(h, 4, &sub);
  // Read once, without polling: the test expects the new split to show in the first status asked
  // for after the notification returns.
  hovt_status(h, &status);
  EXPECT_EQ(status.streams[0].alloc_media_bw, 0u);
  EXPECT_GT(status.streams[1].alloc_media_bw, 0u);
  hovt_destroy(h);
}

// The audio strategy's results by SSRC, with the threads they arrived on.
using StrategyLog = qx::test::EventLog<uint32_t, mrtc_qos::AudioDynamicControl::UpdateResult>;

// The user pointer must be the log given at registration. The result is dereferenced into the log
// here because the test looks at it long after the call has ended.
void OnAudioStrategy(void* user, uint32_t ssrc,
                     const mrtc_qos::AudioDynamicControl::UpdateResult* result) {
  static_cast<StrategyLog*>(user)->Add(ssrc, *result);
}

TEST(HovtApiTest, AudioStrategyArrivesOnTheWorkerQueue) {
  StrategyLog log;
  hovt_handle_t h = hovt_create();
  hovt_set_audio_strategy_callback(h, &OnAudioStrategy, &log);
  QosPubProfile audio = Profile(true, 0x77, "qel audio", "MPEG4-GENERIC", 97);
  audio.spl_rt = 48000;
  audio.chn_cnt = 2;
  audio.max_bw = 64000;
  hovt_streams(h, &audio, 1, kHovtStreamsAdd);
  // The outcome of the wait is not checked here; if nothing came within 3 s, the empty list fails
  // the assertion after the handle is gone.
  log.WaitFor(0x77u, 1, std::chrono::seconds(3));
  // Destroying first fixes the set of results before it is read, and the log, declared earlier,
  // outlives the handle that points to it.
  hovt_destroy(h);
  const auto results = log.Events();
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].code, 0x77u);
  EXPECT_EQ(results[0].payload.ssrc, 0x77u);
  EXPECT_GT(results[0].payload.audio_target_bitrate, 0);
  for (const std::string& thread : log.Threads()) EXPECT_EQ(thread, "hovt_call_worke");
}

// The video strategy's statuses and one-off requests by SSRC, with the threads they arrived on.
struct VideoStrategyLog {
  qx::test::EventLog<uint32_t, video_status_result_t> statuses;
  qx::test::EventLog<uint32_t, video_event_result_t> events;

  // Flattens the logged entries into (SSRC, result) pairs in the log's order. The callers treat
  // the last element as the newest status.
  std::vector<std::pair<uint32_t, video_status_result_t>> Statuses() const {
    std::vector<std::pair<uint32_t, video_status_result_t>> out;
    for (const auto& e : statuses.Events()) out.emplace_back(e.code, e.payload);
    return out;
  }
  std::vector<std::pair<uint32_t, video_event_result_t>> Events() const {
    std::vector<std::pair<uint32_t, video_event_result_t>> out;
    for (const auto& e : events.Events()) out.emplace_back(e.code, e.payload);
    return out;
  }
  // Joins the thread names of both logs, repeats included; the tests only check that each name is
  // the worker queue's.
  std::vector<std::string> Threads() const {
    std::vector<std::string> threads = statuses.Threads();
    for (const std::string& t : events.Threads()) threads.push_back(t);
    return threads;
  }
};

// Both video callbacks get the same VideoStrategyLog as user pointer, and each fills its own part.
// Registering another type for either one would make the cast wrong.
void OnVideoStatus(void* user, uint32_t ssrc, const video_status_result_t* result) {
  static_cast<VideoStrategyLog*>(user)->statuses.Add(ssrc, *result);
}

void OnVideoEvent(void* user, uint32_t ssrc, const video_event_result_t* result) {
  static_cast<VideoStrategyLog*>(user)->events.Add(ssrc, *result);
}

// A tiny Annex-B frame: one IDR slice NAL unit.
struct TinyFrame {
  // The buffer below is built from this array and members are initialised in declaration order, so
  // the array has to stay ahead of it. In 0x65 the low five bits are 5, the IDR slice type.
  uint8_t bytes[8] = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21};
  avbase::Buffer buffer{bytes, sizeof(bytes), false};
  hovt_video_frame_t frame{};
  TinyFrame() {
    frame.width = 640;
    frame.height = 360;
    // Points into this same object. A copied TinyFrame would still refer to the original's buffer,
    // which is why the helpers take it by pointer.
    frame.buffer = &buffer;
    // With codec 2 and key-frame type on each offer, any single accepted frame could start the
    // stream, so a refusal is not for want of a key frame.
    frame.codec = 2;
    frame.frame_type = 1;
  }
};

// Offers frames until the engine takes one (true) or 3 s passed.
bool AcceptedWithin3s(hovt_handle_t h, uint32_t ssrc, TinyFrame* f) {
  for (int i = 0; i < 300; ++i) {
    // The capture time moves on with each offer, refused ones included, so one TinyFrame can serve
    // several tracks and helpers without a time stamp repeating. The steps are a 30 fps frame
    // apart although the offers come about every 10 ms.
    f->frame.time_stamp_us += 33333;
    if (hovt_add_video_frame(h, ssrc, &f->frame) == 1) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// True while every offer of 200 ms is refused.
bool RefusedFor200ms(hovt_handle_t h, uint32_t ssrc, TinyFrame* f) {
  for (int i = 0; i < 20; ++i) {
    f->frame.time_stamp_us += 33333;
    // Anything but 0 ends the check, so an answer of -1 for a null handle does not pass as a
    // refusal either.
    if (hovt_add_video_frame(h, ssrc, &f->frame) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Follows two camera tracks through three states: no viewer, a viewer of the small track, and a
// key-frame request for the large one. In each state the engine's willingness to take frames is
// compared with what the strategy callbacks told the encoder.
TEST(HovtApiTest, VideoStrategyFollowsTheSplitAndPushBySubscription) {
  qx::test::LogCapture sink{rtc::LS_INFO};
  VideoStrategyLog log;
  hovt_handle_t h = hovt_create();
  hovt_set_video_status_strategy_callback(h, &OnVideoStatus, &log);
  hovt_set_video_event_strategy_callback(h, &OnVideoEvent, &log);
  QosPubProfile large = Profile(false, 300, "qel video", "H264", 96);
  large.W = 640;
  large.H = 360;
  large.fps = 30;
  large.max_bw = 1200000;
  QosPubProfile small = Profile(false, 301, "dravik_video_camera_small", "H264", 96);
  small.W = 320;
  small.H = 180;
  small.fps = 15;
  small.max_bw = 300000;
  QosPubProfile streams[] = {large, small};
  hovt_streams(h, streams, 2, kHovtStreamsAll);

  // Nobody watches: the large track is pushed by default and takes frames once its strategy
  // has a bitrate; the small one has none and refuses them.
  TinyFrame f;
  ASSERT_TRUE(AcceptedWithin3s(h, 300, &f));
  EXPECT_TRUE(RefusedFor200ms(h, 301, &f));
  // The size in the line is that of the offered frame, 640x360, not the 320x180 the small track
  // was published with.
  EXPECT_FALSE(
      sink.TimedLinesWith("stream not avaliable::  ssrc 301 width 640 height 360").empty());
  std::vector<std::pair<uint32_t, video_status_result_t>> statuses = log.Statuses();
  ASSERT_FALSE(statuses.empty());
  // Searches from the newest status backwards for one of the large track with a bitrate, because a
  // status may also carry 0 while the track is not to be sent.
  const auto large_status = std::find_if(statuses.rbegin(), statuses.rend(), [](const auto& s) {
    return s.first == 300 && s.second.value64 > 0;
  });
  ASSERT_NE(large_status, statuses.rend());
  EXPECT_LE(large_status->second.value64, 1200000u);
  EXPECT_EQ(large_status->second.values16[0], 30);   // fps
  EXPECT_EQ(large_status->second.values16[1], 640);  // width
  EXPECT_EQ(large_status->second.values16[2], 360);  // height
  EXPECT_EQ(large_status->second.bytes[1], 22);      // camera min QP
  // Up to this point the small track may have been reported, but then only with a bitrate of 0, in
  // line with its refused frames.
  for (const auto& s : statuses) {
    if (s.first == 301) {
      EXPECT_EQ(s.second.value64, 0u);
    }
  }

  // A viewer of the small track: it takes frames; the large one, never watched and no longer
  // the default, is suspended.
  const char* labels[] = {"dravik_video_camera_small"};
  hovt_qos::HovtVideoSubRecord sub{labels, 1};
  hovt_handle_notify(h, 4, &sub);
  EXPECT_TRUE(AcceptedWithin3s(h, 301, &f));
  // The engine may still take a few frames of the large track before it suspends it, so this polls
  // for the first refusal for up to 3 s rather than expecting it at once.
  bool large_refused = false;
  for (int i = 0; i < 300 && !large_refused; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    f.frame.time_stamp_us += 33333;
    large_refused = hovt_add_video_frame(h, 300, &f.frame) == 0;
  }
  EXPECT_TRUE(large_refused);

  // A key-frame request for the unwatched large track starts pushing it at once and asks for
  // a key frame.
  mrtc_qos::rtcp::Pli pli;
  pli.SetSenderSsrc(0x5151);
  // The media SSRC picks the track the request is for. The subscription still names only the small
  // track, so the request alone has to bring the large one back.
  pli.SetMediaSsrc(300);
  const rtc::BufferT packet = pli.Build();
  const int32_t video = 2;
  hovt_incoming_rtcp(h, packet.data(), packet.size(), &video);
  EXPECT_TRUE(AcceptedWithin3s(h, 300, &f));
  hovt_destroy(h);
  EXPECT_FALSE(sink.TimedLinesWith("OnReceivedIntraFrameRequest, ssrc:300").empty());

  const auto events = log.Events();
  // value_a must repeat the SSRC the callback was called with, and bytes[1] must be 1, the
  // receiver's request, rather than 2, a key frame the sender itself needs.
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const auto& e) {
    return e.first == 300 && e.second.value_a == 300 && e.second.bytes[1] == 1;
  }));
  for (const std::string& thread : log.Threads()) EXPECT_EQ(thread, "hovt_call_worke");
}

// Three tracks that differ only in SSRC and msid, so the msid alone decides which of them get a
// key-frame request after event 1. Tracks 400 and 402 must get one; the small camera track 401
// must not.
TEST(HovtApiTest, ApiEventStartsTheKeyFrameScheduleOfTheMainCameraTracks) {
  VideoStrategyLog log;
  hovt_handle_t h = hovt_create();
  hovt_set_video_event_strategy_callback(h, &OnVideoEvent, &log);
  QosPubProfile streams[] = {Profile(false, 400, "qel video", "H264", 96),
                             Profile(false, 401, "dravik_video_camera_small", "H264", 96),
                             Profile(false, 402, "dravik_video_camera_super", "H264", 96)};
  for (QosPubProfile& p : streams) {
    p.W = 320;
    p.H = 180;
    p.fps = 15;
    p.max_bw = 300000;
  }
  hovt_streams(h, streams, 3, kHovtStreamsAll);
  hovt_api_event(h, 1, nullptr);
  std::vector<std::pair<uint32_t, video_event_result_t>> events;
  for (int i = 0; i < 300; ++i) {
    events = log.Events();
    if (events.size() >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The loop stops at the second event. The extra 100 ms lets a surplus one arrive, such as a
  // request for 401 or a repeat for 400, which the exact comparison below would catch.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  hovt_destroy(h);
  events = log.Events();
  // Repeats are kept and the list is sorted, so the comparison ignores the order of arrival but
  // still demands exactly one request for each expected track.
  std::vector<uint32_t> key_frame_ssrcs;
  for (const auto& e : events) {
    if (e.second.bytes[1] == 1) key_frame_ssrcs.push_back(e.first);
  }
  std::sort(key_frame_ssrcs.begin(), key_frame_ssrcs.end());
  EXPECT_EQ(key_frame_ssrcs, (std::vector<uint32_t>{400, 402}));
}

// Polls the split for up to 3 s; each poll moves `clock` on by the 10 ms it waits.
uint32_t AllocationSettled(hovt_handle_t h, mrtc::SimulatedClock* clock, uint32_t ssrc,
                           bool (*done)(uint32_t)) {
  // Returns the first allocation of the stream that `done` accepts, or 0 when the 300 polls run
  // out. Callers compare the result with a nonzero value, so a timeout fails their check.
  hovt_status_t status{};
  for (int i = 0; i < 300; ++i) {
    // Engine timers on this clock come due only when it is advanced. The real sleep at the end of
    // the round gives the engine's threads time to act on it.
    clock->AdvanceTimeMilliseconds(10);
    hovt_status(h, &status);
    for (int k = 0; k < status.stream_count; ++k) {
      if (status.streams[k].ssrc == ssrc && done(status.streams[k].alloc_media_bw)) {
        return status.streams[k].alloc_media_bw;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// Runs the engine on a simulated clock to step over the server report interval and the log
// interval without waiting. It follows one report from the notification to the track's allocation
// and the logged status.
TEST(HovtApiTest, ServerDownlinkReportLimitsTheTrackAndShowsInTheStatus) {
  qx::test::LogCapture sink{rtc::LS_INFO};
  // Declared before the handle, which uses it until it is destroyed.
  mrtc::SimulatedClock clock(int64_t{1000} * 1000 * 1000);
  hovt_handle_t h = hovt_create_on_clock(&clock);
  VideoStrategyLog strategy;
  hovt_set_video_status_strategy_callback(h, &OnVideoStatus, &strategy);
  QosPubProfile large = Profile(false, 500, "qel video", "H264", 96);
  large.W = 640;
  large.H = 360;
  large.fps = 30;
  large.max_bw = 2000000;
  hovt_streams(h, &large, 1, kHovtStreamsAll);
  // Without feedback the estimate stays at its start-up value, below the track's maximum.
  const uint32_t unlimited =
      AllocationSettled(h, &clock, 500, [](uint32_t bps) { return bps > 450000; });
  EXPECT_GT(unlimited, 450000u);

  // The first report only starts the server clock; one 4 s later is applied.
  hovt_qos::HovtUpstreamRecord report{};
  report.tag1_value = 80;
  // Logged as r_loss:25 below: the value counts in 256ths, and 64 * 100 / 256 = 25 percent.
  report.loss_rate = 64;
  // Sets the expected limit: 500 kbps is 500000 bps, and 90 % of that is 450000. The first wait
  // above asks for more than this number, so the later drop to it can only be the report's doing.
  report.video_bw_large_kbps = 500;
  report.video_bw_small_kbps = 200;
  hovt_handle_notify(h, 1, &report);
  // 50 ms more than the 4 s the second report needs, so it does not sit right on the boundary.
  clock.AdvanceTimeMilliseconds(4050);
  hovt_handle_notify(h, 1, &report);
  // The next split (the estimate stays at its start-up value here: a publish batch reruns it)
  // gives the track 90 % of what its viewers take.
  hovt_streams(h, &large, 1, kHovtStreamsUpdate);
  const uint32_t limited =
      AllocationSettled(h, &clock, 500, [](uint32_t bps) { return bps <= 450000; });
  EXPECT_EQ(limited, 450000u);
  // A receiver reports 7 packets of the stream lost.
  mrtc_qos::rtcp::ReportBlock block;
  block.SetMediaSsrc(500);
  block.SetCumulativeLost(7);
  mrtc_qos::rtcp::ReceiverReport rr;
  rr.SetSenderSsrc(0x6060);
  rr.AddReportBlock(block);
  const rtc::BufferT rr_bytes = rr.Build();
  const int32_t video = 2;
  hovt_incoming_rtcp(h, rr_bytes.data(), rr_bytes.size(), &video);
  // The strategy has told the encoder its frame rate (the status line shows it), and the line
  // is logged at most every 950 ms.
  ASSERT_TRUE(qx::test::WaitFor(
      [&] {
        // A status with frame rate 30 for this stream shows that the strategy has run; without
        // that, cc_fps:30 could be missing from the line checked below.
        for (const auto& [ssrc, result] : strategy.Statuses()) {
          if (ssrc == 500 && result.values16[0] == 30) return true;
        }
        return false;
      },
      std::chrono::seconds(10)));
  // Longer than the 950 ms between status lines, so the next hovt_status call is due to log one
  // that holds the new loss and frame rate.
  clock.AdvanceTimeMilliseconds(960);
  hovt_status_t status{};
  hovt_status(h, &status);
  EXPECT_EQ(status.streams[0].rtp_loss, 7u);
  hovt_destroy(h);
  const auto lines = sink.TimedLinesWith("hovt_status [twcc_bwe:");
  ASSERT_FALSE(lines.empty());
  const std::string& last = lines.back().text;
  // The spaces at both ends of the searched text matter: they keep a value such as 2000 from
  // matching the expected 200, or 70 from matching the 7 below.
  EXPECT_NE(last.find(" r_rtt:80 r_loss:25 r_audio_bw:0 r_large_bw:500 r_small_bw:200 "),
            std::string::npos)
      << last;
  EXPECT_NE(last.find("hovt_status [pub V0 ssrc:500 W:640 H:360 cc_fps:30 "), std::string::npos)
      << last;
  EXPECT_NE(last.find(" rtp_loss:7 "), std::string::npos) << last;
}

// ---- end to end: H.264 and AAC through the interface to UDP, GStreamer decodes the video ----

struct Wire {
  // The socket and the destination are set before the callbacks are installed and only read from
  // then on, so they need no lock. The descriptor is closed after the handle is destroyed.
  int fd = -1;
  sockaddr_in video_to{};
  // Guards the vectors, which the engine's sending threads append to. RTP and RTCP callbacks can
  // run on different threads, so each takes it.
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> audio_packets;
  std::vector<std::vector<uint8_t>> video_copies;
  std::atomic<int> video_packets{0};
  std::atomic<int> other_packets{0};
  // Every media packet's (send time, SSRC, RTP timestamp) and every sender report's (send
  // time, SSRC, NTP time in ms, RTP timestamp), the times on the steady clock in ms.
  std::vector<std::array<int64_t, 3>> rtp_sent;
  std::vector<std::array<int64_t, 4>> reports;
};

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads a big-endian 32-bit value. Widening each byte first keeps the shift by 24 out of a signed
// int's sign bit.
uint32_t Read32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Walks a compound RTCP packet and keeps the sender reports. Media reports and packets are stamped
// on the same steady clock, so the test can match them by sending time.
bool SendRtcp(void* user, const uint8_t* packet, size_t length) {
  auto* wire = static_cast<Wire*>(user);
  std::lock_guard<std::mutex> lock(wire->mutex);
  for (size_t at = 0; at + 4 <= length;) {
    // The header's length field counts 32-bit words minus one: a value of 6 gives 4 * 7 = 28
    // bytes. The result is at least 4, so the walk moves forward even on a zero length.
    const size_t size = 4 * (((size_t{packet[at + 2]} << 8) | packet[at + 3]) + 1);
    if (at + size > length) break;
    // Type 200 is a sender report. Its header, SSRC and sender information take 28 bytes, which
    // covers the fields read here up to offset 19.
    if (packet[at + 1] == 200 && size >= 28) {
      // The NTP time is whole seconds plus a fraction in units of 1/2^32 s. A fraction of
      // 0x80000000 gives (2^31 * 1000) >> 32 = 500 ms.
      const int64_t ntp_ms = int64_t{Read32(packet + at + 8)} * 1000 +
                             ((int64_t{Read32(packet + at + 12)} * 1000) >> 32);
      wire->reports.push_back(
          {SteadyMs(), Read32(packet + at + 4), ntp_ms, Read32(packet + at + 16)});
    }
    at += size;
  }
  return true;
}

constexpr uint32_t kAudioSsrc = 0x1111;

// Reads bytes 8 to 11, so the packet must have its full 12-byte RTP header; SendRtp checks that
// before calling.
uint32_t Ssrc(const uint8_t* p) {
  return (uint32_t{p[8]} << 24) | (uint32_t{p[9]} << 16) | (uint32_t{p[10]} << 8) | p[11];
}

// Sorts outgoing packets by payload type and SSRC: video goes to the GStreamer receiver, audio is
// kept for comparison with the source, and the rest is counted.
bool SendRtp(void* user, const uint8_t* packet, size_t length, const rtp_send_info_t*) {
  auto* wire = static_cast<Wire*>(user);
  if (length < 12) return false;
  // Bit 0x20 of the first byte marks padding. Such packets are left out of the timeline record,
  // which is meant to hold the RTP times of media.
  if (!(packet[0] & 0x20)) {
    std::lock_guard<std::mutex> lock(wire->mutex);
    wire->rtp_sent.push_back({SteadyMs(), Ssrc(packet), Read32(packet + 4)});
  }
  // The top bit of this byte is the marker, set on some packets of a frame, and has to be masked
  // off before comparing.
  const int pt = packet[1] & 0x7f;
  if (pt == 96) {
    // Video packets with padding are forwarded and counted too; only the copies for the extension
    // check leave them out. The lock is not held during the send.
    sendto(wire->fd, packet, length, 0, reinterpret_cast<const sockaddr*>(&wire->video_to),
           sizeof(wire->video_to));
    ++wire->video_packets;
    if (!(packet[0] & 0x20)) {
      std::lock_guard<std::mutex> lock(wire->mutex);
      wire->video_copies.emplace_back(packet, packet + length);
    }
  } else if (Ssrc(packet) == kAudioSsrc && !(packet[0] & 0x20)) {
    // Padding packets (the padding bit) carry no frame.
    std::lock_guard<std::mutex> lock(wire->mutex);
    wire->audio_packets.emplace_back(packet, packet + length);
  } else {
    ++wire->other_packets;
  }
  return true;
}

std::vector<std::string> AccessUnits(const std::string& stream) {
  // Access units start at each access-unit delimiter (type 9).
  std::vector<std::string> units;
  size_t at = 0;
  std::vector<size_t> starts;
  // The explicit length 3 is needed because the pattern starts with zero bytes, which would
  // otherwise end the string at once.
  while ((at = stream.find(std::string("\0\0\1", 3), at)) != std::string::npos) {
    // A start code may have three or four bytes. The extra leading zero is given to the unit it
    // introduces, not left at the end of the one before.
    size_t start = at > 0 && stream[at - 1] == '\0' ? at - 1 : at;
    // The low five bits of the byte after the start code are the NAL unit type. Other types stay
    // inside the current unit, and a stream without delimiters gives no units at all.
    if (at + 3 < stream.size() && (stream[at + 3] & 0x1f) == 9) starts.push_back(start);
    at += 3;
  }
  for (size_t i = 0; i < starts.size(); ++i) {
    size_t end = i + 1 < starts.size() ? starts[i + 1] : stream.size();
    units.push_back(stream.substr(starts[i], end - starts[i]));
  }
  return units;
}

// Splits an ADTS stream into raw AAC frames without their headers, the form handed to the engine.
// It stops at the first spot that is not a whole valid frame and returns what it has so far.
std::vector<std::string> AdtsFrames(const std::string& stream) {
  std::vector<std::string> frames;
  size_t at = 0;
  while (at + 7 <= stream.size()) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(stream.data() + at);
    if (p[0] != 0xff || (p[1] & 0xf0) != 0xf0) break;
    // The 13-bit length is spread over three bytes and includes the header. For example low bits 0
    // in p[3], 0x2f in p[4] and 0xe0 in p[5] give 376 + 7 = 383.
    const size_t length = ((p[3] & 0x03) << 11) | (p[4] << 3) | (p[5] >> 5);
    // With the lowest bit of the second byte set there is no checksum and the header has 7 bytes;
    // otherwise a 2-byte checksum makes it 9.
    const size_t header = (p[1] & 0x01) ? 7 : 9;
    // A length below the header size would make the payload size wrap around, and a length of 0
    // would keep the loop in place.
    if (length < header || at + length > stream.size()) break;
    frames.push_back(stream.substr(at + header, length - header));
    at += length;
  }
  return frames;
}

// The engine's network events by type, with the threads they arrived on.
using QosEventLog = qx::test::EventLog<uint32_t, network_event_t>;

void OnQosEvent(void* user, uint32_t ssrc, const network_event_t* event) {
  // The log is keyed by event type, so the SSRC argument is compared with the event's own here,
  // before it is dropped.
  EXPECT_EQ(ssrc, event->ssrc);
  static_cast<QosEventLog*>(user)->Add(event->event_type, *event);
}

constexpr char kPictureIdUri[] = "http://rtp.quirnaplex.net/experiments/rtp-hdrext/picture_id";
// Used both when the track is published and when tshark's output is searched, so the two cannot
// drift apart.
constexpr int kPictureIdExtensionId = 5;

// Frame i of the stream: frames 0 mod 3 know nothing of their H.264 values (as the pusher's),
// the others carry temporal id i mod 4, picture id 100 + i, reference delta 1, the frame bits
// and, for odd i, screen-content coding.
void SetH264Values(int i, hovt_video_frame_t* frame) {
  if (i % 3 == 0) {
    // The frame bits and non-standard bits keep the zeros of the caller's initialised frame; the
    // expected bytes for these frames depend on that.
    frame->h264_value_0 = kHovtH264ValueUnknown;
    frame->h264_value_1 = kHovtH264PictureIdUnknown;
    frame->h264_values[0] = kHovtH264ValueUnknown;
    return;
  }
  frame->h264_value_0 = static_cast<uint8_t>(i % 4);
  frame->h264_value_1 = static_cast<uint16_t>(100 + i);
  frame->h264_values[0] = 1;
  frame->h264_values[2] = 0x05;  // the first flag, 2-bit value 1
  frame->h264_values[3] = i % 2;
}

// The first four bytes of the extension as frame i's values write them (the last two, the real
// sequence number, count packets).
std::string ExpectedPictureIdHead(int i) {
  char text[16];
  if (i % 3 == 0) return "7fff0080";
  // Frame 5 as an example: picture id 105 is 0069, temporal id 5 % 4 = 1 gives byte 0xd1, and the
  // odd index adds 0x04 for 0xcc, so the text is 0069d1cc.
  const int byte2 = 0x80 | ((i % 4) << 4) | 0x40 | 1;
  const int byte3 = 0x80 | 0x40 | (1 << 3) | ((i % 2) ? 0x04 : 0);
  std::snprintf(text, sizeof(text), "%04x%02x%02x", 100 + i, byte2, byte3);
  return text;
}

struct PictureIdCheck {
  int packets = 0;
  int frames_seen = 0;
  int mismatches = 0;
  // Stays -1 when the capture file could not be written, so a check that did not run is not taken
  // for one that found nothing.
  int malformed = -1;
  std::string tshark;
};

// Dissects the packets with tshark as RTP and compares each picture-id element with the values
// of its frame (frames are told apart by their RTP timestamps, in sending order).
PictureIdCheck CheckPictureIds(const qx::test::TempDir& dir,
                               const std::vector<std::vector<uint8_t>>& packets, int frames) {
  PictureIdCheck check;
  // The port has to match the one in the tshark commands, which tell it to read that port's
  // traffic as RTP.
  const std::string pcap = mrtc_qos::rtcp::test::WritePcap(dir, packets, 5006);
  if (pcap.empty()) return check;
  const auto fields =
      RunCommand({"tshark", "-n", "-r", pcap, "-d", "udp.port==5006,rtp", "-T", "fields", "-e",
                  "rtp.timestamp", "-e", "rtp.ext.rfc5285.id", "-e", "rtp.ext.rfc5285.data"});
  // The filter picks just the bad packets: malformed, marked with an error, or without a one-byte
  // header extension. Each prints one line, so counting line ends counts them, and 0 is the wanted
  // result.
  const auto malformed =
      RunCommand({"tshark", "-n", "-r", pcap, "-d", "udp.port==5006,rtp", "-Y",
                  "_ws.malformed || _ws.expert.severity >= error || !rtp.ext.rfc5285.id"});
  check.tshark = fields.out.substr(0, 2000) + malformed.out.substr(0, 2000);
  check.malformed = static_cast<int>(std::count(malformed.out.begin(), malformed.out.end(), '\n'));
  std::istringstream lines(fields.out);
  std::string line;
  // The first time stamp differs from the empty string and raises this to 0, so it is the index of
  // the current frame throughout the loop.
  int frame = -1;
  std::string last_timestamp;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string timestamp, ids, data;
    // A packet that lacks one of the three fields is skipped here and not counted; one without an
    // extension shows up in the malformed count instead.
    if (!(in >> timestamp >> ids >> data)) continue;
    ++check.packets;
    if (timestamp != last_timestamp) {
      ++frame;
      last_timestamp = timestamp;
    }
    // The elements in order: transport-wide sequence number (3), then the picture id.
    std::vector<std::string> id_list, data_list;
    std::istringstream id_in(ids), data_in(data);
    for (std::string v; std::getline(id_in, v, ',');) id_list.push_back(v);
    for (std::string v; std::getline(data_in, v, ',');) data_list.push_back(v);
    std::string picture_id;
    // tshark prints repeated fields as comma-separated lists, with ids and data in the same order,
    // so the data at position k belongs to the id at position k.
    for (size_t k = 0; k < id_list.size() && k < data_list.size(); ++k) {
      if (id_list[k] == std::to_string(kPictureIdExtensionId)) picture_id = data_list[k];
    }
    // tshark may print the bytes with or without separators.
    picture_id.erase(std::remove(picture_id.begin(), picture_id.end(), ':'), picture_id.end());
    // Six bytes make 12 hex digits, of which the first 8 are compared. A frame index beyond the
    // pushed frames is counted as a mismatch too.
    if (frame >= frames || picture_id.size() != 12 ||
        picture_id.substr(0, 8) != ExpectedPictureIdHead(frame)) {
      ++check.mismatches;
    }
  }
  check.frames_seen = frame + 1;
  return check;
}

// Pushes two seconds of encoded video and audio through the engine as a live source would. It then
// checks the received stream, the header extensions, the events, the RTP timeline and the audio
// bytes.
TEST(HovtApiPeerTest, H264AndAacReachUdpAndGstreamerDecodesTheVideo) {
  constexpr int kFrames = 60;
  qx::test::LogCapture sink{rtc::LS_INFO};
  qx::test::TempDir dir("qx-hovt-api");
  const std::string video_source = dir.File("source.h264");
  const std::string audio_source = dir.File("source.aac");
  // The options matter later: aud=1 writes the delimiters AccessUnits splits on, no B-frames keeps
  // the sending order equal to the display order, and the group size of 30 fits the key-frame
  // marking at i % 30 in the push loop.
  ASSERT_TRUE(Succeeded(RunCommand({"ffmpeg",       "-v",
                                    "error",        "-y",
                                    "-f",           "lavfi",
                                    "-i",           "testsrc2=size=640x360:rate=30",
                                    "-frames:v",    std::to_string(kFrames),
                                    "-pix_fmt",     "yuv420p",
                                    "-bf",          "0",
                                    "-g",           "30",
                                    "-c:v",         "libx264",
                                    "-preset",      "veryfast",
                                    "-b:v",         "800k",
                                    "-x264-params", "aud=1",
                                    "-f",           "h264",
                                    video_source})));
  ASSERT_TRUE(Succeeded(RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "2",
                                    "-c:a", "aac", "-b:a", "64k", "-f", "adts", audio_source})));
  const std::vector<std::string> units = AccessUnits(qx::test::ReadFile(video_source).value_or(""));
  ASSERT_EQ(units.size(), static_cast<size_t>(kFrames));
  const std::vector<std::string> aac = AdtsFrames(qx::test::ReadFile(audio_source).value_or(""));
  // Two seconds at 44100 Hz in frames of 1024 samples are about 86 frames, so 50 leaves room while
  // still catching a failed split.
  ASSERT_GT(aac.size(), 50u);

  const int gst_port = qx::test::FreeLoopbackUdpPort();
  const std::string received = dir.File("received.h264");
  qx::test::SpawnOptions options;
  options.stdout_path = dir.File("gst.out");
  options.stderr_path = dir.File("gst.err");
  std::string error;
  // The pipeline rebuilds the H.264 stream from RTP and writes it to a file, whose frames are
  // counted after the push. The -e option turns the later interrupt into an orderly end of stream,
  // so the file is completed.
  auto gst = qx::test::ChildProcess::Spawn(
      {"gst-launch-1.0", "-e", "-q", "udpsrc", "address=127.0.0.1",
       "port=" + std::to_string(gst_port),
       "caps=application/x-rtp,media=video,clock-rate=90000,encoding-name=H264,payload=96", "!",
       "rtpjitterbuffer", "latency=500", "!", "rtph264depay", "!",
       "video/x-h264,stream-format=byte-stream", "!", "filesink", "location=" + received},
      options, &error);
  ASSERT_TRUE(gst) << error;
  // Packets sent before the receiver has bound its port would be lost, as UDP keeps nothing for
  // it. The check below catches a pipeline that failed to start.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  ASSERT_TRUE(gst->Running()) << qx::test::ReadFile(dir.File("gst.err")).value_or("");

  Wire wire;
  wire.fd = socket(AF_INET, SOCK_DGRAM, 0);
  wire.video_to.sin_family = AF_INET;
  wire.video_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  wire.video_to.sin_port = htons(static_cast<uint16_t>(gst_port));

  hovt_handle_t h = hovt_create();
  hovt_set_rtp_send_callback(h, &SendRtp, &wire);
  hovt_set_rtcp_send_callback(h, &SendRtcp, &wire);
  mrtc_qos::GrayClientConfig gray_client;
  mrtc_qos::GrayQosConfig gray_qos;
  hovt_update_gray_config(h, &gray_client, &gray_qos);
  QosPubProfile audio = Profile(true, kAudioSsrc, "qel audio", "MPEG4-GENERIC", 97);
  audio.spl_rt = 44100;
  audio.chn_cnt = 2;
  audio.red_pt = 127;
  audio.max_bw = 64000;
  QosPubProfile video = Profile(false, 0x2222, "qel video", "H264", 96);
  video.W = 640;
  video.H = 360;
  video.fps = 30;
  video.max_bw = 1000000;
  // Slot 1, because Profile already uses slot 0 for the transport-wide sequence number.
  std::snprintf(video.ext[1].url, sizeof(video.ext[1].url), "%s", kPictureIdUri);
  video.ext[1].ext_id = kPictureIdExtensionId;
  video.ext[1].enabled = 1;
  QosPubProfile streams[] = {audio, video};
  VideoStrategyLog strategies;
  // Installed before the tracks are published, so neither the first bitrate nor an early event can
  // be missed.
  hovt_set_video_status_strategy_callback(h, &OnVideoStatus, &strategies);
  QosEventLog qos_events;
  hovt_set_qos_event_callback(h, &OnQosEvent, &qos_events);
  hovt_streams(h, streams, 2, kHovtStreamsAll);
  // Frames wait for the video strategy's first bitrate, which the first estimate brings.
  for (int i = 0; i < 300; ++i) {
    const auto statuses = strategies.Statuses();
    if (!statuses.empty() && statuses.back().second.value64 > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(strategies.Statuses().empty());
  EXPECT_EQ(strategies.Statuses().back().first, video.ssrc);
  EXPECT_GT(strategies.Statuses().back().second.value64, 0u);

  const auto start = std::chrono::steady_clock::now();
  size_t audio_sent = 0;
  for (int i = 0; i < kFrames; ++i) {
    // Capture times start at 1 s and are cut to whole microseconds: 1000000, 1033333, 1066666,
    // 1100000. In whole milliseconds the gaps are 33, 33 and 34, which explains the two tick steps
    // allowed further down.
    const int64_t time_us = 1000000 + int64_t{i} * 1000000 / 30;
    avbase::Buffer buffer(units[i].data(), static_cast<uint32_t>(units[i].size()), false);
    hovt_video_frame_t frame{};
    frame.width = 640;
    frame.height = 360;
    frame.buffer = &buffer;
    frame.time_stamp_us = time_us;
    frame.codec = 2;
    frame.frame_type = i % 30 == 0 ? 1 : 2;
    SetH264Values(i, &frame);
    EXPECT_EQ(hovt_add_video_frame(h, video.ssrc, &frame), 1) << i;
    // The audio frames due by this video frame (1024 samples each).
    while (audio_sent < aac.size() &&
           int64_t(audio_sent) * 1024 * 1000000 / 44100 <= time_us - 1000000) {
      // Audio frame k is due k * 1024 / 44100 s after the start, about 23.2 ms apart. By video
      // frame 3, at 100 ms, frames 0 to 4 have been sent, the last being due at 92.9 ms.
      hovt_audio_frame_t a{};
      a.frame_type = 1;
      // Counted in samples, so it advances by 1024 a frame; the sent packets are held to that step
      // at the end.
      a.rtp_time_stamp = static_cast<uint32_t>(audio_sent * 1024);
      a.capture_time_us = 1000000 + int64_t(audio_sent) * 1024 * 1000000 / 44100;
      a.payload_type = 127;  // the RED type the adapter fills in
      a.payload = reinterpret_cast<const uint8_t*>(aac[audio_sent].data());
      a.payload_size = static_cast<uint32_t>(aac[audio_sent].size());
      EXPECT_EQ(hovt_add_audio_frame(h, audio.ssrc, &a), 1);
      ++audio_sent;
    }
    // Sleeps until an absolute time instead of for a fixed span, so the time spent in the calls
    // does not add up and the push keeps to 30 fps.
    std::this_thread::sleep_until(start + std::chrono::microseconds(time_us - 1000000 + 33333));
    hovt_status_t status;
    // Asked for about every 33 ms, far more often than a line may be logged, so the gaps measured
    // below show that the engine itself holds the lines back.
    hovt_status(h, &status);
  }
  // Leaves the engine time to send what its pacer still holds. The wait after the destroy then
  // exceeds the receiver's 500 ms jitter buffer, so the last frames are written before the
  // interrupt.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  hovt_destroy(h);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  gst->Stop(SIGINT);
  close(wire.fd);

  const auto dumps = sink.TimedLinesWith("global config: ");
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_NE(dumps[0].text.find("hovt_update_gray_config: global config: "), std::string::npos);
  const auto statuses = sink.TimedLinesWith("hovt_status [twcc_bwe:");
  ASSERT_GE(statuses.size(), 2u);
  for (size_t i = 1; i < statuses.size(); ++i) {
    // The limit is 950 ms; the 10 ms less allow for the capture's own time stamps being slightly
    // off.
    EXPECT_GE(statuses[i].at - statuses[i - 1].at, std::chrono::milliseconds(940));
  }
  // The log prints SSRCs in decimal: 8738 is 0x2222, the video track, and 4369 is 0x1111, the
  // audio track.
  EXPECT_NE(statuses.back().text.find("hovt_status [pub V0 ssrc:8738"), std::string::npos);
  EXPECT_NE(statuses.back().text.find("hovt_status [pub A1 ssrc:4369"), std::string::npos);

  // The first frame and the first packet of each stream, once each, on the worker queue.
  {
    std::vector<std::pair<uint32_t, uint32_t>> seen;  // (SSRC, event type)
    for (const auto& e : qos_events.Events()) {
      EXPECT_EQ(e.thread, "hovt_call_worke");
      EXPECT_LT(e.payload.time_cost_ms, 60000u);
      seen.emplace_back(e.payload.ssrc, e.payload.event_type);
    }
    // Audio and video events may interleave in any order. Sorting makes the comparison independent
    // of that, while a repeated or additional event still fails it.
    std::sort(seen.begin(), seen.end());
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {kAudioSsrc, 4}, {kAudioSsrc, 5}, {video.ssrc, 0}, {video.ssrc, 1}};
    EXPECT_EQ(seen, expected);
  }
  EXPECT_EQ(sink.TimedLinesWith("[first_frame] first packet pub video time_cost_ms=").size(), 1u);
  EXPECT_EQ(sink.TimedLinesWith("[first_frame] first frame pub audio time_cost_ms=").size(), 1u);

  EXPECT_GT(wire.video_packets.load(), kFrames);
  qx::test::ProbeOptions probe_options;
  probe_options.count_frames = true;
  const qx::test::ProbeResult probe = qx::test::Probe(received, probe_options);
  ASSERT_TRUE(probe.ok) << probe.error << qx::test::ReadFile(dir.File("gst.err")).value_or("");
  ASSERT_NE(probe.video(), nullptr);
  EXPECT_EQ(probe.video()->codec_name, "h264");
  EXPECT_EQ(probe.video()->width, 640);
  EXPECT_EQ(probe.video()->height, 360);
  EXPECT_EQ(probe.video()->frames, kFrames);

  // tshark reads every video packet's picture-id extension as a well-formed element of its
  // one-byte header extension, with the values of its frame.
  {
    std::vector<std::vector<uint8_t>> copies;
    {
      // The inner scope releases the mutex before tshark runs and before the same mutex is locked
      // again below; a std::mutex must not be locked twice by one thread.
      std::lock_guard<std::mutex> lock(wire.mutex);
      copies = wire.video_copies;
    }
    const PictureIdCheck check = CheckPictureIds(dir, copies, kFrames);
    EXPECT_EQ(check.malformed, 0) << check.tshark;
    EXPECT_EQ(check.frames_seen, kFrames) << check.tshark;
    EXPECT_GT(check.packets, kFrames) << check.tshark;
    EXPECT_EQ(check.mismatches, 0) << check.tshark;
  }

  std::lock_guard<std::mutex> lock(wire.mutex);
  // Each sender report places its RTP time on the media timeline the packets carry: the stream's
  // packets sent within 40 ms of it carry RTP times within a frame of it (the capture times are
  // push-relative, the report's clock is the engine's). Mapped through their reports, audio and
  // video captured at the same moment come within 20 ms of each other.
  {
    // A stream's later reports overwrite earlier ones, so the final comparison uses the last
    // report of each stream.
    std::map<uint32_t, std::pair<int64_t, int64_t>> offsets;  // SSRC -> (NTP - media ms)
    int checked_video = 0;
    for (const auto& report : wire.reports) {
      const uint32_t ssrc = static_cast<uint32_t>(report[1]);
      const bool is_video = ssrc == video.ssrc;
      if (!is_video && ssrc != kAudioSsrc) continue;
      // 44 stands for 44.1 kHz in whole ticks per millisecond, close enough for the tolerance it
      // is used in.
      const int64_t clock_khz = is_video ? 90 : 44;
      for (const auto& sent : wire.rtp_sent) {
        if (static_cast<uint32_t>(sent[1]) != ssrc || std::abs(sent[0] - report[0]) > 40) continue;
        // The unsigned difference read as a signed one stays right across a wrap of the RTP clock:
        // report 5 and packet 0xfffffffb are 10 ticks apart.
        const int32_t apart =
            static_cast<int32_t>(static_cast<uint32_t>(report[3]) - static_cast<uint32_t>(sent[2]));
        // One frame's length plus the 40 ms window, in ticks: (33 + 40) * 90 = 6570 for video and
        // (23 + 40) * 44 = 2772 for audio.
        EXPECT_LE(std::abs(apart), (is_video ? 33 + 40 : 23 + 40) * clock_khz)
            << "ssrc " << ssrc << " report at " << report[0] << " packet at " << sent[0];
      }
      checked_video += is_video;
      // The media time (ms since the push began) of the report's RTP time: the first packet of
      // each stream carries media time 1000 ms.
      uint32_t first = 0;
      for (const auto& sent : wire.rtp_sent)
        if (static_cast<uint32_t>(sent[1]) == ssrc) {
          first = static_cast<uint32_t>(sent[2]);
          break;
        }
      // A video report 9000 ticks after the first packet lies at 1000 + 9000 / 90 = 1100 ms. The
      // signed difference also allows a report slightly earlier than that packet.
      const double media_ms =
          1000.0 +
          static_cast<int32_t>(static_cast<uint32_t>(report[3]) - first) / (is_video ? 90.0 : 44.1);
      offsets[ssrc] = {report[2] - static_cast<int64_t>(media_ms), report[0]};
    }
    EXPECT_GT(checked_video, 0);
    // Video RTP times run at 90 kHz: frames 33 or 34 ms apart are 2970 or 3060 ticks apart (in
    // sending order, which is the frames' order).
    std::vector<uint32_t> frame_times;
    // The packets of one frame share a time stamp, so each value is kept once, at its first
    // appearance.
    for (const auto& sent : wire.rtp_sent) {
      const uint32_t ts = static_cast<uint32_t>(sent[2]);
      if (static_cast<uint32_t>(sent[1]) == video.ssrc &&
          std::find(frame_times.begin(), frame_times.end(), ts) == frame_times.end())
        frame_times.push_back(ts);
    }
    // Requires at least 30 distinct times, so the step check cannot pass on an empty or very short
    // list.
    ASSERT_GE(frame_times.size(), static_cast<size_t>(kFrames / 2));
    for (size_t i = 1; i < frame_times.size(); ++i) {
      const uint32_t step = frame_times[i] - frame_times[i - 1];
      EXPECT_TRUE(step == 2970 || step == 3060) << i << ": " << step;
    }
    // Compared only when both streams have sent a report; indexing the map without this check
    // would insert a zero offset.
    if (offsets.count(kAudioSsrc) && offsets.count(video.ssrc)) {
      EXPECT_LE(std::abs(offsets[kAudioSsrc].first - offsets[video.ssrc].first), 20);
    }
  }

  // Every audio frame left as one packet with the registered media payload type, its RTP
  // timestamp advancing by the frame's samples and its bytes unchanged.
  ASSERT_EQ(wire.audio_packets.size(), audio_sent);
  for (size_t i = 0; i < wire.audio_packets.size(); ++i) {
    const std::vector<uint8_t>& p = wire.audio_packets[i];
    // The frames were handed in with payload type 127, yet the packets must carry 97, the type the
    // track was published with.
    EXPECT_EQ(p[1] & 0x7f, 97);
    const std::string& sent = aac[i];
    // Keeps the start of the comparison below inside the packet. The frame's bytes are expected at
    // the packet's very end, behind the RTP header and anything else in front of them.
    ASSERT_GE(p.size(), sent.size());
    EXPECT_EQ(0, std::memcmp(p.data() + p.size() - sent.size(), sent.data(), sent.size())) << i;
    if (i > 0) {
      const uint32_t ts = (uint32_t{p[4]} << 24) | (uint32_t{p[5]} << 16) | (p[6] << 8) | p[7];
      const auto& q = wire.audio_packets[i - 1];
      const uint32_t prev = (uint32_t{q[4]} << 24) | (uint32_t{q[5]} << 16) | (q[6] << 8) | q[7];
      EXPECT_EQ(ts - prev, 1024u);
    }
  }
}

}  // namespace

/*
 * Checks what the interface answers by itself, with no media server: the resolver fails at once,
 * and no test waits for a publish result. The tests walk a handle through its states (no engine,
 * engine made, stream pending, engine destroyed) and compare return values and the logged check
 * lines. The last one points the logger at a local sink.
 */
#include "media_core/QelNetSDK/netsdk/tesmar_net_api/tesmar_net_api.h"

#include <string>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/engine/engine_test_support.h"

namespace oxunet {
namespace {

using engine_test::LogCapture;
using engine_test::RecordingCallback;

OxuNetConfig Config(RecordingCallback* callback) {
  OxuNetConfig config;
  config.callback = callback;
  config.dns_resolver = [](const std::string&, int32_t, std::string*) { return -1; };
  return config;
}

StreamParam OneVideo(const std::string& url) {
  StreamParam param;
  param.url_ = url;
  param.video_track_count_ = 1;
  param.video_tracks_[0].track_label_ = "video0";
  param.video_tracks_[0].codec_ = kCodecH264;
  return param;
}

TEST(TesmarNetApiTest, SecondCreateIsRefusedAndTheFirstEngineStays) {
  LogCapture log;
  RecordingCallback callback;
  OxuNet handle;
  ASSERT_EQ(Create(&handle, Config(&callback)), 0);
  NetsdkEngine* first = handle.handler_->engine.get();
  // Differs from the first config in its mode, so an engine replaced by the second Create would
  // show in stream_mode() below.
  OxuNetConfig qel = Config(&callback);
  qel.stream_mode = kStreamModeQel;
  EXPECT_EQ(Create(&handle, qel), -1);
  EXPECT_TRUE(log.Has("[Create]"));
  EXPECT_TRUE(log.Has("check fail, !handler || (handler->engine)"));
  EXPECT_EQ(handle.handler_->engine.get(), first);
  EXPECT_EQ(first->state(), kEngineStarted);
  EXPECT_EQ(first->stream_mode(), 0);
  // The refused Create left the first engine usable: its first stream gets id 0 without waiting
  // for a server.
  EXPECT_EQ(Publish(&handle, OneVideo("quor://h/live/s@sfu_ip=127.0.0.1&sfu_port=9"), "sdk"), 0);
  EXPECT_EQ(Destory(&handle), 0);
}

TEST(TesmarNetApiTest, ChecksEngineAndFrame) {
  LogCapture log;
  RecordingCallback callback;
  OxuNet handle;
  EXPECT_EQ(Publish(&handle, OneVideo("quor://h/s"), "sdk"), -1);
  EXPECT_EQ(Reset(&handle), -1);
  EXPECT_EQ(Destory(&handle), -1);
  EXPECT_TRUE(log.Has("check fail, !handler || !(handler->engine)"));
  // A null handle is refused before its mutex is touched.
  EXPECT_EQ(Publish(nullptr, OneVideo("quor://h/s"), "sdk"), -1);
  ASSERT_EQ(Create(&handle, Config(&callback)), 0);
  EXPECT_EQ(WriteFrame(&handle, 0, "video0", avbase::refer_count_ptr<Packet>()), -1);
  EXPECT_TRUE(log.Has("check fail, !handler || !(handler->engine) || !(frame.get())"));
  avbase::refer_count_ptr<Packet> frame(new RefCountedVideoPacket(8u));
  // No such stream.
  EXPECT_EQ(WriteFrame(&handle, 0, "video0", frame), -1);
  const int32_t id =
      Publish(&handle, OneVideo("quor://h/live/s@sfu_ip=127.0.0.1&sfu_port=9"), "sdk");
  EXPECT_EQ(id, 0);
  // Not working before its result.
  EXPECT_EQ(WriteFrame(&handle, id, "video0", frame), -3);
  EXPECT_EQ(UnPublish(&handle, id, "sdk"), 0);
  EXPECT_EQ(Reset(&handle), 0);
  EXPECT_EQ(Destory(&handle), 0);
  // Destory keeps the handler and empties its engine, so these calls meet the same refusal as on a
  // fresh handle.
  EXPECT_EQ(Publish(&handle, OneVideo("quor://h/s"), "sdk"), -1);
  EXPECT_EQ(UnPublish(&handle, id, "sdk"), -1);
  EXPECT_EQ(WriteFrame(&handle, id, "video0", frame), -1);
  // The handle can make a new engine after a destroy.
  EXPECT_EQ(Create(&handle, Config(&callback)), 0);
}

TEST(TesmarNetApiTest, LoggerParamReachesTheLogger) {
  struct Sink {
    // Static because the logger takes a plain function pointer; the sink travels as user_data.
    static void Line(void* user, int32_t level, const char* line) {
      auto* self = static_cast<Sink*>(user);
      if (level >= kNetSdkLogWarn) self->lines += line;
    }
    std::string lines;
  } sink;
  SetLoggerParam(&sink, &Sink::Line, kNetSdkLogWarn);
  OxuNet handle;
  EXPECT_EQ(Reset(&handle), -1);
  // The logger outlives this test, so the pointer to the local sink is taken out before sink goes
  // away.
  SetLoggerParam(nullptr, nullptr, kNetSdkLogDebug);
  EXPECT_NE(sink.lines.find("check fail"), std::string::npos) << sink.lines;
}

}  // namespace
}  // namespace oxunet

/*
 * Checks the encoder pair and its factory with scripted fakes in place of real codecs. A Rig
 * builds a DynamicVideoEncoderFactory over one hardware and one software FakeFactory, and Make
 * creates an encoder from it and registers the event sink. Tests then script results on the fakes,
 * drive the encoder, and read the outcome from its accessors, the Calls records and the switch
 * events. The last three tests do without the rig and check the factory's keys,
 * InternalEncoderFactory and the text of the encoder events.
 */
#include "media_core/common/video/video_encoder/dynamic_video_encoder.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/video/video_encoder/dynamic_video_encoder_factory.h"
#include "media_core/common/video/video_encoder/internal_encoder_factory.h"
#include "media_core/common/video/video_encoder/testing/recording_callback.h"
#include "tests/support/log_capture.h"

namespace avbase {
namespace {

// What a fake encoder saw.
struct Calls {
  // Frame types in the order Encode received them: 1 is a key frame, 2 a delta frame.
  std::vector<int32_t> encode_types;
  int init = 0;
  int release = 0;
  int set_option = 0;
  int set_rates = 0;
  VideoEncoderCallback* callback = nullptr;
};

// Writes what it sees into a Calls record owned by the test, so the counts can still be read after
// the encoder is deleted.
class FakeEncoder : public VideoEncoder {
 public:
  FakeEncoder(int32_t input_kind, Calls* calls) : input_kind_(input_kind), calls_(calls) {}
  int32_t InitEncode(const VideoEncoderSettings&, int32_t) override {
    ++calls_->init;
    return init_result;
  }
  int32_t Release() override {
    ++calls_->release;
    return 0;
  }
  int32_t RegisterEncodeCompleteCallback(VideoEncoderCallback* callback) override {
    calls_->callback = callback;
    return 0;
  }
  int32_t Encode(std::shared_ptr<VideoFrame>, int32_t frame_type) override {
    calls_->encode_types.push_back(frame_type);
    // Each scripted result is used once, then the fake succeeds: with {-13} the first frame fails
    // and the second returns 0.
    if (encode_results.empty()) return 0;
    const int32_t r = encode_results.front();
    encode_results.pop_front();
    return r;
  }
  int32_t Flush() override { return 0; }
  // The two kinds answer differently, 0 for software and 16 for hardware, so a test can tell which
  // encoder was asked. SetRates does the same with 10 and 20.
  std::vector<int32_t> GetSupportedFormats() override { return {input_kind_ == 0 ? 0 : 16}; }
  int32_t SetRates(uint32_t, uint32_t) override {
    ++calls_->set_rates;
    return input_kind_ == 0 ? 10 : 20;
  }
  ANativeWindow* GetInputSurface() override { return nullptr; }
  int32_t SetOption(std::shared_ptr<VideoEncoderOptionBase>) override {
    ++calls_->set_option;
    return 0;
  }
  int32_t GetOption(std::shared_ptr<VideoEncoderOptionBase> option) override {
    // Writing into the caller's object is what lets DynamicVideoEncoder read the kind of its
    // current encoder on each frame.
    if (option->type == kOptionInputKind) option->value = input_kind_;
    return 0;
  }

  // Tests set this and encode_results through FakeFactory::last, after the encoder exists and
  // before the call they affect.
  int32_t init_result = 0;
  std::deque<int32_t> encode_results;

 private:
  const int32_t input_kind_;
  Calls* const calls_;
};

// Makes at most one fake encoder of its kind; `available` false makes none.
class FakeFactory : public VideoEncoderFactory {
 public:
  // input_kind also serves as the implementation in the listed format: 1 for hardware, 0 for
  // software.
  FakeFactory(int32_t input_kind, Calls* calls, bool available, int32_t codec)
      : input_kind_(input_kind), calls_(calls), available_(available) {
    VideoEncoderFormat format;
    format.codec_type = codec;
    format.implementation = input_kind;
    formats_.push_back(format);
  }
  VideoEncoder* CreateVideoEncoder(const VideoEncoderFormat&) override {
    if (!available_) return nullptr;
    last = new FakeEncoder(input_kind_, calls_);
    return last;
  }
  const std::vector<VideoEncoderFormat>& GetSupportedFormats() override { return formats_; }
  void DestroyVideoEncoder(VideoEncoder* encoder) override { delete encoder; }
  // The newest encoder made, not owned. It dangles once the DynamicVideoEncoder that took the fake
  // is destroyed.
  FakeEncoder* last = nullptr;

 private:
  const int32_t input_kind_;
  Calls* const calls_;
  const bool available_;
  std::vector<VideoEncoderFormat> formats_;
};

// The switch events the encoder reported, in order.
class EventSink : public test::RecordingCallback {
 public:
  std::vector<std::shared_ptr<VideoEncoderEventImpSwitch>> switches() const {
    return EventsOf<VideoEncoderEventImpSwitch>();
  }
};

// Tests declare the rig before the encoder, so the encoder is destroyed first; its destructor
// still calls Release on the fakes, which count into the rig's Calls.
struct Rig {
  explicit Rig(bool software = true, bool hardware = true) {
    auto hw = std::make_unique<FakeFactory>(1, &hw_calls, hardware, kCodecTypeH264);
    auto sw = std::make_unique<FakeFactory>(0, &sw_calls, software, kCodecTypeH264);
    // Taken before the moves below; the objects stay at the same address under their new owner, so
    // these pointers remain good for the rig's life.
    hw_factory = hw.get();
    sw_factory = sw.get();
    factory = std::make_unique<DynamicVideoEncoderFactory>(std::move(hw), std::move(sw));
  }
  // An empty `dynamic` leaves the parameter out altogether, which is a different case from passing
  // a wrong value.
  std::unique_ptr<DynamicVideoEncoder> Make(int implementation, const std::string& dynamic = "") {
    VideoEncoderFormat format;
    format.codec_type = kCodecTypeH264;
    format.implementation = implementation;
    format.parameters["stream_label"] = "s1";
    if (!dynamic.empty()) format.parameters["enable_dynamic"] = dynamic;
    auto encoder = std::unique_ptr<DynamicVideoEncoder>(
        static_cast<DynamicVideoEncoder*>(factory->CreateVideoEncoder(format)));
    encoder->RegisterEncodeCompleteCallback(&events);
    return encoder;
  }
  Calls hw_calls, sw_calls;
  FakeFactory* hw_factory;
  FakeFactory* sw_factory;
  std::unique_ptr<DynamicVideoEncoderFactory> factory;
  EventSink events;
};

// The fakes ignore the frame and the encoder only passes it on, so its contents do not affect any
// result here.
std::shared_ptr<VideoFrame> Frame() {
  return std::make_shared<VideoFrame>(1, 16, 16, nullptr, kVideoFormatTexture, 0);
}

TEST(DynamicVideoEncoderTest, HardwareInitFailureFallsBackWithoutEvent) {
  Rig rig;
  auto encoder = rig.Make(kImplementationHardware);
  ASSERT_EQ(encoder->hardware_encoder(), encoder->current_encoder());
  // The hardware encoder was created, so only InitEncode can cause the fallback in this test.
  rig.hw_factory->last->init_result = -1;
  rig.sw_factory->last->init_result = 7;  // the software result is what comes back
  EXPECT_EQ(7, encoder->InitEncode(VideoEncoderSettings(), 1));
  EXPECT_EQ(encoder->software_encoder(), encoder->current_encoder());
  EXPECT_TRUE(encoder->fallback());
  // The fallback flag sends the frame straight to software with the caller's type, hence the
  // single 2 below.
  EXPECT_EQ(0, encoder->Encode(Frame(), kEncodeDeltaFrame));
  EXPECT_EQ((std::vector<int32_t>{2}), rig.sw_calls.encode_types);
  EXPECT_TRUE(rig.hw_calls.encode_types.empty());
  EXPECT_TRUE(rig.events.switches().empty());
  // Release clears the fallback; the next InitEncode decides anew.
  encoder->Release();
  EXPECT_FALSE(encoder->fallback());
  rig.hw_factory->last->init_result = 0;
  EXPECT_EQ(0, encoder->InitEncode(VideoEncoderSettings(), 1));
  // Hardware is current again because the fallback never deleted it; InitEncode simply had a good
  // result to choose it by.
  EXPECT_EQ(encoder->hardware_encoder(), encoder->current_encoder());
}

TEST(DynamicVideoEncoderTest, OnlyExactTrueEnablesSwitching) {
  for (const char* value : {"TRUE", "true ", "1"}) {
    SCOPED_TRACE(value);
    Rig rig;
    auto encoder = rig.Make(kImplementationSoftware, value);
    // Not dynamic and software wanted: no hardware encoder is even made.
    EXPECT_EQ(nullptr, encoder->hardware_encoder());
    // The wish is stored, but Encode does not look at it while switching is off, so the frame
    // stays on software.
    encoder->SetOption(std::make_shared<VideoEncoderOptionBase>(kOptionDesiredImplementation, 1));
    encoder->Encode(Frame(), kEncodeDeltaFrame);
    EXPECT_EQ(encoder->software_encoder(), encoder->current_encoder());
    EXPECT_TRUE(rig.events.switches().empty());
  }
}

TEST(DynamicVideoEncoderTest, SwitchesToHardwareOnRequestWithKeyFrame) {
  Rig rig;
  auto encoder = rig.Make(kImplementationSoftware, "true");
  ASSERT_NE(nullptr, encoder->hardware_encoder());
  EXPECT_EQ(0, encoder->InitEncode(VideoEncoderSettings(), 1));
  EXPECT_EQ(encoder->software_encoder(), encoder->current_encoder());
  encoder->SetOption(std::make_shared<VideoEncoderOptionBase>(kOptionDesiredImplementation, 1));
  // Software answers kind 0 while 1 is wanted, so this frame moves to hardware, and the delta type
  // passed in arrives there as key frame 1.
  EXPECT_EQ(0, encoder->Encode(Frame(), kEncodeDeltaFrame));
  EXPECT_EQ(encoder->hardware_encoder(), encoder->current_encoder());
  EXPECT_EQ((std::vector<int32_t>{1}), rig.hw_calls.encode_types);
  ASSERT_EQ(1u, rig.events.switches().size());
  EXPECT_EQ(0, rig.events.switches()[0]->switch_direction);
  EXPECT_FALSE(rig.events.switches()[0]->is_fallback);
  EXPECT_TRUE(rig.events.switches()[0]->cached_hardware_encoder);
  // And back to software when software is wanted again.
  encoder->SetOption(std::make_shared<VideoEncoderOptionBase>(kOptionDesiredImplementation, 0));
  // Now hardware answers kind 1 while 0 is wanted, so the frame moves back, again as a key frame.
  // The software record holds just this one entry, because the earlier frame went to hardware
  // alone.
  EXPECT_EQ(0, encoder->Encode(Frame(), kEncodeDeltaFrame));
  EXPECT_EQ(encoder->software_encoder(), encoder->current_encoder());
  ASSERT_EQ(2u, rig.events.switches().size());
  EXPECT_EQ(1, rig.events.switches()[1]->switch_direction);
  EXPECT_EQ((std::vector<int32_t>{1}), rig.sw_calls.encode_types);
}

TEST(DynamicVideoEncoderTest, HardwareEncodeErrorFallsBackOnce) {
  Rig rig;
  auto encoder = rig.Make(kImplementationHardware);
  ASSERT_EQ(0, encoder->InitEncode(VideoEncoderSettings(), 1));
  rig.hw_factory->last->encode_results = {-13};
  // One call covers both attempts: hardware returns -13, software takes the same frame, and its 0
  // is what the caller sees.
  EXPECT_EQ(0, encoder->Encode(Frame(), kEncodeDeltaFrame));
  EXPECT_EQ(encoder->software_encoder(), encoder->current_encoder());
  EXPECT_EQ((std::vector<int32_t>{2}), rig.sw_calls.encode_types);  // the caller's type
  ASSERT_EQ(1u, rig.events.switches().size());
  EXPECT_EQ(1, rig.events.switches()[0]->switch_direction);
  EXPECT_TRUE(rig.events.switches()[0]->is_fallback);
  EXPECT_EQ(1, rig.events.switches()[0]->result);
  // One-way: a -13 of the software encoder comes back unchanged and switches nothing.
  rig.sw_factory->last->encode_results = {-13};
  // fallback_ is already set, so the frame goes through EncodeOnSoftware and never reaches the
  // test that starts a fallback.
  EXPECT_EQ(-13, encoder->Encode(Frame(), kEncodeDeltaFrame));
  EXPECT_EQ(1u, rig.events.switches().size());
}

TEST(DynamicVideoEncoderTest, FallbackWithoutSoftwareEncoderFailsSafely) {
  Rig rig(/*software=*/false);
  auto encoder = rig.Make(kImplementationHardware);
  ASSERT_EQ(nullptr, encoder->software_encoder());
  ASSERT_EQ(0, encoder->InitEncode(VideoEncoderSettings(), 1));
  rig.hw_factory->last->encode_results = {-13};
  // Has to exist before the failing call, since the log line is checked at the end.
  qx::test::LogCapture sink(rtc::LS_ERROR);
  // The end of encoding is told apart from one failed frame.
  EXPECT_EQ(-13, encoder->Encode(Frame(), kEncodeDeltaFrame));
  ASSERT_EQ(1u, rig.events.switches().size());
  EXPECT_TRUE(rig.events.switches()[0]->is_fallback);
  EXPECT_EQ(nullptr, encoder->current_encoder());
  // The first failure returned -13; from here current_encoder_ is null, so this and the calls
  // below stop at their null checks with -1 or an empty list.
  EXPECT_EQ(-1, encoder->Encode(Frame(), kEncodeDeltaFrame));
  EXPECT_EQ(-1, encoder->SetRates(1000, 25));
  EXPECT_EQ(-1, encoder->Flush());
  EXPECT_TRUE(encoder->GetSupportedFormats().empty());
  // Flush, SetRates and GetSupportedFormats log nothing, so the last error line is the one from
  // the second Encode.
  EXPECT_NE(std::string::npos, sink.last().find("null encoder, bind={stream=s1}"));
}

TEST(DynamicVideoEncoderTest, NoEncoderAtAll) {
  Rig rig(/*software=*/false, /*hardware=*/false);
  // Software is asked for without switching, so the hardware factory is not even consulted, and
  // the software one returns null.
  auto encoder = rig.Make(kImplementationSoftware);
  EXPECT_EQ(nullptr, encoder->current_encoder());
  EXPECT_EQ(-1, encoder->InitEncode(VideoEncoderSettings(), 1));
  EXPECT_EQ(-1, encoder->Encode(Frame(), kEncodeDeltaFrame));
  EXPECT_EQ(-1, encoder->GetOption(std::make_shared<VideoEncoderOptionBase>(kOptionInputKind)));
}

TEST(DynamicVideoEncoderTest, ForwardingRules) {
  Rig rig;
  auto encoder = rig.Make(kImplementationHardware);
  ASSERT_EQ(0, encoder->InitEncode(VideoEncoderSettings(), 1));
  // Options go to both and the answer is -1 all the same.
  EXPECT_EQ(-1, encoder->SetOption(std::make_shared<VideoEncoderOptionBase>(kOptionQpRange, 1)));
  EXPECT_EQ(1, rig.sw_calls.set_option);
  EXPECT_EQ(1, rig.hw_calls.set_option);
  // Rates go to both; the current encoder's result is returned.
  EXPECT_EQ(20, encoder->SetRates(1000, 25));
  EXPECT_EQ(1, rig.sw_calls.set_rates);
  auto kind = std::make_shared<VideoEncoderOptionBase>(kOptionInputKind);
  EXPECT_EQ(0, encoder->GetOption(kind));
  EXPECT_EQ(1, kind->value);
  EXPECT_EQ((std::vector<int32_t>{16}), encoder->GetSupportedFormats());
  // Destruction releases both.
  encoder.reset();
  // At least one, not exactly one, so an extra Release on the way down would not break the test.
  EXPECT_GE(rig.sw_calls.release, 1);
  EXPECT_GE(rig.hw_calls.release, 1);
}

TEST(DynamicVideoEncoderFactoryTest, KeysAndFormats) {
  Calls hw_calls, sw_calls;
  // The fakes list different codecs, H265 for hardware and H264 for software, which makes the
  // order of the merged list visible.
  auto hw = std::make_unique<FakeFactory>(1, &hw_calls, true, kCodecTypeH265);
  auto sw = std::make_unique<FakeFactory>(0, &sw_calls, true, kCodecTypeH264);
  FakeFactory* sw_raw = sw.get();
  DynamicVideoEncoderFactory factory(std::move(hw), std::move(sw));
  VideoEncoderFormat format;
  format.codec_type = kCodecTypeH264;
  // CreateRealEncoder hands over ownership, so the test has to hold the results itself.
  std::unique_ptr<VideoEncoder> a(factory.CreateRealEncoder(0, format));
  ASSERT_NE(nullptr, a);
  // Checked before the next creation, which overwrites `last`. Key -1 then updates the same
  // software fake's `last`, showing that both keys lead to one factory.
  EXPECT_EQ(sw_raw->last, a.get());
  std::unique_ptr<VideoEncoder> b(factory.CreateRealEncoder(-1, format));
  EXPECT_EQ(sw_raw->last, b.get());
  EXPECT_EQ(nullptr, factory.CreateRealEncoder(7, format));
  ASSERT_EQ(2u, factory.GetSupportedFormats().size());
  EXPECT_EQ(kCodecTypeH264, factory.GetSupportedFormats()[0].codec_type);  // software first
  EXPECT_EQ(kCodecTypeH265, factory.GetSupportedFormats()[1].codec_type);
}

TEST(InternalEncoderFactoryTest, ListsH264AndMakesNothingElse) {
  InternalEncoderFactory factory;
  ASSERT_EQ(1u, factory.GetSupportedFormats().size());
  const VideoEncoderFormat& f = factory.GetSupportedFormats()[0];
  EXPECT_EQ(kCodecTypeH264, f.codec_type);
  EXPECT_EQ(2, f.bitrate_mode);
  EXPECT_EQ(15, f.min_qp);
  EXPECT_EQ(45, f.max_qp);
  EXPECT_TRUE(f.force_standard);
  VideoEncoderFormat h265;
  h265.codec_type = kCodecTypeH265;
  EXPECT_EQ(nullptr, factory.CreateVideoEncoder(h265));
  // No expectation follows: the test passes as long as destroying null does not crash.
  factory.DestroyVideoEncoder(nullptr);
}

// Compares whole strings, so field names, order and separators are all fixed by these
// expectations. Fields that a case does not set appear with their defaults, such as result:0, and
// booleans print as 1.
TEST(VideoEncoderEventTest, TextForms) {
  VideoEncoderEventReconfigure reconfigure;
  reconfigure.encoder = "MediaCodec";
  reconfigure.reason = 1;
  reconfigure.old_width = 640;
  reconfigure.old_height = 360;
  reconfigure.new_width = 1280;
  reconfigure.new_height = 720;
  reconfigure.cost_ms = 12;
  EXPECT_EQ(
      "encoder:MediaCodec, result:0, cost_ms:12, reason:1, old_width:640, old_height360, "
      "new_width:1280, new_height:720",
      reconfigure.ToString());
  VideoEncoderEventImpSwitch imp;
  imp.switch_direction = 1;
  imp.is_fallback = true;
  imp.cached_hardware_encoder = true;
  imp.result = 1;
  EXPECT_EQ("switch_direction:1, result:1, is_fallback:1, cached_hardware_encoder:1, cost_ms:0",
            imp.ToString());
  VideoEncoderEventCreate create;
  create.encoder = "Lumo264";
  create.use_texture = true;
  create.width = 16;
  create.height = 8;
  EXPECT_EQ("encoder:Lumo264, result:0, cost_ms:0, use_texture:1, width:16, height:8",
            create.ToString());
  VideoEncoderEventError error;
  error.encoder = "MediaCodec";
  error.major_error_code = -11102012;
  EXPECT_EQ("encoder:MediaCodec, major_error_code:-11102012, minor_error_code:0", error.ToString());
  VideoEncoderEventDestroy destroy;
  destroy.encoder = "MediaCodec";
  destroy.result = -2;
  EXPECT_EQ("encoder:MediaCodec, result:-2, cost_ms:0", destroy.ToString());
}

}  // namespace
}  // namespace avbase

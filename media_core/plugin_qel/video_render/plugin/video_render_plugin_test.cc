#include "media_core/plugin_qel/video_render/plugin/video_render_plugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "libyuv/compare.h"
#include "libyuv/convert.h"
#include "libyuv/convert_argb.h"
#include "media_core/micro_core/plugin_helpers.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/plugin_qel/video_render/plugin/render_plugin_test_support.h"
#include "platform/host/native_window/native_window_host.h"
#include "platform/host/surface_texture/surface_texture_host.h"
#include "tests/support/gl_call_counter.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/media_tools.h"

namespace avcore {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

using test::SinkPlugin;
using test::SnapshotSink;

std::shared_ptr<qel::VideoFrame> I420Frame(const uint8_t* yuv, int w, int h, int64_t pts) {
  const int bytes = w * h * 3 / 2;
  auto* data = static_cast<uint8_t*>(std::malloc(bytes));
  std::memcpy(data, yuv, bytes);
  const int strides[4] = {w, w / 2, w / 2, 0};
  return std::make_shared<qel::VideoFrame>(data, bytes, w, h, strides, I420, pts, 0);
}

std::vector<uint8_t> ToRgba(const uint8_t* yuv, int w, int h) {
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  // The frame shaders read planar YUV as full-range BT.601 (JPEG), as libyuv's J420 does.
  libyuv::J420ToABGR(yuv, w, yuv + w * h, w / 2, yuv + w * h * 5 / 4, w / 2, rgba.data(), w * 4, w,
                     h);
  return rgba;
}

// The I420 bytes that encode, in video range, the picture a full-range reading of yuv shows.
std::vector<uint8_t> FullToVideoRange(const uint8_t* yuv, int w, int h) {
  std::vector<uint8_t> out(yuv, yuv + w * h * 3 / 2);
  for (int i = 0; i < w * h; ++i)
    out[i] = static_cast<uint8_t>(16.0 + yuv[i] * 219.0 / 255.0 + 0.5);
  for (int i = w * h; i < w * h * 3 / 2; ++i) {
    out[i] = static_cast<uint8_t>(128.0 + (yuv[i] - 128.0) * 224.0 / 255.0 + 0.5);
  }
  return out;
}

// PSNR over the colour channels of two RGBA pictures.
double RgbPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
    ++n;
  }
  if (n == 0) return 0;
  const double mse = sum / n;
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<uint8_t> MirrorX(const std::vector<uint8_t>& rgba, int w, int h) {
  std::vector<uint8_t> out(rgba.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::memcpy(&out[(y * w + x) * 4], &rgba[(y * w + (w - 1 - x)) * 4], 4);
    }
  }
  return out;
}

class RenderPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mesa's surfaceless platform and llvmpipe, chosen before the plugin's EGL calls.
    ASSERT_NE(qx::test::GlDisplay(), EGL_NO_DISPLAY);
    // DetachGLContext terminates the display, and Mesa then unloads its driver; what the
    // driver kept for the process would show as leaked from an unknown module. Pinning the
    // driver keeps that memory reachable, so the leak check sees only ours.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    handler_.RegisterExternMsgHandler([this](std::shared_ptr<const PluginMsg> msg) {
      if (auto* event = dynamic_cast<const ExEventMsg*>(msg.get())) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event->code);
      }
      return 0;
    });
    plugin_ = std::make_shared<VideoRenderPlugin>(&handler_);
    ASSERT_EQ(plugin_->CommonInit(), 0);
    sink_ = std::make_shared<SinkPlugin>(&handler_);
    ASSERT_EQ(sink_->CommonInit(), 0);
  }
  void TearDown() override {
    if (started_) Stop();
    plugin_->CommonUnInit();
    sink_->CommonUnInit();
    plugin_.reset();
    EXPECT_EQ(qx_host_native_window_live_count(), live_windows_at_start_);
  }

  void Start(int32_t format, bool link = true, int width = kWidth, int height = kHeight,
             bool preview = true) {
    ASSERT_NE(plugin_->CreateGLContext(), nullptr);
    ASSERT_NE(plugin_->AttachGLContext(EGL_NO_CONTEXT), EGL_NO_CONTEXT);
    plugin_->SetSnapshotCallback(snapshots_);
    auto request = std::make_shared<RenderInitReq>();
    request->width = width;
    request->height = height;
    request->format = format;
    request->apiLevel = 28;
    request->withPreviewRoot = 1;
    ASSERT_EQ(plugin_->Initial(request), 0);
    plugin_->SetFrameRate(25);
    plugin_->ScreenSizeDoChange(width, height);
    int32_t view = 0;
    ASSERT_EQ(plugin_->AddFrameView(false, true, &view), 0);
    EXPECT_EQ(view, 11);
    if (preview) {
      window_ = qx_host_native_window_create(width, height);
      ANativeWindow_acquire(window_);  // the plugin takes over one reference
      ASSERT_EQ(plugin_->SetDisplayWindow(window_, 0), 0);
    }
    plugin_->SetDisplayMode(1);
    if (link) {
      ASSERT_EQ(handler_.LinkSourceDest(plugin_, sink_, nullptr), 0);
      Settle();
    }
    started_ = true;
  }
  void Stop() {
    Settle();
    plugin_->Destroy();
    plugin_->DestroyDisplayWindow();
    plugin_->DetachGLContext();
    if (window_ != nullptr) ANativeWindow_release(window_);
    window_ = nullptr;
    started_ = false;
  }
  void Settle() { plugin_->GetTaskQueue()->Flush(true, true); }
  void Feed(std::shared_ptr<qel::VideoFrame> frame) {
    // Sent like a link would, and waited for, so the queue never overflows.
    ASSERT_EQ(handler_.SendData(plugin_, std::move(frame)), 0);
    Settle();
  }
  int EventCount(uint32_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (uint32_t c : events_) n += c == code ? 1 : 0;
    return n;
  }
  std::vector<uint8_t> ReadPreview(ANativeWindow* window) {
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    int32_t w = 0, h = 0, result = -1;
    plugin_->GetTaskQueue()->InvokeAndWait(RTC_FROM_HERE, [&] {
      result = qx_host_native_window_read_presented(window, pixels.data(), pixels.size(), &w, &h);
      return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    return pixels;
  }
  std::string TestSource(int frames) {
    const std::string path = dir_.File("testsrc2.yuv");
    auto result = qx::test::RunCommand(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25",
         "-frames:v", std::to_string(frames), "-pix_fmt", "yuv420p", "-f", "rawvideo", path});
    EXPECT_TRUE(qx::test::Succeeded(result));
    auto contents = qx::test::ReadFile(path);
    EXPECT_TRUE(contents.has_value());
    return contents.value_or("");
  }

  const int32_t live_windows_at_start_ = qx_host_native_window_live_count();
  qx::test::TempDir dir_{"qx-render"};
  MicroCoreHandler handler_;
  std::shared_ptr<VideoRenderPlugin> plugin_;
  std::shared_ptr<SinkPlugin> sink_;
  std::shared_ptr<SnapshotSink> snapshots_ = std::make_shared<SnapshotSink>();
  ANativeWindow* window_ = nullptr;
  bool started_ = false;
  std::mutex mutex_;
  std::vector<uint32_t> events_;
};

TEST_F(RenderPluginTest, TestSourceBecomesPacedPushFramesAndMirroredPreview) {
  const std::string yuv = TestSource(50);
  const size_t frame_bytes = kWidth * kHeight * 3 / 2;
  ASSERT_EQ(yuv.size(), frame_bytes * 50);
  Start(5);
  ASSERT_EQ(plugin_->SwitchPreviewMirror(), 0);
  const int64_t base = GetTimestampUs();
  for (int i = 0; i < 50; ++i) {
    Feed(I420Frame(reinterpret_cast<const uint8_t*>(yuv.data()) + i * frame_bytes, kWidth, kHeight,
                   base + i * 40000));
  }
  auto frames = sink_->frames();
  // 25 fps input paced at 25 fps: the pacer starts with a full credit, so the frame exactly one
  // interval after the first is dropped; the credit is then spent and every later frame passes.
  ASSERT_EQ(frames.size(), 49u);
  double worst = 99;
  for (const auto& out : frames) {
    ASSERT_EQ(static_cast<int32_t>(out->format_), 5);
    ASSERT_EQ(out->width_, kWidth);
    ASSERT_EQ(out->height_, kHeight);
    const int64_t index = (out->pts_ - base) / 40000;
    ASSERT_GE(index, 0);
    ASSERT_LT(index, 50);
    EXPECT_NE(index, 1);
    const uint8_t* in = reinterpret_cast<const uint8_t*>(yuv.data()) + index * frame_bytes;
    // Frames are drawn as full-range YUV and read back as video-range I420 (the encoder's
    // range): the expected bytes are the input mapped from full to video range.
    const std::vector<uint8_t> expected = FullToVideoRange(in, kWidth, kHeight);
    const uint8_t* e = expected.data();
    const uint8_t* o = out->data_;
    const int luma = kWidth * kHeight;
    const double psnr =
        libyuv::I420Psnr(e, kWidth, e + luma, kWidth / 2, e + luma * 5 / 4, kWidth / 2, o, kWidth,
                         o + luma, kWidth / 2, o + luma * 5 / 4, kWidth / 2, kWidth, kHeight);
    worst = std::min(worst, psnr);
  }
  EXPECT_GE(worst, 30.0);

  // The preview shows the last frame, mirrored as switched on.
  const auto expected =
      ToRgba(reinterpret_cast<const uint8_t*>(yuv.data()) + 49 * frame_bytes, kWidth, kHeight);
  const auto preview = ReadPreview(window_);
  const double mirrored = RgbPsnr(preview, MirrorX(expected, kWidth, kHeight));
  const double straight = RgbPsnr(preview, expected);
  EXPECT_GE(mirrored, 25.0);  // chroma is upsampled differently by GL and by libyuv
  EXPECT_LT(straight, mirrored - 6.0);
  EXPECT_EQ(EventCount(kRenderFirstFrameEvent), 1);
  EXPECT_EQ(plugin_->GetRenderFps() >= 0, true);
}

TEST_F(RenderPluginTest, FirstFrameEventOncePerDisplayWindow) {
  const std::string yuv = TestSource(1);
  Start(5, /*link=*/false);
  const auto* bytes = reinterpret_cast<const uint8_t*>(yuv.data());
  const int64_t base = GetTimestampUs();
  Feed(I420Frame(bytes, kWidth, kHeight, base));
  Feed(I420Frame(bytes, kWidth, kHeight, base + 100000));
  EXPECT_EQ(EventCount(kRenderFirstFrameEvent), 1);
  // Without links there is no push output, but the preview still updates.
  EXPECT_TRUE(sink_->frames().empty());
  const auto preview = ReadPreview(window_);
  EXPECT_GE(RgbPsnr(preview, ToRgba(bytes, kWidth, kHeight)), 28.0);

  ASSERT_EQ(plugin_->DestroyDisplayWindow(), 0);
  ANativeWindow* second = qx_host_native_window_create(kWidth, kHeight);
  ASSERT_EQ(plugin_->SetDisplayWindow(second, 0), 0);
  // The same window again: ignored, and the extra reference given back.
  ANativeWindow_acquire(second);
  EXPECT_EQ(plugin_->SetDisplayWindow(second, 0), 0);
  EXPECT_EQ(qx_host_native_window_ref_count(second), 1);
  Feed(I420Frame(bytes, kWidth, kHeight, base + 200000));
  EXPECT_EQ(EventCount(kRenderFirstFrameEvent), 2);
  EXPECT_EQ(plugin_->SetDisplayWindow(nullptr, 0), static_cast<int32_t>(0x80000102));
}

TEST_F(RenderPluginTest, ViewIdsSkip99) {
  Start(5, false);
  std::vector<int32_t> ids;
  for (int i = 0; i < 90; ++i) {
    int32_t id = 0;
    ASSERT_EQ(plugin_->AddTextureView(&id), 0);
    ids.push_back(id);
  }
  EXPECT_EQ(ids.front(), 12);  // 11 went to the frame view
  EXPECT_EQ(ids[86], 98);
  EXPECT_EQ(ids[87], 100);
  EXPECT_EQ(ids[88], 101);

  plugin_->SetOutputPaused(1);
  int32_t out = 5;
  EXPECT_EQ(plugin_->AddFrameView(false, true, &out), static_cast<int32_t>(0x80000102));
  EXPECT_EQ(out, 5);
  EXPECT_EQ(plugin_->AddTextureView(&out), 0);
  EXPECT_EQ(out, -1);
  EXPECT_EQ(plugin_->SwitchOutputMirror(), static_cast<int32_t>(0x80000102));
  EXPECT_EQ(plugin_->SwitchPreviewMirror(), 0);
  plugin_->SetOutputPaused(0);
}

TEST_F(RenderPluginTest, FramesBeforeInitialOrAfterDestroyAreRefused) {
  const std::string yuv = TestSource(1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(yuv.data());
  Feed(I420Frame(bytes, kWidth, kHeight, 1000));  // no canvas yet: refused, no crash
  Start(5);
  plugin_->Destroy();
  Feed(I420Frame(bytes, kWidth, kHeight, GetTimestampUs()));
  EXPECT_TRUE(sink_->frames().empty());
  EXPECT_EQ(EventCount(kRenderFirstFrameEvent), 0);
  // Not a video frame.
  EXPECT_EQ(plugin_->DataProcess(std::make_shared<PluginData>(1), nullptr),
            static_cast<int32_t>(0x80000102));
}

// Format 13 without an encoder surface (or after SetOutputWindow(0)) is read back; the frames
// say they hold I420. With a surface the push picture goes into it as texture frames.
TEST_F(RenderPluginTest, EncoderEventsChooseSurfaceOrReadBack) {
  const std::string yuv = TestSource(1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(yuv.data());
  Start(5);
  ASSERT_EQ(handler_.SendMsg(6, std::make_shared<ExEventMsg>(4, 1, 13, 0, 0, 0, 0, "", "")), 0);
  int64_t pts = GetTimestampUs();
  Feed(I420Frame(bytes, kWidth, kHeight, pts));
  auto frames = sink_->frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(static_cast<int32_t>(frames[0]->format_), 5);
  EXPECT_GT(frames[0]->size_, 0);

  ANativeWindow* encoder = qx_host_native_window_create(kWidth, kHeight);
  ASSERT_EQ(handler_.SendMsg(6, std::make_shared<ExEventMsg>(
                                    3, 0, 0, 0, 0, 0, reinterpret_cast<int64_t>(encoder), "", "")),
            0);
  pts += 100000;
  Feed(I420Frame(bytes, kWidth, kHeight, pts));
  frames = sink_->frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(static_cast<int32_t>(frames[1]->format_), 13);
  EXPECT_EQ(frames[1]->pts_, pts);
  EXPECT_EQ(frames[1]->data_, nullptr);
  const auto pushed = ReadPreview(encoder);
  EXPECT_GE(RgbPsnr(pushed, ToRgba(bytes, kWidth, kHeight)), 28.0);

  ASSERT_EQ(plugin_->SetOutputWindow(0), 0);
  pts += 100000;
  Feed(I420Frame(bytes, kWidth, kHeight, pts));
  frames = sink_->frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(static_cast<int32_t>(frames[2]->format_), 5);
  ANativeWindow_release(encoder);
}

TEST_F(RenderPluginTest, SnapshotMatchesTheKnownPicture) {
  Start(5, false);
  // Blocks of 8x8 pixels. The picture is given as RGBA (format 4), so no colour conversion
  // stands between input and snapshot. RGBA frames reach the render plugin as GL reads them
  // (bottom row first), which the frame view turns upright; the snapshot is top row first.
  std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &rgba[(y * kWidth + x) * 4];
      p[0] = static_cast<uint8_t>((x / 8) * 6);
      p[1] = static_cast<uint8_t>((y / 8) * 8);
      p[2] = static_cast<uint8_t>(((x / 8 + y / 8) % 2) * 255);
      p[3] = 255;
    }
  }
  std::vector<uint8_t> bottom_up(rgba.size());
  for (int y = 0; y < kHeight; ++y) {
    std::memcpy(&bottom_up[y * kWidth * 4], &rgba[(kHeight - 1 - y) * kWidth * 4], kWidth * 4);
  }
  auto* data = static_cast<uint8_t*>(std::malloc(rgba.size()));
  std::memcpy(data, bottom_up.data(), rgba.size());
  const int strides[4] = {kWidth * 4, 0, 0, 0};
  auto frame =
      std::make_shared<qel::VideoFrame>(data, static_cast<int>(rgba.size()), kWidth, kHeight,
                                        strides, static_cast<ImageFormat>(4), GetTimestampUs(), 0);
  plugin_->Snapshot(1, 0);
  Settle();
  frame->pts_ = GetTimestampUs() + 1000;
  Feed(frame);
  std::lock_guard<std::mutex> lock(snapshots_->mutex);
  ASSERT_EQ(snapshots_->shots.size(), 1u);
  const qel::VideoFrame& shot = *snapshots_->shots[0];
  ASSERT_EQ(shot.width_, kWidth);
  ASSERT_EQ(shot.height_, kHeight);
  ASSERT_EQ(shot.size_, static_cast<int32_t>(rgba.size()));
  int worst = 0;
  for (size_t i = 0; i < rgba.size(); ++i) {
    worst = std::max(worst, std::abs(static_cast<int>(shot.data_[i]) - rgba[i]));
  }
  EXPECT_LE(worst, 1);
}

TEST_F(RenderPluginTest, SnapshotsFallDueOnThePassesAtOrAfterTheirTimes) {
  const std::string yuv = TestSource(1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(yuv.data());
  Start(5, false);
  plugin_->Snapshot(0, 100);  // schedules none
  const int64_t before = GetTimestampUs();
  plugin_->Snapshot(3, 500);
  Settle();
  const int64_t after = GetTimestampUs();
  // Frames every 100 ms from well after the request on: the first pass takes the first
  // snapshot, and the others fall on the first passes at or after +0.5 s and +1 s.
  std::vector<int64_t> passes;
  for (int k = 0; k < 16; ++k) passes.push_back(after + 100000 * k);
  for (int64_t pts : passes) Feed(I420Frame(bytes, kWidth, kHeight, pts));
  std::lock_guard<std::mutex> lock(snapshots_->mutex);
  ASSERT_EQ(snapshots_->shots.size(), 3u);
  EXPECT_EQ(snapshots_->shots[0]->pts_, passes[0]);
  for (int i = 1; i < 3; ++i) {
    const int64_t pts = snapshots_->shots[i]->pts_;
    EXPECT_GE(pts, before + i * 500000) << i;
    EXPECT_LT(pts - 100000, after + i * 500000) << i;  // the first pass at or after it
  }
}

TEST_F(RenderPluginTest, MirrorSwitchesToggleAndScreenSizeNeedsInitial) {
  plugin_->ScreenSizeDoChange(100, 100);  // before Initial: only logged
  Start(5, false);
  auto mirror_of = [this](int32_t id) {
    float x = 0;
    plugin_->GetTaskQueue()->InvokeAndWait(RTC_FROM_HERE, [&] {
      Canvas* canvas = plugin_->context()->canvas_;
      canvas->prepareRender(0);  // runs the queued flips
      x = canvas->FindView(id)->mirror()[0];
      return 0;
    });
    return x;
  };
  EXPECT_EQ(mirror_of(1), 1.0f);
  plugin_->SwitchPreviewMirror();
  EXPECT_EQ(mirror_of(1), -1.0f);
  EXPECT_EQ(mirror_of(3), -1.0f);
  EXPECT_EQ(mirror_of(2), 1.0f);
  plugin_->SwitchPreviewMirror();
  EXPECT_EQ(mirror_of(1), 1.0f);
  EXPECT_EQ(mirror_of(3), 1.0f);
  EXPECT_EQ(plugin_->SwitchOutputMirror(), 0);
  EXPECT_EQ(mirror_of(2), -1.0f);
  EXPECT_EQ(mirror_of(99), -1.0f);
  int32_t display_width = -1;
  plugin_->GetTaskQueue()->InvokeAndWait(RTC_FROM_HERE, [&] {
    display_width = plugin_->context()->canvas_->display_width();
    return 0;
  });
  EXPECT_EQ(display_width, kWidth);  // from Start's ScreenSizeDoChange, not the early one
}

// Texture input: the frame names its source, whose hooks may skip it or give a matrix; a 2D
// texture is switched to the 2D program by the texture update path.
TEST_F(RenderPluginTest, TextureFramesThroughTheCameraView) {
  Start(5);
  int32_t view = 0;
  ASSERT_EQ(plugin_->AddTextureView(&view), 0);
  EXPECT_EQ(view, 12);
  uint32_t texture = 0;
  ASSERT_EQ(plugin_->CreateTexture(14, &texture), 0);
  ASSERT_NE(texture, 0u);
  plugin_->GetTaskQueue()->InvokeAndWait(RTC_FROM_HERE, [&] {
    std::vector<uint8_t> green(64 * 64 * 4);
    for (size_t i = 0; i < green.size(); i += 4) {
      green[i + 1] = 255;
      green[i + 3] = 255;
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, green.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return 0;
  });
  std::atomic<int> skip{0};
  std::atomic<int> matrices{0};
  plugin_->SetUpdateTexImageCallbacks({{3, [&skip] { return skip.load(); }}});
  plugin_->SetTransformMatrixCallbacks({{3, [&matrices](float(&m)[16]) {
                                           ++matrices;
                                           for (int i = 0; i < 16; ++i)
                                             m[i] = i % 5 == 0 ? 1.f : 0.f;
                                           return true;
                                         }}});
  // A second registration for the same source is ignored.
  plugin_->SetUpdateTexImageCallbacks({{3, [] { return 1; }}});
  auto texture_frame = [&](int64_t pts) {
    auto frame =
        std::make_shared<qel::VideoFrame>(static_cast<int>(texture), 64, 64, TEXTURE_2D, pts);
    frame->source_plugin_id_ = 3;
    frame->update_texture_ = true;
    return frame;
  };
  const int64_t base = GetTimestampUs();
  skip = 1;
  Feed(texture_frame(base));
  EXPECT_TRUE(sink_->frames().empty());
  skip = 0;
  Feed(texture_frame(base + 100000));
  Feed(texture_frame(base + 200000));
  auto frames = sink_->frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_GE(matrices.load(), 2);
  // The second frame is drawn with the 2D program the update path chose: green.
  std::vector<uint8_t> rgba(kWidth * kHeight * 4);
  const uint8_t* o = frames[1]->data_;
  libyuv::I420ToABGR(o, kWidth, o + kWidth * kHeight, kWidth / 2, o + kWidth * kHeight * 5 / 4,
                     kWidth / 2, rgba.data(), kWidth * 4, kWidth, kHeight);
  const uint8_t* centre = &rgba[((kHeight / 2) * kWidth + kWidth / 2) * 4];
  EXPECT_LT(centre[0], 40);
  EXPECT_GT(centre[1], 200);
  EXPECT_LT(centre[2], 40);
  // A texture update for a missing frame is reported.
  plugin_->UpdateTextureFrame(nullptr);
  Settle();
  EXPECT_EQ(EventCount(kRenderMissingTextureFrameEvent), 1);
  EXPECT_EQ(plugin_->DestroyTexture(texture), 0);
}

// ---- pictures: grids of known colours in every input format ----------------------------------

struct Rgb {
  int r, g, b;
};
// Three columns by two rows, mid-range colours that no range conversion clips.
constexpr Rgb kGrid[6] = {{200, 40, 40},  {40, 200, 40},  {40, 40, 200},
                          {200, 200, 40}, {40, 200, 200}, {200, 40, 200}};

Rgb GridAt(int x, int y, int w, int h) { return kGrid[(y * 2 / h) * 3 + x * 3 / w]; }

// BT.601 Y, U, V of c, in video range (16-235) or full range.
std::array<int, 3> Yuv(Rgb c, bool video_range) {
  const double y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
  const double u = (c.b - y) / 1.772, v = (c.r - y) / 1.402;
  auto round = [](double value) {
    return static_cast<int>(std::lround(std::clamp(value, 0.0, 255.0)));
  };
  if (video_range) {
    return {round(16 + y * 219 / 255), round(128 + u * 224 / 255), round(128 + v * 224 / 255)};
  }
  return {round(y), round(128 + u), round(128 + v)};
}

// The grid as a frame of format (5 I420, 7 NV21, 8 NV12, 12 I444), each in the range its program
// reads (NV21 video range, the others full range), with luma rows `stride` apart and
// the padding bytes `pad`.
std::shared_ptr<qel::VideoFrame> GridFrame(int format, int w, int h, int stride, uint8_t pad,
                                           int64_t pts) {
  const bool video = format == 7;
  const bool full_chroma = format == 12;
  const bool interleaved = format == 7 || format == 8;
  const int cw = full_chroma ? w : w / 2, ch = full_chroma ? h : h / 2;
  const int cstride = full_chroma ? stride : stride / 2;
  const size_t luma = static_cast<size_t>(stride) * h;
  const size_t chroma =
      interleaved ? static_cast<size_t>(stride) * ch : static_cast<size_t>(cstride) * ch;
  const size_t bytes = luma + (interleaved ? chroma : 2 * chroma);
  auto* data = static_cast<uint8_t*>(std::malloc(bytes));
  std::memset(data, pad, bytes);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) data[y * stride + x] = Yuv(GridAt(x, y, w, h), video)[0];
  }
  const int step = full_chroma ? 1 : 2;
  for (int y = 0; y < ch; ++y) {
    for (int x = 0; x < cw; ++x) {
      const std::array<int, 3> c = Yuv(GridAt(x * step, y * step, w, h), video);
      if (interleaved) {
        // NV21 puts V first, NV12 U.
        const bool v_first = format == 7;
        data[luma + y * stride + 2 * x] = static_cast<uint8_t>(v_first ? c[2] : c[1]);
        data[luma + y * stride + 2 * x + 1] = static_cast<uint8_t>(v_first ? c[1] : c[2]);
      } else {
        data[luma + y * cstride + x] = static_cast<uint8_t>(c[1]);
        data[luma + chroma + y * cstride + x] = static_cast<uint8_t>(c[2]);
      }
    }
  }
  const int strides[4] = {stride, interleaved ? stride : cstride, interleaved ? 0 : cstride, 0};
  return std::make_shared<qel::VideoFrame>(data, static_cast<int>(bytes), w, h, strides,
                                           static_cast<ImageFormat>(format), pts, 0);
}

// Mean of a plane over the box [x0, x1) x [y0, y1).
int MeanOf(const uint8_t* plane, int stride, int x0, int y0, int x1, int y1) {
  int64_t sum = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) sum += plane[y * stride + x];
  }
  return static_cast<int>(sum / ((x1 - x0) * (y1 - y0)));
}

// The largest difference of Y, U or V between the centre of each cell of an I420 push frame and
// the video-range values of the colour `expected` gives for that spot (pixel coordinates of the
// frame, top row first).
template <typename Expected>
int WorstCellError(const qel::VideoFrame& frame, int columns, int rows, Expected expected) {
  const int w = frame.width_, h = frame.height_;
  const uint8_t* y_plane = frame.data_;
  const uint8_t* u_plane = y_plane + w * h;
  const uint8_t* v_plane = u_plane + (w / 2) * (h / 2);
  int worst = 0;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const int cx = (2 * column + 1) * w / (2 * columns), cy = (2 * row + 1) * h / (2 * rows);
      const int rx = w / (columns * 4), ry = h / (rows * 4);
      const std::array<int, 3> want = Yuv(expected(cx, cy), true);
      const int got[3] = {
          MeanOf(y_plane, w, cx - rx, cy - ry, cx + rx, cy + ry),
          MeanOf(u_plane, w / 2, (cx - rx) / 2, (cy - ry) / 2, (cx + rx) / 2, (cy + ry) / 2),
          MeanOf(v_plane, w / 2, (cx - rx) / 2, (cy - ry) / 2, (cx + rx) / 2, (cy + ry) / 2)};
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - want[c]));
    }
  }
  return worst;
}

TEST_F(RenderPluginTest, SnapshotCountsAreBounded) {
  Start(5, false);
  EXPECT_EQ(plugin_->Snapshot(VideoRenderPlugin::kMaxSnapshots + 1, 10),
            static_cast<int32_t>(0x80000102));
  EXPECT_EQ(plugin_->Snapshot(1 << 30, 1), static_cast<int32_t>(0x80000102));
  EXPECT_EQ(plugin_->Snapshot(-1, 10), static_cast<int32_t>(0x80000102));
  EXPECT_EQ(plugin_->Snapshot(2, -5), static_cast<int32_t>(0x80000102));
  EXPECT_EQ(plugin_->Snapshot(VideoRenderPlugin::kMaxSnapshots, 0), 0);
  Settle();
  // Due times that coincide are kept once.
  EXPECT_EQ(
      plugin_->GetTaskQueue()->InvokeAndWait(
          RTC_FROM_HERE,
          [&] { return static_cast<int32_t>(plugin_->context()->pending_snapshots_.size()); }),
      1);
}

// One frame view fed NV21, then I420, then NV21 grids: each frame is drawn with its own
// format's program, every cell within 6 levels; then NV21 whose rows are 704 bytes apart (the
// padding 235): the right-edge columns show the cell, not the padding.
TEST_F(RenderPluginTest, FrameViewFollowsFormatAndStrideChanges) {
  constexpr int kW = 640, kH = 360;
  Start(5, true, kW, kH);
  int64_t pts = GetTimestampUs();
  struct Step {
    int format, stride;
  };
  int n = 0;
  for (const Step& step : {Step{7, kW}, Step{5, kW}, Step{7, kW}, Step{12, kW}, Step{8, kW},
                           Step{7, 704}, Step{7, kW}}) {
    SCOPED_TRACE("step " + std::to_string(n) + " format " + std::to_string(step.format) +
                 " stride " + std::to_string(step.stride));
    pts += 100000;
    Feed(GridFrame(step.format, kW, kH, step.stride, 235, pts));
    const auto frames = sink_->frames();
    ASSERT_EQ(frames.size(), static_cast<size_t>(n + 1));
    const qel::VideoFrame& out = *frames.back();
    EXPECT_LE(WorstCellError(out, 3, 2, [](int x, int y) { return GridAt(x, y, kW, kH); }), 6);
    // The last four columns of the top-right cell, luma and chroma.
    const std::array<int, 3> right = Yuv(kGrid[2], true);
    EXPECT_NEAR(MeanOf(out.data_, kW, kW - 4, 40, kW, 140), right[0], 6);
    EXPECT_NEAR(MeanOf(out.data_ + kW * kH, kW / 2, kW / 2 - 2, 20, kW / 2, 70), right[1], 6);
    ++n;
  }
}

// The camera's external texture with its transform: a grid latched into the OES texture (as a
// SurfaceTexture holds it, top row first) and drawn through the texture view.
struct TextureCase {
  int width, height;  // of the push picture
  float matrix[16];
  // The grid coordinates (x, y in 0..1, y = 0 the top row) a push pixel at (x, y) shows.
  std::pair<double, double> (*sample)(double, double);
};

class RenderTextureTest : public RenderPluginTest {
 protected:
  void Run(const TextureCase& c) {
    Start(5, true, c.width, c.height);
    int32_t view = 0;
    ASSERT_EQ(plugin_->AddTextureView(&view), 0);
    uint32_t texture = 0;
    ASSERT_EQ(plugin_->CreateTexture(15, &texture), 0);
    std::vector<uint8_t> grid(640 * 360 * 4);
    for (int y = 0; y < 360; ++y) {
      for (int x = 0; x < 640; ++x) {
        const Rgb rgb = GridAt(x, y, 640, 360);
        uint8_t* p = &grid[(y * 640 + x) * 4];
        p[0] = static_cast<uint8_t>(rgb.r);
        p[1] = static_cast<uint8_t>(rgb.g);
        p[2] = static_cast<uint8_t>(rgb.b);
        p[3] = 255;
      }
    }
    std::atomic<int> latched{-1};
    plugin_->SetUpdateTexImageCallbacks({{3, [&] {
                                            latched = qx_host_surface_texture_latch(
                                                texture, grid.data(), 640, 360);
                                            return 0;
                                          }}});
    const float* matrix = c.matrix;
    plugin_->SetTransformMatrixCallbacks({{3, [matrix](float(&m)[16]) {
                                             std::memcpy(m, matrix, sizeof(m));
                                             return true;
                                           }}});
    auto frame = std::make_shared<qel::VideoFrame>(static_cast<int>(texture), 640, 360, TEXTURE_OES,
                                                   GetTimestampUs());
    frame->source_plugin_id_ = 3;
    frame->update_texture_ = true;
    Feed(frame);
    EXPECT_EQ(latched.load(), 0);
    const auto frames = sink_->frames();
    ASSERT_EQ(frames.size(), 1u);
    const int w = c.width, h = c.height;
    const auto expected = [&](int x, int y) {
      const auto at = c.sample((x + 0.5) / w, (y + 0.5) / h);
      return GridAt(static_cast<int>(at.first * 640), static_cast<int>(at.second * 360), 640, 360);
    };
    // The cells as the push picture shows them: 3 x 2, or 2 x 3 once turned; each a colour of
    // its own, each within 6 levels.
    const bool turned = w < h;
    const int columns = turned ? 2 : 3, rows = turned ? 3 : 2;
    EXPECT_LE(WorstCellError(*frames[0], columns, rows, expected), 6);
    std::set<std::array<int, 3>> colours;
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column) {
        const Rgb rgb =
            expected((2 * column + 1) * w / (2 * columns), (2 * row + 1) * h / (2 * rows));
        colours.insert({rgb.r, rgb.g, rgb.b});
      }
    }
    EXPECT_EQ(colours.size(), 6u);
    plugin_->GetTaskQueue()->InvokeAndWait(RTC_FROM_HERE, [&] {
      qx_host_surface_texture_forget(texture);
      return 0;
    });
    EXPECT_EQ(plugin_->DestroyTexture(texture), 0);
  }
};

// The usual device matrix (t' = 1 - t) shows the grid upright.
TEST_F(RenderTextureTest, DeviceMatrixShowsTheTextureUpright) {
  Run({640, 360, {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1}, [](double x, double y) {
         return std::make_pair(x, y);
       }});
}

// A matrix that turns by 90 degrees: the picture is portrait, the grid turned into it.
TEST_F(RenderTextureTest, QuarterTurnMatrixTurnsThePicture) {
  Run({360, 640, {0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1}, [](double x, double y) {
         return std::make_pair(y, 1.0 - x);
       }});
}

// Each format in the range its program reads, a moving test picture back at 35 dB or better:
// video-range testsrc2 through NV21, full-range testsrc2 through I420 and through NV12 (the
// full-range semi-planar program). The
// push frames are video-range I420, compared with ffmpeg's video-range I420 of the same picture.
TEST_F(RenderPluginTest, EachFormatInItsOwnRange) {
  struct Case {
    int format;
    const char* pix_fmt;
    const char* range;
  };
  const Case cases[] = {{7, "nv21", "tv"}, {5, "yuv420p", "pc"}, {8, "nv12", "pc"}};
  const std::string reference = dir_.File("reference.yuv");
  auto made = qx::test::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc2=size=320x240:rate=25", "-frames:v", "5", "-vf",
                                    "scale=out_range=tv", "-pix_fmt", "yuv420p", "-f", "rawvideo",
                                    reference});
  ASSERT_TRUE(qx::test::Succeeded(made)) << made.err;
  const auto want = qx::test::ReadFile(reference);
  ASSERT_TRUE(want.has_value());
  const size_t frame_bytes = kWidth * kHeight * 3 / 2;
  ASSERT_EQ(want->size(), frame_bytes * 5);
  Start(5);
  int64_t pts = GetTimestampUs();
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pix_fmt) + " " + c.range);
    const std::string input = dir_.File(std::string("input-") + c.pix_fmt + c.range + ".yuv");
    auto r = qx::test::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=size=320x240:rate=25", "-frames:v", "5", "-vf",
                                   std::string("scale=out_range=") + c.range, "-pix_fmt", c.pix_fmt,
                                   "-f", "rawvideo", input});
    ASSERT_TRUE(qx::test::Succeeded(r)) << r.err;
    const auto bytes = qx::test::ReadFile(input);
    ASSERT_TRUE(bytes.has_value());
    ASSERT_EQ(bytes->size(), frame_bytes * 5);
    double worst = 99;
    for (int i = 0; i < 5; ++i) {
      auto* data = static_cast<uint8_t*>(std::malloc(frame_bytes));
      std::memcpy(data, bytes->data() + i * frame_bytes, frame_bytes);
      const bool nv = c.format != 5;
      const int strides[4] = {kWidth, nv ? kWidth : kWidth / 2, nv ? 0 : kWidth / 2, 0};
      pts += 100000;
      Feed(std::make_shared<qel::VideoFrame>(data, static_cast<int>(frame_bytes), kWidth, kHeight,
                                             strides, static_cast<ImageFormat>(c.format), pts, 0));
      const auto frames = sink_->frames();
      ASSERT_EQ(frames.size(), ++seen);
      const uint8_t* o = frames.back()->data_;
      const auto* e = reinterpret_cast<const uint8_t*>(want->data()) + i * frame_bytes;
      const int luma = kWidth * kHeight;
      worst = std::min(worst, libyuv::I420Psnr(e, kWidth, e + luma, kWidth / 2, e + luma * 5 / 4,
                                               kWidth / 2, o, kWidth, o + luma, kWidth / 2,
                                               o + luma * 5 / 4, kWidth / 2, kWidth, kHeight));
    }
    EXPECT_GE(worst, 35.0);
  }
}

struct FilterCounts {
  std::atomic<int> created{0}, processed{0}, destroyed{0};
  std::atomic<bool> context_given{false};
};

TEST_F(RenderPluginTest, BeautyFilterIsCreatedCalledAndDestroyed) {
  FilterCounts counts;
  CustomFilterCallbacks callbacks;
  callbacks.create = [](void* user, void* egl) {
    auto* c = static_cast<FilterCounts*>(user);
    c->context_given = egl != nullptr;
    ++c->created;
  };
  callbacks.process = [](int32_t texture, int32_t width, int32_t height, int64_t, void* user) {
    if (width == kWidth && height == kHeight) ++static_cast<FilterCounts*>(user)->processed;
    return texture;  // unchanged: the picture must still come through
  };
  callbacks.destroy = [](void* user) { ++static_cast<FilterCounts*>(user)->destroyed; };
  auto filter = std::make_shared<CustomFilter>();
  ASSERT_EQ(filter->SetCallbacks(callbacks, &counts), 0);
  plugin_->SetCustomBeauty(filter);
  const std::string yuv = TestSource(1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(yuv.data());
  Start(5);
  EXPECT_EQ(counts.created.load(), 1);
  EXPECT_TRUE(counts.context_given.load());
  // The frame view Start made got the hook: one call per pass.
  const int64_t base = GetTimestampUs();
  Feed(I420Frame(bytes, kWidth, kHeight, base));
  Feed(I420Frame(bytes, kWidth, kHeight, base + 100000));
  EXPECT_EQ(counts.processed.load(), 2);
  auto frames = sink_->frames();
  ASSERT_EQ(frames.size(), 2u);
  plugin_->Destroy();
  EXPECT_EQ(counts.destroyed.load(), 1);
  Stop();  // while the counts the filter points at still exist
}

// The engine always hands the render its filter holder, with or without the application's
// callbacks. Without a process callback nothing is applied between the frame and the composed
// picture, so a pushed frame costs the composition's draws only: the frame into the composed
// picture, that through the push root into the read-back target, and the preview root when a
// preview is shown. The pictures are those of the pass that was skipped.
class IdleBeautyHolderTest : public RenderPluginTest {
 protected:
  void PushAndCount(bool preview) {
    plugin_->SetCustomBeauty(std::make_shared<CustomFilter>());
    Start(5, true, kWidth, kHeight, preview);
    int64_t pts = GetTimestampUs();
    // The first frame makes the textures and targets; the counts are those of the steady state.
    Feed(GridFrame(5, kWidth, kHeight, kWidth, 0, pts));
    constexpr int kFrames = 4;
    const qx::test::GlCallCounts before = qx::test::GlCalls();
    for (int i = 0; i < kFrames; ++i) {
      pts += 100000;
      Feed(GridFrame(5, kWidth, kHeight, kWidth, 0, pts));
    }
    const qx::test::GlCallCounts spent = qx::test::GlCalls() - before;
    EXPECT_EQ(spent.draws, (preview ? 3 : 2) * kFrames);
    EXPECT_EQ(spent.read_backs, kFrames);
    const auto frames = sink_->frames();
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames + 1));
    // Each cell of the grid where it was put, in its colour, top row first.
    EXPECT_LE(WorstCellError(*frames.back(), 3, 2,
                             [](int x, int y) { return GridAt(x, y, kWidth, kHeight); }),
              6);
    if (!preview) return;
    const auto shown = ReadPreview(window_);
    int worst = 0;
    for (int row = 0; row < 2; ++row) {
      for (int column = 0; column < 3; ++column) {
        const int x = (2 * column + 1) * kWidth / 6, y = (2 * row + 1) * kHeight / 4;
        const Rgb want = GridAt(x, y, kWidth, kHeight);
        const uint8_t* got = &shown[(static_cast<size_t>(y) * kWidth + x) * 4];
        worst = std::max({worst, std::abs(got[0] - want.r), std::abs(got[1] - want.g),
                          std::abs(got[2] - want.b)});
      }
    }
    EXPECT_LE(worst, 8);
  }
};

// The engine always hands the render its filter holder, with or without the application's
// callbacks. Without a process callback nothing is applied between the frame and the composed
// picture, so a pushed frame costs the composition's draws only: the frame into the composed
// picture, that through the push root into the read-back target, and the preview root when a
// preview is shown; the pictures are those the skipped pass gave.
TEST_F(IdleBeautyHolderTest, TwoDrawsPerPushedFrameWithoutPreview) { PushAndCount(false); }

TEST_F(IdleBeautyHolderTest, ThreeDrawsPerPushedFrameWithPreview) { PushAndCount(true); }

TEST(FramePacer, Table) {
  struct Case {
    const char* what;
    int32_t fps;
    std::vector<int64_t> ts;
    std::vector<int32_t> drops;
  };
  const Case cases[] = {
      {"no rate: everything passes", 0, {10, 20, 30}, {0, 0, 0}},
      {"one interval after the first uses up the credit",
       25,
       {1, 40001, 80001, 120001},
       {0, 1, 0, 0}},
      {"50 fps in, 25 out",
       25,
       {1, 20001, 40001, 60001, 80001, 100001, 120001},
       {0, 1, 1, 0, 1, 0, 1}},
      {"a frame not after the last passes and moves the mark back",
       25,
       {100000, 50000, 60000},
       {0, 0, 1}},
  };
  for (const Case& c : cases) {
    FramePacer pacer;
    pacer.SetFrameRate(c.fps);
    std::vector<int32_t> drops;
    for (int64_t t : c.ts) drops.push_back(pacer.Check(pacer.frame_interval(), t));
    EXPECT_EQ(drops, c.drops) << c.what;
  }
}

TEST(RenderTimeAverager, FirstSampleIsTheMeanThenOneWindowth) {
  RenderTimeAverager average(200);
  average.AddSample(10);
  EXPECT_EQ(average.mean(), 10);
  average.AddSample(210);  // d = 1: (10 + 210 * 199) / 200
  EXPECT_EQ(average.mean(), (10 + 210 * 199) / 200);
  RenderTimeAverager steady(4);
  for (int i = 0; i < 10; ++i) steady.AddSample(8);
  EXPECT_EQ(steady.mean(), 8);
}

}  // namespace
}  // namespace avcore

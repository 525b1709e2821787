#include "media_core/plugin_qel/video_render/overlay/render_overlays.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/micro_core/plugin_helpers.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/plugin_qel/custom/custom_video_plugin.h"
#include "media_core/plugin_qel/video_render/canvas/canvas.h"
#include "media_core/plugin_qel/video_render/plugin/render_plugin_test_support.h"
#include "media_core/plugin_qel/video_render/png/testing/png_files.h"
#include "platform/host/native_window/native_window_host.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/media_tools.h"

namespace avcore {
namespace {

// llvmpipe rasterises on threads of its own unless told otherwise; they are not instrumented,
// so ThreadSanitizer would report Mesa's internal locking as races. The GL work of these tests
// is small, so one thread does it (set before EGL is first used).
const bool kSingleThreadedLlvmpipe = setenv("LP_NUM_THREADS", "0", 1) == 0;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct Rgb {
  int r, g, b;
};
constexpr Rgb kCamera{200, 200, 200};  // the main input: light grey
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kGrey{128, 128, 128};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kMagenta{255, 0, 255};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kCyan{0, 255, 255};

// Luma as the push output (video-range BT.601 I420) and as the RGBA outputs (full range) show it.
double VideoLuma(Rgb c) { return 16.0 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255.0; }
double FullLuma(Rgb c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

struct Point {
  int x, y;  // pixels, top row 0
};

// The push picture, the preview and the snapshot, as luma planes of kWidth x kHeight, top row
// first.
struct Picture {
  std::vector<double> luma;
  bool video_range = false;
  double At(Point p) const { return luma[static_cast<size_t>(p.y) * kWidth + p.x]; }
};

Picture FromI420(const qel::VideoFrame& frame) {
  Picture picture;
  picture.video_range = true;
  const int stride = frame.strides_[0] > 0 ? frame.strides_[0] : frame.width_;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) picture.luma.push_back(frame.data_[y * stride + x]);
  }
  return picture;
}

Picture FromRgba(const uint8_t* rgba) {
  Picture picture;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    picture.luma.push_back(FullLuma({rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]}));
  }
  return picture;
}

::testing::AssertionResult Shows(const Picture& picture, Rgb colour,
                                 const std::vector<Point>& points) {
  const double expected = picture.video_range ? VideoLuma(colour) : FullLuma(colour);
  for (Point p : points) {
    const double got = picture.At(p);
    if (std::abs(got - expected) > 12.0) {
      return ::testing::AssertionFailure()
             << "at (" << p.x << ", " << p.y << ") luma " << got << ", expected " << expected;
    }
  }
  return ::testing::AssertionSuccess();
}

// Full-range I420 of one colour (the frame views read planar YUV as full-range BT.601).
std::vector<uint8_t> SolidI420(Rgb c, int w, int h) {
  const double y = FullLuma(c);
  const double u = 128.0 + (-0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b);
  const double v = 128.0 + (0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b);
  std::vector<uint8_t> yuv(static_cast<size_t>(w) * h * 3 / 2);
  std::memset(yuv.data(), static_cast<int>(y + 0.5), static_cast<size_t>(w) * h);
  std::memset(yuv.data() + w * h, static_cast<int>(u + 0.5), static_cast<size_t>(w) * h / 4);
  std::memset(yuv.data() + w * h * 5 / 4, static_cast<int>(v + 0.5),
              static_cast<size_t>(w) * h / 4);
  return yuv;
}

std::shared_ptr<qel::VideoFrame> I420Frame(const std::vector<uint8_t>& yuv, int w, int h,
                                           int64_t pts) {
  auto* data = static_cast<uint8_t*>(std::malloc(yuv.size()));
  std::memcpy(data, yuv.data(), yuv.size());
  const int strides[4] = {w, w / 2, w / 2, 0};
  return std::make_shared<qel::VideoFrame>(data, static_cast<int>(yuv.size()), w, h, strides, I420,
                                           pts, 0);
}

using test::SinkPlugin;
using test::SnapshotSink;

class RenderOverlaysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kSingleThreadedLlvmpipe);
    ASSERT_NE(qx::test::GlDisplay(), EGL_NO_DISPLAY);
    // DetachGLContext terminates the display and Mesa then unloads its driver; pinning it keeps
    // what the driver holds reachable for the leak check.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    plugin_ = std::make_shared<VideoRenderPlugin>(&handler_);
    ASSERT_EQ(plugin_->CommonInit(), 0);
    sink_ = std::make_shared<SinkPlugin>(&handler_);
    ASSERT_EQ(sink_->CommonInit(), 0);
    overlays_ = std::make_unique<RenderOverlays>(plugin_.get());
  }
  void TearDown() override {
    if (started_) Stop();
    plugin_->CommonUnInit();
    sink_->CommonUnInit();
    overlays_.reset();
    plugin_.reset();
    EXPECT_EQ(qx_host_native_window_live_count(), live_windows_at_start_);
  }

  void Start() {
    ASSERT_NE(plugin_->CreateGLContext(), nullptr);
    ASSERT_NE(plugin_->AttachGLContext(EGL_NO_CONTEXT), EGL_NO_CONTEXT);
    plugin_->SetSnapshotCallback(snapshots_);
    auto request = std::make_shared<RenderInitReq>();
    request->width = kWidth;
    request->height = kHeight;
    request->format = 5;
    request->apiLevel = 28;
    request->withPreviewRoot = 1;
    ASSERT_EQ(plugin_->Initial(request), 0);
    plugin_->SetFrameRate(25);
    plugin_->ScreenSizeDoChange(kWidth, kHeight);
    int32_t view = 0;
    ASSERT_EQ(plugin_->AddFrameView(false, true, &view), 0);
    ASSERT_EQ(view, 11);
    window_ = qx_host_native_window_create(kWidth, kHeight);
    ANativeWindow_acquire(window_);  // the plugin takes over one reference
    ASSERT_EQ(plugin_->SetDisplayWindow(window_, 0), 0);
    ASSERT_EQ(handler_.LinkSourceDest(plugin_, sink_, nullptr), 0);
    Settle();
    started_ = true;
  }
  void Stop() {
    Settle();
    plugin_->Destroy();
    plugin_->DestroyDisplayWindow();
    plugin_->DetachGLContext();
    ANativeWindow_release(window_);
    started_ = false;
  }
  void Settle() { plugin_->GetTaskQueue()->Flush(true, true); }
  // One camera frame, waited for; it drives a render pass unless a push image is shown. Its
  // time is far enough after the last one that the 25 fps pacer (whose credit never reaches
  // 200 ms) lets it through; with wall_clock it is stamped now, as a camera does.
  void FeedCamera(bool wall_clock = false) {
    const int64_t now = GetTimestampUs();
    const int64_t pts = wall_clock ? now : std::max(pts_, now) + 300000;
    pts_ = std::max(pts_, pts);
    ASSERT_EQ(handler_.SendData(plugin_, I420Frame(camera_, kWidth, kHeight, pts)), 0);
    Settle();
  }
  Picture LastPush() {
    auto frames = sink_->frames();
    EXPECT_FALSE(frames.empty());
    if (frames.empty()) return Picture{std::vector<double>(kWidth * kHeight, -100.0), true};
    return FromI420(*frames.back());
  }
  Picture Preview() {
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    int32_t w = 0, h = 0, result = -1;
    plugin_->GetTaskQueue()->InvokeAndWait(RTC_FROM_HERE, [&] {
      result = qx_host_native_window_read_presented(window_, pixels.data(), pixels.size(), &w, &h);
      return 0;
    });
    EXPECT_EQ(result, 0);
    return FromRgba(pixels.data());
  }
  // A camera frame that also takes a snapshot; the snapshot as a picture.
  Picture FeedCameraWithSnapshot() {
    plugin_->Snapshot(1, 0);
    Settle();
    FeedCamera();
    std::lock_guard<std::mutex> lock(snapshots_->mutex);
    EXPECT_FALSE(snapshots_->shots.empty());
    if (snapshots_->shots.empty()) return Picture{std::vector<double>(kWidth * kHeight, -100.0)};
    const qel::VideoFrame& shot = *snapshots_->shots.back();
    EXPECT_EQ(shot.width_, kWidth);
    EXPECT_EQ(shot.height_, kHeight);
    return FromRgba(shot.data_);
  }
  // A one-colour PNG made by ffmpeg.
  std::string Png(const std::string& name, Rgb c, int w, int h) {
    const std::string path = dir_.File(name);
    char colour[16];
    std::snprintf(colour, sizeof(colour), "0x%02X%02X%02X", c.r, c.g, c.b);
    auto result = qx::test::RunCommand(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         std::string("color=c=") + colour + ":s=" + std::to_string(w) + "x" + std::to_string(h),
         "-frames:v", "1", "-pix_fmt", "rgba", path});
    EXPECT_TRUE(qx::test::Succeeded(result));
    return path;
  }
  // A sticker folder with pictures f0.png .. f<n-1>.png and the given config.json.
  std::string StickerFolder(const std::string& name, const std::vector<Rgb>& pictures,
                            const std::string& config) {
    const std::string folder = dir_.File(name);
    EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (size_t i = 0; i < pictures.size(); ++i) {
      Png(name + "/f" + std::to_string(i) + ".png", pictures[i], 32, 32);
    }
    EXPECT_TRUE(qx::test::WriteFile(folder + "/config.json", config));
    return folder;
  }
  template <typename F>
  auto OnQueue(F&& f) {
    decltype(f(static_cast<VideoRenderContext*>(nullptr))) result{};
    plugin_->GetTaskQueue()->InvokeAndWait(RTC_FROM_HERE, [&] {
      result = f(plugin_->context());
      return 0;
    });
    return result;
  }
  std::shared_ptr<RenderAddWatermarkReq> Watermark(const std::string& path, float x, float y,
                                                   float w, float h) {
    auto request = std::make_shared<RenderAddWatermarkReq>();
    request->path = path;
    request->x = x;
    request->y = y;
    request->w = w;
    request->h = h;
    return request;
  }

  const int32_t live_windows_at_start_ = qx_host_native_window_live_count();
  qx::test::TempDir dir_{"qx-overlay"};
  MicroCoreHandler handler_;
  std::shared_ptr<VideoRenderPlugin> plugin_;
  std::shared_ptr<SinkPlugin> sink_;
  std::unique_ptr<RenderOverlays> overlays_;
  std::shared_ptr<SnapshotSink> snapshots_ = std::make_shared<SnapshotSink>();
  ANativeWindow* window_ = nullptr;
  bool started_ = false;
  const std::vector<uint8_t> camera_ = SolidI420(kCamera, kWidth, kHeight);
  int64_t pts_ = 0;
};

// A watermark centred at (0.1, 0.1) of size (0.2, 0.2) covers x 0..64 and y 0..48 of 320x240.
const std::vector<Point> kInWatermark = {{8, 8}, {32, 24}, {56, 40}};
const std::vector<Point> kOutOfWatermark = {{72, 24}, {32, 56}, {160, 120}, {300, 220}};

TEST_F(RenderOverlaysTest, WatermarkInEveryOutputUntilHidden) {
  Start();
  const std::string png = Png("mark.png", kWhite, 64, 48);
  ASSERT_EQ(overlays_->AddWatermark(Watermark(png, 0.1f, 0.1f, 0.2f, 0.2f)), 0);
  const Picture shot = FeedCameraWithSnapshot();
  for (const Picture& picture : {LastPush(), Preview(), shot}) {
    EXPECT_TRUE(Shows(picture, kWhite, kInWatermark));
    EXPECT_TRUE(Shows(picture, kCamera, kOutOfWatermark));
  }
  // Three copies, one per output layer.
  EXPECT_EQ(OnQueue([](VideoRenderContext* c) {
              int groups = 0;
              for (int32_t layer : {2, 4, 6}) {
                auto group = c->canvas_->FindGroup(layer);
                groups += group != nullptr && group->children().size() == 1 ? 1 : 0;
              }
              return groups;
            }),
            3);

  ASSERT_EQ(overlays_->SetWaterMarkVisible(false), 0);
  const Picture hidden_shot = FeedCameraWithSnapshot();
  for (const Picture& picture : {LastPush(), Preview(), hidden_shot}) {
    EXPECT_TRUE(Shows(picture, kCamera, kInWatermark));
  }
  ASSERT_EQ(overlays_->SetWaterMarkVisible(true), 0);
  FeedCamera();
  EXPECT_TRUE(Shows(LastPush(), kWhite, kInWatermark));

  // Two more: nine image views in all, and all of them hidden together.
  overlays_->AddWatermark(Watermark(png, 0.5f, 0.9f, 0.2f, 0.2f));
  overlays_->AddWatermark(Watermark(png, 0.9f, 0.9f, 0.2f, 0.2f));
  FeedCamera();
  EXPECT_EQ(OnQueue([](VideoRenderContext* c) {
              size_t views = 0;
              for (int32_t layer : {2, 4, 6})
                views += c->canvas_->FindGroup(layer)->children().size();
              return views;
            }),
            9u);
  const std::vector<Point> in_others = {{160, 216}, {288, 216}};
  EXPECT_TRUE(Shows(LastPush(), kWhite, in_others));
  overlays_->SetWaterMarkVisible(false);
  const Picture none_shot = FeedCameraWithSnapshot();
  for (const Picture& picture : {LastPush(), Preview(), none_shot}) {
    EXPECT_TRUE(Shows(picture, kCamera, in_others));
    EXPECT_TRUE(Shows(picture, kCamera, kInWatermark));
  }
}

// Visibility set right after the watermark was asked for, before any render pass, still counts.
TEST_F(RenderOverlaysTest, WatermarkHiddenBeforeTheFirstPassStaysHidden) {
  Start();
  const std::string png = Png("mark.png", kWhite, 64, 48);
  overlays_->AddWatermark(Watermark(png, 0.1f, 0.1f, 0.2f, 0.2f));
  overlays_->SetWaterMarkVisible(false);
  FeedCamera();
  EXPECT_TRUE(Shows(LastPush(), kCamera, kInWatermark));
}

TEST_F(RenderOverlaysTest, BadWatermarksAreRefusedWithoutViews) {
  const std::string good = Png("good.png", kWhite, 64, 48);
  // Before Initial: refused.
  overlays_->AddWatermark(Watermark(good, 0.1f, 0.1f, 0.2f, 0.2f));
  Settle();
  Start();
  const std::string text = dir_.File("text.png");
  ASSERT_TRUE(qx::test::WriteFile(text, "this is no picture"));
  auto bytes = qx::test::ReadFile(good);
  ASSERT_TRUE(bytes.has_value());
  const std::string truncated = dir_.File("truncated.png");
  ASSERT_TRUE(qx::test::WriteFile(truncated, bytes->substr(0, bytes->size() / 2)));
  const std::string corrupt = dir_.File("corrupt.png");
  std::string damaged = *bytes;
  for (size_t i = 40; i < damaged.size() - 12; ++i) damaged[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(qx::test::WriteFile(corrupt, damaged));
  const std::vector<std::string> paths = {
      dir_.File("missing.png"), text, truncated, corrupt, dir_.path(), ""};
  for (const std::string& path : paths) {
    ASSERT_EQ(overlays_->AddWatermark(Watermark(path, 0.1f, 0.1f, 0.2f, 0.2f)), 0) << path;
  }
  EXPECT_EQ(overlays_->AddWatermark(nullptr), static_cast<int32_t>(0x80000102));
  FeedCamera();
  EXPECT_EQ(OnQueue([](VideoRenderContext* c) { return c->next_view_id_; }), 11);
  EXPECT_EQ(OnQueue([](VideoRenderContext* c) { return c->canvas_->FindGroup(2) != nullptr; }),
            false);
  EXPECT_TRUE(Shows(LastPush(), kCamera, kInWatermark));
}

// A push image request whose buffer 1 is w x h pixels in rows `row` pixels apart, each pixel of
// colour_at(x, y), placed over the whole picture.
template <typename ColourAt>
std::shared_ptr<RenderSetImageReq> PushImageRequest(int w, int h, int row, ColourAt colour_at) {
  auto request = std::make_shared<RenderSetImageReq>();
  request->pixels1 = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(row) * h * 4));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < row; ++x) {
      uint8_t* p = request->pixels1 + (static_cast<size_t>(y) * row + x) * 4;
      const Rgb c = colour_at(x, y);
      p[0] = static_cast<uint8_t>(c.r);
      p[1] = static_cast<uint8_t>(c.g);
      p[2] = static_cast<uint8_t>(c.b);
      p[3] = 255;
    }
  }
  request->width1 = w;
  request->height1 = h;
  request->rowLength1 = row;
  request->x = 0.5f;
  request->y = 0.5f;
  request->w = 1.0f;
  request->h = 1.0f;
  return request;
}

// Buffer 1 is handed in with rows 48 pixels apart of which 40 are the picture (the rest green);
// image 2 is a file.
std::shared_ptr<RenderSetImageReq> PushImages(const std::string& path2) {
  constexpr int kPictureWidth = 40;
  auto request = PushImageRequest(kPictureWidth, 30, 48,
                                  [](int x, int) { return x < kPictureWidth ? kMagenta : kGreen; });
  request->path2 = path2;
  return request;
}

const std::vector<Point> kEverywhere = {{2, 2}, {160, 120}, {317, 2}, {2, 237}, {317, 237}};

TEST_F(RenderOverlaysTest, PushImageReplacesTheCameraAtFiveFramesASecond) {
  Start();
  const std::string mark = Png("mark.png", kWhite, 64, 48);
  overlays_->AddWatermark(Watermark(mark, 0.1f, 0.1f, 0.2f, 0.2f));
  FeedCamera();
  ASSERT_EQ(overlays_->SetImage(PushImages(Png("network.png", kCyan, 40, 30))), 0);
  // Shown at once: no render pass ran between the request and the switch.
  ASSERT_EQ(overlays_->DisplayPushImage(true, false), 0);
  Settle();
  EXPECT_EQ(OnQueue([](VideoRenderContext* c) { return c->render_mode_; }), 1);
  const size_t before = sink_->frames().size();
  // The camera keeps delivering; the 10 ms looper draws the image every 200 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (sink_->frames().size() < before + 6 && std::chrono::steady_clock::now() < deadline) {
    FeedCamera(/*wall_clock=*/true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto frames = sink_->frames();
  ASSERT_GE(frames.size(), before + 6);
  for (size_t i = before; i < frames.size(); ++i) {
    const Picture picture = FromI420(*frames[i]);
    // The whole picture is image 1, packed (no green), with no watermark over it.
    EXPECT_TRUE(Shows(picture, kMagenta, kEverywhere)) << i;
    EXPECT_TRUE(Shows(picture, kMagenta, kInWatermark)) << i;
  }
  // At most five pictures a second: the ticks are paced 200 ms apart, less only the lateness
  // carried over after a late one.
  const int64_t span = frames.back()->pts_ - frames[before]->pts_;
  EXPECT_GE(span / static_cast<int64_t>(frames.size() - before - 1), 100000);
  EXPECT_TRUE(Shows(Preview(), kMagenta, kEverywhere));

  // Poor network: image 2, the file.
  overlays_->DisplayPushImage(false, true);
  Settle();
  const size_t network_start = sink_->frames().size();
  while (sink_->frames().size() < network_start + 2 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(sink_->frames().size(), network_start + 2);
  EXPECT_TRUE(Shows(LastPush(), kCyan, kEverywhere));

  // Back to the camera, and the watermark is back too.
  overlays_->DisplayPushImage(false, false);
  Settle();
  EXPECT_EQ(OnQueue([](VideoRenderContext* c) { return c->render_mode_; }), 2);
  FeedCamera();
  EXPECT_TRUE(Shows(LastPush(), kCamera, kOutOfWatermark));
  EXPECT_TRUE(Shows(LastPush(), kWhite, kInWatermark));
  EXPECT_TRUE(Shows(Preview(), kCamera, kOutOfWatermark));
}

// Push image 1 of w x h pixels in four quadrants: magenta top left, green top right, cyan
// bottom left, white bottom right.
std::shared_ptr<RenderSetImageReq> QuadrantPushImage(int w, int h) {
  return PushImageRequest(w, h, w, [w, h](int x, int y) {
    return y < h / 2 ? (x < w / 2 ? kMagenta : kGreen) : (x < w / 2 ? kCyan : kWhite);
  });
}

// A push image of another shape than the push fills it and loses equal parts at both ends:
// its quadrants meet at the picture's centre, upright and unmirrored, in the push and the
// preview.
TEST_F(RenderOverlaysTest, PushImageOfAnotherShapeKeepsItsMiddleInTheMiddle) {
  Start();
  FeedCamera();
  const struct {
    const char* what;
    int w, h;
  } cases[] = {{"square, cut at the top and bottom", 40, 40},
               {"wide, cut at the left and right", 80, 20},
               {"tall, cut at the top and bottom", 20, 80}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(overlays_->SetImage(QuadrantPushImage(c.w, c.h)), 0);
    ASSERT_EQ(overlays_->DisplayPushImage(true, false), 0);
    Settle();
    const size_t before = sink_->frames().size();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sink_->frames().size() < before + 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(sink_->frames().size(), before + 2);
    // 20 pixels either side of the centre lines, and near the corners.
    for (const Picture& picture : {LastPush(), Preview()}) {
      EXPECT_TRUE(Shows(picture, kMagenta, {{140, 100}, {4, 4}}));
      EXPECT_TRUE(Shows(picture, kGreen, {{180, 100}, {315, 4}}));
      EXPECT_TRUE(Shows(picture, kCyan, {{140, 140}, {4, 235}}));
      EXPECT_TRUE(Shows(picture, kWhite, {{180, 140}, {315, 235}}));
    }
    overlays_->DisplayPushImage(false, false);
    Settle();
  }
}

TEST_F(RenderOverlaysTest, PushImageChoices) {
  Start();
  const std::string cyan = Png("network.png", kCyan, 40, 30);
  struct Case {
    const char* what;
    bool image1, image2;
    bool pause, network;
    int32_t mode;
    bool shown1, shown2;  // with mode 1: which image views are left visible
  };
  const Case cases[] = {
      {"pause and network show image 1 only", true, true, true, true, 1, true, false},
      {"network only shows image 2 only", true, true, false, true, 1, false, true},
      {"network only without image 2 stays with the frames", true, false, false, true, 2, false,
       false},
      {"pause without image 1 stays with the frames", false, true, true, false, 2, false, false},
      {"neither", true, true, false, false, 2, false, false},
  };
  for (const Case& c : cases) {
    auto request = PushImages(c.image2 ? cyan : "");
    if (!c.image1) {
      std::free(request->pixels1);
      request->pixels1 = nullptr;
    }
    overlays_->SetImage(request);
    request.reset();
    overlays_->DisplayPushImage(c.pause, c.network);
    Settle();
    EXPECT_EQ(OnQueue([](VideoRenderContext* ctx) { return ctx->render_mode_; }), c.mode) << c.what;
    const bool image1_kept = OnQueue([](VideoRenderContext* ctx) {
      return ctx->push_image_bitmap_ != nullptr && ctx->push_image_ids_[0] > 0;
    });
    EXPECT_EQ(image1_kept, c.image1) << c.what;
    if (c.mode == 1) {
      const int shown = OnQueue([](VideoRenderContext* ctx) {
        ctx->canvas_->prepareRender(0);  // runs the queued visibility changes
        int bits = 0;
        for (int i = 0; i < 2; ++i) {
          auto view = ctx->canvas_->FindView(ctx->push_image_ids_[i]);
          if (view != nullptr && view->visibility() == 3) bits |= 1 << i;
        }
        return bits;
      });
      EXPECT_EQ(shown, (c.shown1 ? 1 : 0) | (c.shown2 ? 2 : 0)) << c.what;
    }
    overlays_->DisplayPushImage(false, false);
    Settle();
  }
  // Nothing usable (a bad buffer, a missing file) only removes the old images.
  auto bad = std::make_shared<RenderSetImageReq>();
  bad->pixels1 = static_cast<uint8_t*>(std::malloc(16));
  bad->width1 = 4;
  bad->height1 = 1;
  bad->rowLength1 = 2;  // shorter than the width
  bad->path2 = dir_.File("missing.png");
  overlays_->SetImage(bad);
  bad.reset();
  Settle();
  EXPECT_EQ(OnQueue([](VideoRenderContext* ctx) {
              return ctx->push_image_ids_[0] == -1 && ctx->push_image_ids_[1] == -1 &&
                     ctx->push_image_bitmap_ == nullptr;
            }),
            true);
  overlays_->DisplayPushImage(true, false);
  Settle();
  EXPECT_EQ(OnQueue([](VideoRenderContext* ctx) { return ctx->render_mode_; }), 2);
}

constexpr char kStickerConfig[] =
    R"({"pid": 1, "n": "f", "du": 0.12, "w": 1, "h": 1,
        "frameArry": [{"time": 0, "pic": 0}, {"time": 0.04, "pic": 1}, {"time": 0.08, "pic": 2}],
        "timeArry": []})";

std::shared_ptr<RenderAddDynamicAdonsReq> Sticker(const std::string& path, int64_t start) {
  auto request = std::make_shared<RenderAddDynamicAdonsReq>();
  request->path = path;
  request->startTime = start;
  request->x = 0.75f;
  request->y = 0.5f;
  request->w = 0.25f;
  request->h = 0.1f;  // replaced: the sticker keeps its square aspect
  return request;
}

// The sticker centred at (240, 120), 80 x 80 pixels.
const std::vector<Point> kInSticker = {{206, 86}, {240, 120}, {274, 154}};
const std::vector<Point> kOutOfSticker = {{192, 120}, {240, 168}, {240, 72}, {100, 120}};

TEST_F(RenderOverlaysTest, StickerPlaysItsFramesInEveryOutputOverTheWatermark) {
  Start();
  const std::string folder = StickerFolder("sticker", {kWhite, kBlack, kGrey}, kStickerConfig);
  // A red watermark on the same spot: stickers are drawn after watermarks.
  overlays_->AddWatermark(Watermark(Png("mark.png", kRed, 80, 80), 0.75f, 0.5f, 0.25f, 1.0f / 3));
  // The animation starts far ahead of the wall clock, so the passes leave it alone and the
  // test moves it through its time line.
  const int64_t start = GetTimestampUs() + 3600LL * 1000000;
  int32_t id = 0;
  ASSERT_EQ(overlays_->AddDynamicAdons(Sticker(folder, start), &id), 0);
  EXPECT_EQ(id, 11 + 3 + 1);  // after the frame view and the watermark's three copies
  FeedCamera();               // makes the views and the animations; nothing is due yet
  EXPECT_TRUE(Shows(LastPush(), kRed, kInSticker));

  struct Step {
    int64_t t;
    Rgb colour;
  };
  for (const Step& step : {Step{0, kWhite}, Step{40000, kBlack}, Step{80000, kGrey},
                           Step{39999, kWhite}, Step{120000 - 1, kGrey}}) {
    OnQueue([&](VideoRenderContext* c) {
      c->canvas_->animation_engine()->Request(start + step.t);
      return 0;
    });
    const Picture shot = FeedCameraWithSnapshot();
    for (const Picture& picture : {LastPush(), Preview(), shot}) {
      EXPECT_TRUE(Shows(picture, step.colour, kInSticker)) << step.t;
      EXPECT_TRUE(Shows(picture, kCamera, kOutOfSticker)) << step.t;
    }
  }
  EXPECT_EQ(OnQueue([id](VideoRenderContext* c) {
              return c->sticker_preview_views_.at(id) == id + 1 &&
                     c->sticker_snapshot_views_.at(id) == id + 2 &&
                     c->sticker_push_animations_.at(id) == 11 &&
                     c->sticker_preview_animations_.at(id + 1) == 12 &&
                     c->sticker_snapshot_animations_.at(id + 2) == 13 &&
                     c->sticker_configs_.count(id) == 1;
            }),
            true);

  // Removed (twice: the second finds nothing left to remove): the watermark shows again.
  overlays_->RemoveDynamicAdons(id);
  overlays_->RemoveDynamicAdons(id);
  FeedCamera();
  EXPECT_TRUE(Shows(LastPush(), kRed, kInSticker));
  EXPECT_EQ(OnQueue([id](VideoRenderContext* c) {
              return c->canvas_->FindView(id) == nullptr &&
                     c->canvas_->FindView(id + 1) == nullptr &&
                     c->canvas_->FindView(id + 2) == nullptr;
            }),
            true);
}

// A sticker description with an array nested depth levels deep in it.
std::string Nested(size_t depth) {
  return R"({"n": "f", "frameArry": [{"time": 0, "pic": 0}], "timeArry": [], "x": )" +
         std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST_F(RenderOverlaysTest, BadStickerFoldersAreRefused) {
  const std::string good = StickerFolder("good", {kWhite, kBlack, kGrey}, kStickerConfig);
  int32_t id = 5;
  EXPECT_EQ(overlays_->AddDynamicAdons(Sticker(good, 0), &id), 0);  // before Initial
  EXPECT_EQ(id, -1);
  Start();
  const std::string file = dir_.File("plain-file");
  ASSERT_TRUE(qx::test::WriteFile(file, "x"));
  struct Case {
    const char* what;
    std::string path;
    int32_t result;
  };
  const Case cases[] = {
      {"missing folder", dir_.File("nowhere"), 0},
      {"a file, not a folder", file, 0},
      {"no config.json", StickerFolder("empty", {kWhite}, ""), -1},
      {"not json", StickerFolder("text", {kWhite}, "frames: 3"), -1},
      {"an array", StickerFolder("array", {kWhite}, "[1, 2]"), -1},
      {"no frames", StickerFolder("noframes", {kWhite}, R"({"n": "f", "timeArry": []})"), -1},
      {"a picture missing", StickerFolder("short", {kWhite, kBlack}, kStickerConfig), -1},
      {"a picture corrupt", StickerFolder("corrupt", {kWhite, kBlack, kGrey}, kStickerConfig), -1},
      {"a negative picture",
       StickerFolder("negative", {kWhite},
                     R"({"n": "f", "frameArry": [{"time": 0, "pic": -3}], "timeArry": []})"),
       -1},
      // Far deeper than any description and inside the size limit: refused, not a crash of the
      // render thread.
      {"nested 300000 deep", StickerFolder("deep", {kWhite}, Nested(300000)), -1},
      {"nested 1000000 deep", StickerFolder("deeper", {kWhite}, Nested(1000000)), -1},
  };
  // "empty" holds an empty config.json: remove it, so the folder has none.
  ASSERT_EQ(unlink((dir_.File("empty") + "/config.json").c_str()), 0);
  // "corrupt" names three pictures of which the second is no PNG.
  ASSERT_TRUE(qx::test::WriteFile(dir_.File("corrupt") + "/f1.png", "\x89PNG but not really"));
  for (const Case& c : cases) {
    id = 5;
    EXPECT_EQ(overlays_->AddDynamicAdons(Sticker(c.path, 0), &id), c.result) << c.what;
    EXPECT_EQ(id, -1) << c.what;
  }
  EXPECT_EQ(OnQueue([](VideoRenderContext* c) { return c->next_view_id_; }), 11);
  FeedCamera();
  EXPECT_TRUE(Shows(LastPush(), kCamera, kInSticker));
  // A good folder after all that still works.
  EXPECT_EQ(overlays_->AddDynamicAdons(Sticker(good, 0), &id), 0);
  EXPECT_EQ(id, 12);
}

// The mixed stream comes in through the custom video plugin, tagged with its view id.
TEST_F(RenderOverlaysTest, MixedFlowIsDrawnIntoItsRectangle) {
  Start();
  auto custom = std::make_shared<CustomVideoPlugin>(&handler_);
  ASSERT_EQ(custom->CommonInit(), 0);
  ASSERT_EQ(handler_.LinkSourceDest(custom, plugin_, nullptr), 0);

  RenderMixFlowReq request;
  request.format = I420;
  request.width = 160;
  request.height = 120;
  request.x = 0.6f;
  request.y = 0.1f;
  request.w = 0.9f;  // replaced: derived from h and the stream's aspect
  request.h = 0.3f;
  int32_t flow = 0;
  ASSERT_EQ(overlays_->CreateRenderMixFlowView(&request, &flow), 0);
  ASSERT_EQ(flow, 12);
  MixVideoStreamInfo info;
  info.width = 160;
  info.height = 120;
  info.stride = 160;
  info.format = I420;
  ASSERT_EQ(custom->InitReq(flow, &info), 0);

  const std::vector<uint8_t> black = SolidI420(kBlack, 160, 120);
  auto send_flow_frame = [&] {
    auto picture = std::make_shared<qel::CustomVideoFrame>();
    picture->data = static_cast<uint8_t*>(std::malloc(black.size()));
    std::memcpy(picture->data, black.data(), black.size());
    picture->size = static_cast<int32_t>(black.size());
    picture->width = 160;
    picture->height = 120;
    picture->stride = 160;
    picture->pts = GetTimestampUs();
    picture->stream_id = flow;
    ASSERT_EQ(handler_.SendData(custom, picture), 0);
    custom->GetTaskQueue()->Flush(true, true);
    Settle();
  };
  const size_t before = sink_->frames().size();
  send_flow_frame();
  // A frame of a flow that is not the main one does not drive a pass.
  EXPECT_EQ(sink_->frames().size(), before);
  FeedCamera();
  // x 0.6..0.9 of the width; y 0.1..0.4 of the height from the top.
  const std::vector<Point> in_flow = {{196, 28}, {240, 60}, {284, 92}};
  const std::vector<Point> out_of_flow = {{186, 60}, {240, 20}, {240, 100}, {292, 60}, {40, 200}};
  for (const Picture& picture : {LastPush(), Preview()}) {
    EXPECT_TRUE(Shows(picture, kBlack, in_flow));
    EXPECT_TRUE(Shows(picture, kCamera, out_of_flow));
  }

  // Moved to the lower left corner, 0.25 wide (its height follows its aspect).
  EXPECT_EQ(overlays_->MixFlowPosChange(flow, 0.0f, 0.75f, 0.25f, 0.9f), 0);
  EXPECT_EQ(overlays_->MixFlowPosChange(777, 0.0f, 0.0f, 0.5f, 0.5f), -1);
  FeedCamera();
  EXPECT_TRUE(Shows(LastPush(), kBlack, {{4, 184}, {76, 236}}));
  EXPECT_TRUE(Shows(LastPush(), kCamera, in_flow));

  RenderMixFlowVisibleReq hide;
  hide.visible = false;
  hide.viewId = flow;
  hide.x = 0.0f;
  hide.y = 0.75f;
  hide.w = 0.25f;
  hide.h = 0.9f;
  ASSERT_EQ(overlays_->MixFlowVisible(&hide), 0);
  EXPECT_FLOAT_EQ(hide.h, 0.25f);
  FeedCamera();
  EXPECT_TRUE(Shows(LastPush(), kCamera, {{4, 184}, {76, 236}}));

  ASSERT_EQ(overlays_->DestroyRenderMixFlowView(flow), 0);
  ASSERT_EQ(overlays_->DestroyRenderMixFlowView(flow), 0);  // unknown now: ignored
  EXPECT_EQ(OnQueue([](VideoRenderContext* c) {
              return c->flows_by_view_id_.empty() && c->flows_by_layer_.empty();
            }),
            true);
  custom->CommonUnInit();
}

// A flow made with the main flag drives the passes; main frames then only update their view.
TEST_F(RenderOverlaysTest, MainFlowDrivesThePasses) {
  Start();
  RenderMixFlowReq request;
  request.format = I420;
  request.width = 160;
  request.height = 120;
  request.x = 0.0f;
  request.y = 0.0f;
  request.w = 0.5f;
  request.h = 0.5f;
  request.main = 1;
  int32_t flow = 0;
  ASSERT_EQ(overlays_->CreateRenderMixFlowView(&request, &flow), 0);
  EXPECT_EQ(OnQueue([](VideoRenderContext* c) { return c->mix_mode_; }), 2);
  const size_t before = sink_->frames().size();
  FeedCamera();
  EXPECT_EQ(sink_->frames().size(), before);
  auto frame = I420Frame(SolidI420(kBlack, 160, 120), 160, 120, GetTimestampUs() + 500000);
  frame->view_id_ = flow;
  ASSERT_EQ(handler_.SendData(plugin_, frame), 0);
  Settle();
  ASSERT_EQ(sink_->frames().size(), before + 1);
  EXPECT_TRUE(Shows(LastPush(), kBlack, {{40, 30}, {120, 90}}));
  EXPECT_TRUE(Shows(LastPush(), kCamera, {{200, 60}, {100, 180}}));

  ASSERT_EQ(overlays_->MixFlowReqMain(flow, true), 0);
  EXPECT_EQ(OnQueue([](VideoRenderContext* c) { return c->main_flow_layer_; }), 11);
  ASSERT_EQ(overlays_->MixFlowReqMain(flow, false), 0);
  EXPECT_EQ(OnQueue([](VideoRenderContext* c) { return c->main_flow_layer_; }), -1);
  ASSERT_EQ(overlays_->MixFlowSetRotation(90, flow), 0);
  ASSERT_EQ(overlays_->MixFlowMirror(flow), 0);
  ASSERT_EQ(overlays_->DestroyRenderMixFlowView(flow), 0);
  EXPECT_EQ(
      OnQueue([](VideoRenderContext* c) { return c->mix_mode_ * 100 + c->main_flow_view_id_; }),
      -1);
}

TEST_F(RenderOverlaysTest, MixedFlowGeometry) {
  Start();
  struct Case {
    const char* what;
    int32_t width, height;
    uint8_t adjust;
    float w, h;
    float expected_w, expected_h;
  };
  const Case cases[] = {
      // 320x240 output: a 160x120 stream has the output's aspect.
      {"width from height", 160, 120, 0, 0.9f, 0.3f, 0.3f, 0.3f},
      {"height from width", 160, 120, 1, 0.5f, 0.9f, 0.5f, 0.5f},
      {"adjust with width 0 keeps both", 0, 120, 1, 0.4f, 0.2f, 0.4f, 0.2f},
      {"a square stream", 100, 100, 0, 0.9f, 0.3f, 0.225f, 0.3f},
  };
  for (const Case& c : cases) {
    RenderMixFlowReq request;
    request.format = I420;
    request.width = c.width;
    request.height = c.height;
    request.x = 0.1f;
    request.y = 0.2f;
    request.w = c.w;
    request.h = c.h;
    request.adjust = c.adjust;
    int32_t flow = 0;
    ASSERT_EQ(overlays_->CreateRenderMixFlowView(&request, &flow), 0);
    const MixFlowInfo info =
        OnQueue([flow](VideoRenderContext* ctx) { return ctx->flows_by_view_id_.at(flow); });
    EXPECT_FLOAT_EQ(info.w_, c.expected_w) << c.what;
    EXPECT_FLOAT_EQ(info.h_, c.expected_h) << c.what;
    EXPECT_FLOAT_EQ(info.y_, 1.0f - 0.2f - c.expected_h) << c.what;
    EXPECT_FLOAT_EQ(info.x_, 0.1f) << c.what;
  }
  // The main picture's rectangle.
  ASSERT_EQ(overlays_->MixFlowPosChange(0, 0.1f, 0.2f, 0.5f, 0.4f), 0);
  EXPECT_EQ(OnQueue([](VideoRenderContext* c) {
              return c->main_rect_[0] == 0.1f && c->main_rect_[1] == 1.0f - 0.2f - 0.4f &&
                     c->main_rect_[2] == 0.5f && c->main_rect_[3] == 0.4f;
            }),
            true);
  // Before Initial (after Destroy) every flow request is refused.
  plugin_->Destroy();
  RenderMixFlowReq request;
  int32_t flow = 3;
  EXPECT_EQ(overlays_->CreateRenderMixFlowView(&request, &flow), 0);
  EXPECT_EQ(flow, -1);
  EXPECT_EQ(overlays_->CreateRenderMixFlowView(nullptr, &flow), static_cast<int32_t>(0x80000102));
}

// A request whose task never runs (the plugin went first) still frees the buffers it holds;
// the leak check of the sanitizer build sees it.
TEST_F(RenderOverlaysTest, PushImageBuffersAreFreedWhenTheTaskDoesNotRun) {
  auto request = PushImages("");
  request->pixels2 = static_cast<uint8_t*>(std::malloc(64));
  request->width2 = 4;
  request->height2 = 4;
  request->rowLength2 = 4;
  overlays_->SetImage(request);  // before Initial: refused
  request.reset();
  Settle();
}

// Watermarks and push images larger than a texture holds are refused from their header alone,
// at the call, before anything is decoded; nothing is made for them.
TEST_F(RenderOverlaysTest, PicturesLargerThanATextureAreRefusedFromTheHeader) {
  Start();
  const std::string huge = dir_.File("huge.png");
  ASSERT_TRUE(test::WriteGreyPng(huge, 10000, 10000));
  const std::string wide = dir_.File("wide.png");
  ASSERT_TRUE(test::WriteGreyPng(wide, 4097, 16));
  const std::string largest = dir_.File("largest.png");
  ASSERT_TRUE(test::WriteGreyPng(largest, 4096, 16));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(overlays_->AddWatermark(Watermark(huge, 0.1f, 0.1f, 0.2f, 0.2f)),
            static_cast<int32_t>(0x80000102));
  EXPECT_EQ(overlays_->AddWatermark(Watermark(wide, 0.1f, 0.1f, 0.2f, 0.2f)),
            static_cast<int32_t>(0x80000102));
  auto images = PushImages(huge);
  EXPECT_EQ(overlays_->SetImage(images), static_cast<int32_t>(0x80000102));
  // Reading a header is all the refusals cost: a wide bound, far below decoding 10^8 pixels.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  FeedCamera();
  EXPECT_EQ(OnQueue([](VideoRenderContext* c) { return c->next_view_id_; }), 11);
  EXPECT_LE(OnQueue([](VideoRenderContext* c) { return c->push_image_ids_[0]; }), 0);
  // 4096 a side is still drawn.
  EXPECT_EQ(overlays_->AddWatermark(Watermark(largest, 0.1f, 0.1f, 0.2f, 0.2f)), 0);
  Settle();
  EXPECT_EQ(OnQueue([](VideoRenderContext* c) { return c->next_view_id_; }), 14);
}

// Camera frames whose left quarter is black and the rest the camera grey.
std::shared_ptr<qel::VideoFrame> LeftQuarterBlack(int64_t pts) {
  std::vector<uint8_t> yuv = SolidI420(kCamera, kWidth, kHeight);
  const std::vector<uint8_t> black = SolidI420(kBlack, kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth / 4; ++x) yuv[y * kWidth + x] = black[0];
  }
  for (int y = 0; y < kHeight / 2; ++y) {
    for (int x = 0; x < kWidth / 8; ++x) {
      yuv[kWidth * kHeight + y * kWidth / 2 + x] = black[kWidth * kHeight];
      yuv[kWidth * kHeight * 5 / 4 + y * kWidth / 2 + x] = black[kWidth * kHeight * 5 / 4];
    }
  }
  return I420Frame(yuv, kWidth, kHeight, pts);
}

// With the output mirror on, the push picture's camera is mirrored and its overlays are not,
// the same on the read-back frame and on the encoder's surface.
TEST_F(RenderOverlaysTest, OutputMirrorLeavesTheOverlaysWhereTheyAre) {
  Start();
  ASSERT_EQ(
      overlays_->AddWatermark(Watermark(Png("white.png", kWhite, 64, 48), 0.1f, 0.1f, 0.2f, 0.2f)),
      0);
  ASSERT_EQ(plugin_->SwitchOutputMirror(), 0);
  // The black quarter is on the left of the camera and so on the right of the push picture.
  const std::vector<Point> kMirroredBlack = {{260, 120}, {300, 200}};
  const std::vector<Point> kCameraGrey = {{40, 120}, {160, 120}, {200, 60}};
  int64_t pts = GetTimestampUs();
  ASSERT_EQ(handler_.SendData(plugin_, LeftQuarterBlack(pts)), 0);
  Settle();
  const Picture read_back = LastPush();
  EXPECT_EQ(static_cast<int32_t>(sink_->frames().back()->format_), 5);

  ANativeWindow* encoder = qx_host_native_window_create(kWidth, kHeight);
  ASSERT_EQ(handler_.SendMsg(6, std::make_shared<ExEventMsg>(4, 1, 13, 0, 0, 0, 0, "", "")), 0);
  ASSERT_EQ(plugin_->SetOutputWindow(reinterpret_cast<int64_t>(encoder)), 0);
  pts += 300000;
  ASSERT_EQ(handler_.SendData(plugin_, LeftQuarterBlack(pts)), 0);
  Settle();
  EXPECT_EQ(static_cast<int32_t>(sink_->frames().back()->format_), 13);
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  int32_t w = 0, h = 0, result = -1;
  plugin_->GetTaskQueue()->InvokeAndWait(RTC_FROM_HERE, [&] {
    result = qx_host_native_window_read_presented(encoder, pixels.data(), pixels.size(), &w, &h);
    return 0;
  });
  ASSERT_EQ(result, 0);
  const Picture surface = FromRgba(pixels.data());
  for (const Picture* picture : {&read_back, &surface}) {
    EXPECT_TRUE(Shows(*picture, kWhite, kInWatermark));
    EXPECT_TRUE(Shows(*picture, kBlack, kMirroredBlack));
    EXPECT_TRUE(Shows(*picture, kCamera, kCameraGrey));
    // Nothing white where a mirrored watermark would be.
    EXPECT_TRUE(Shows(*picture, kBlack, {{kWidth - 1 - 8, 8}, {kWidth - 1 - 56, 40}}));
  }
  ASSERT_EQ(plugin_->SetOutputWindow(0), 0);
  ANativeWindow_release(encoder);
}

// A sticker with the default start time 0, against wall-clock camera frames: every picture of it
// shows within a loop or two (a wide bound of 3 s of frames).
TEST_F(RenderOverlaysTest, StickerWithStartTimeZeroPlaysAgainstTheWallClock) {
  Start();
  const std::string folder = StickerFolder("sticker", {kWhite, kBlack, kGrey}, kStickerConfig);
  int32_t id = 0;
  ASSERT_EQ(overlays_->AddDynamicAdons(Sticker(folder, 0), &id), 0);
  bool seen[3] = {false, false, false};
  const Rgb colours[3] = {kWhite, kBlack, kGrey};
  // A sanitized build draws far fewer pictures a second: it gets a longer bound.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr auto kBound = std::chrono::seconds(15);
#else
  constexpr auto kBound = std::chrono::seconds(3);
#endif
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!(seen[0] && seen[1] && seen[2]) && std::chrono::steady_clock::now() < deadline) {
    FeedCamera(/*wall_clock=*/true);
    const Picture push = LastPush();
    for (int i = 0; i < 3; ++i) seen[i] = seen[i] || Shows(push, colours[i], kInSticker);
    std::this_thread::sleep_for(std::chrono::milliseconds(13));
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]) << seen[0] << seen[1] << seen[2];
}

}  // namespace
}  // namespace avcore

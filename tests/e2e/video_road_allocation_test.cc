// Heap allocations on the video road in steady state: the Java camera stand-in delivers its
// pictures (buffers, or texture notices in surface mode) through the camera plugin, the render
// plugin composes each one and reads the push picture back, and the encoder plugin hands it to an
// encoder that keeps the latest frame. After a warm-up, not one operator new and not one malloc
// may run on the three threads of that road (the camera's delivery thread, the render plugin's
// queue, the encoder plugin's queue) for many frames.
//
// The count is per thread: the JVM's own threads and Mesa's rasteriser threads allocate as
// they please and are not this library's road. Nor are the mallocs that the GL driver and the
// Java VM make themselves on the road's threads (Mesa inside a draw, the VM inside a JNI call):
// they stand for the phone's own, so a malloc called from their code is left out. This binary
// replaces the global operator new/delete with counting ones that forward to malloc/free, and
// malloc and its siblings with counting ones that forward to the C library's own.
#include <dirent.h>
#include <errno.h>
#include <execinfo.h>
#include <jni.h>
#include <link.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/video/video_encoder/dynamic_video_encoder_factory.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/plugin_qel/video_capture/capture_video.h"
#include "media_core/plugin_qel/video_capture/capture_video_plugin.h"
#include "media_core/plugin_qel/video_encoder/video_encoder_plugin.h"
#include "media_core/plugin_qel/video_render/plugin/video_render_plugin.h"
#include "platform/host/native_window/native_window_host.h"
#include "platform/host/surface_texture/surface_texture_host.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/jvm_fixture.h"
#include "tests/support/test_kit.h"
#include "tests/support/video_encoder_stand_in.h"

namespace {

// ---- the counting allocators ---------------------------------------------------------------

constexpr int kMaxWatched = 4;
constexpr int kMaxTraces = 16;
constexpr int kTraceDepth = 12;

enum Kind { kOperatorNew = 0, kMalloc = 1, kKinds = 2 };
const char* const kKindNames[kKinds] = {"operator new", "malloc"};

struct Trace {
  void* frames[kTraceDepth];
  int depth = 0;
  size_t bytes = 0;
  int slot = 0;
  Kind kind = kOperatorNew;
};

std::atomic<bool> g_counting{false};
std::atomic<bool> g_tracing{true};
std::atomic<pid_t> g_watched[kMaxWatched];
std::atomic<int64_t> g_counts[kKinds][kMaxWatched];
std::atomic<int> g_trace_count{0};
Trace g_traces[kMaxTraces];
std::string* volatile g_kept = nullptr;
void* volatile g_kept_block = nullptr;

// The code of the GL driver and of the Java VM, as address ranges; filled before counting starts
// and only read while it runs.
constexpr int kMaxForeign = 256;
struct Range {
  uintptr_t begin = 0;
  uintptr_t end = 0;
};
Range g_foreign[kMaxForeign];
std::atomic<int> g_foreign_count{0};

bool IsForeignObject(const char* path) {
  static const char* const kMarks[] = {"/jvm/",         "_dri.so", "libgallium", "libGLES",
                                       "libGLdispatch", "libEGL",  "libglapi",   "libLLVM"};
  for (const char* mark : kMarks) {
    if (std::strstr(path, mark) != nullptr) return true;
  }
  return false;
}

// Notes the executable segments of the driver's and the VM's objects loaded now.
void FindForeignCode() {
  int count = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        int* n = static_cast<int*>(data);
        if (info->dlpi_name == nullptr || !IsForeignObject(info->dlpi_name)) return 0;
        for (int i = 0; i < info->dlpi_phnum && *n < kMaxForeign; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
          g_foreign[*n].begin = info->dlpi_addr + segment.p_vaddr;
          g_foreign[*n].end = g_foreign[*n].begin + segment.p_memsz;
          ++*n;
        }
        return 0;
      },
      &count);
  g_foreign_count.store(count);
}

// The sanitizers bring their own operator new and malloc, which libraries built with symbolic
// binding (Mesa's LLVM) keep using while their deletes would reach these: no counting there.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define QX_COUNTING_NEW 1

// Thread-locals of the executable itself sit in the static TLS block, so reading them never
// allocates (the hooks run inside malloc).
__thread pid_t t_tid = 0;
__thread bool t_in_hook = false;

void NoteAllocation(Kind kind, size_t bytes) {
  if (!g_counting.load(std::memory_order_relaxed) || t_in_hook) return;
  if (t_tid == 0) t_tid = static_cast<pid_t>(syscall(SYS_gettid));
  for (int i = 0; i < kMaxWatched; ++i) {
    if (g_watched[i].load(std::memory_order_relaxed) != t_tid) continue;
    g_counts[kind][i].fetch_add(1, std::memory_order_relaxed);
    const int n = g_tracing.load(std::memory_order_relaxed)
                      ? g_trace_count.fetch_add(1, std::memory_order_relaxed)
                      : kMaxTraces;
    if (n < kMaxTraces) {
      t_in_hook = true;
      g_traces[n].depth = backtrace(g_traces[n].frames, kTraceDepth);
      g_traces[n].bytes = bytes;
      g_traces[n].slot = i;
      g_traces[n].kind = kind;
      t_in_hook = false;
    }
    return;
  }
}

bool IsForeignCaller(const void* caller) {
  const auto address = reinterpret_cast<uintptr_t>(caller);
  const int count = g_foreign_count.load(std::memory_order_relaxed);
  for (int i = 0; i < count; ++i) {
    if (address >= g_foreign[i].begin && address < g_foreign[i].end) return true;
  }
  return false;
}

void NoteMalloc(const void* caller, size_t bytes) {
  if (!g_counting.load(std::memory_order_relaxed) || t_in_hook || IsForeignCaller(caller)) return;
  NoteAllocation(kMalloc, bytes);
}

// operator new sits on malloc: what it takes is counted once, as operator new.
void* Allocate(size_t bytes) {
  NoteAllocation(kOperatorNew, bytes);
  t_in_hook = true;
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  t_in_hook = false;
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* AllocateAligned(size_t bytes, std::align_val_t align) {
  NoteAllocation(kOperatorNew, bytes);
  const size_t a = static_cast<size_t>(align);
  t_in_hook = true;
  void* p = std::aligned_alloc(a, (bytes + a - 1) / a * a);
  t_in_hook = false;
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
#endif

}  // namespace

#if defined(QX_COUNTING_NEW)
void* operator new(size_t bytes) { return Allocate(bytes); }
void* operator new[](size_t bytes) { return Allocate(bytes); }
void* operator new(size_t bytes, std::align_val_t align) { return AllocateAligned(bytes, align); }
void* operator new[](size_t bytes, std::align_val_t align) { return AllocateAligned(bytes, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }

// The C library's allocator under its own names; every block still comes from it and goes back
// through its free, so free itself needs no replacement.
extern "C" {
void* __libc_malloc(size_t bytes);
void* __libc_calloc(size_t count, size_t bytes);
void* __libc_realloc(void* p, size_t bytes);
void* __libc_memalign(size_t align, size_t bytes);

// Each notes its own caller: the driver's and the VM's are left out.
void* malloc(size_t bytes) noexcept {
  NoteMalloc(__builtin_return_address(0), bytes);
  return __libc_malloc(bytes);
}
void* calloc(size_t count, size_t bytes) noexcept {
  NoteMalloc(__builtin_return_address(0), count * bytes);
  return __libc_calloc(count, bytes);
}
void* realloc(void* p, size_t bytes) noexcept {
  NoteMalloc(__builtin_return_address(0), bytes);
  return __libc_realloc(p, bytes);
}
void* memalign(size_t align, size_t bytes) noexcept {
  NoteMalloc(__builtin_return_address(0), bytes);
  return __libc_memalign(align, bytes);
}
void* aligned_alloc(size_t align, size_t bytes) noexcept {
  NoteMalloc(__builtin_return_address(0), bytes);
  return __libc_memalign(align, bytes);
}
int posix_memalign(void** out, size_t align, size_t bytes) noexcept {
  if (align < sizeof(void*) || (align & (align - 1)) != 0) return EINVAL;
  NoteMalloc(__builtin_return_address(0), bytes);
  void* p = __libc_memalign(align, bytes);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}
#endif

namespace avcore {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kWarmUpFrames = 40;
constexpr int kCountedFrames = 90;
constexpr int kRenderStallMs = 1500;
constexpr int kEncoderStallMs = 2000;

pid_t CurrentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// The thread of this process whose name is `name`; 0 when there is none.
pid_t ThreadNamed(const std::string& name) {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  pid_t found = 0;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string line;
    if (std::getline(comm, line) && line == name) {
      found = static_cast<pid_t>(std::atoi(entry->d_name));
      break;
    }
  }
  closedir(tasks);
  return found;
}

void SetCameraStatic(JNIEnv* env, const char* field, bool value) {
  jclass clazz = GetCaptureClass(kCameraClassName);
  ASSERT_NE(nullptr, clazz);
  jfieldID id = env->GetStaticFieldID(clazz, field, "Z");
  ASSERT_NE(nullptr, id);
  env->SetStaticBooleanField(clazz, id, value ? JNI_TRUE : JNI_FALSE);
}

// The camera's two roads: buffers (NV21 bytes copied out of Java), and surface mode (texture
// notices; the render latches the picture into the camera texture and takes its matrix).
class VideoRoadAllocationTest : public ::testing::TestWithParam<bool> {};

TEST_P(VideoRoadAllocationTest, CameraToEncoderAllocatesNothingPerFrame) {
  const bool surface = GetParam();
#if !defined(QX_COUNTING_NEW)
  GTEST_SKIP() << "operator new is the sanitizer's in this build";
#endif
  ASSERT_NE(qx::test::GlDisplay(), EGL_NO_DISPLAY);
  JNIEnv* env = qx::test::JvmEnv();
  ASSERT_EQ(0, Load_CaptureVideoJNI(qx::test::Jvm()));
  // The surface texture stand-in's natives, as the library's JNI_OnLoad registers them: the
  // camera's latch then really uploads its picture into the camera texture.
  ASSERT_EQ(0, qx_host_surface_texture_register(env));
  SetCameraStatic(env, "autoDeliver", true);
  SetCameraStatic(env, "failStart", false);
  void* warm[1];
  backtrace(warm, 1);  // loads the unwinder now, not inside the counted window

  MicroCoreHandler handler;
  auto capture = std::make_shared<CaptureVideoPlugin>(&handler);
  ASSERT_EQ(0, capture->CommonInit());
  auto render = std::make_shared<VideoRenderPlugin>(&handler);
  ASSERT_EQ(0, render->CommonInit());
  // Keeps the latest frame (so a frame lives until the next one, as in a real encoder) and
  // answers no packets: what reached the encoder, without allocating anything itself. Surface
  // input, as the platform encoder answers.
  qx::test::StandInVideoEncoder::Setup setup;
  setup.width = kWidth;
  setup.height = kHeight;
  setup.keep_latest = true;
  setup.input_kind = 1;
  qx::test::StandInVideoEncoder::Seen seen;
  auto factory = std::make_shared<avbase::DynamicVideoEncoderFactory>(
      std::make_unique<qx::test::StandInVideoEncoderFactory>(setup, &seen),
      std::make_unique<qx::test::StandInVideoEncoderFactory>(setup, &seen));
  auto encoder = std::make_shared<VideoEncoderPlugin>(&handler, nullptr, factory);
  ASSERT_EQ(0, encoder->CommonInit());

  // The render plugin as the engine sets it up for a camera push with read-back output.
  render->CreateGLContext();
  ASSERT_NE(EGL_NO_CONTEXT, render->AttachGLContext(EGL_NO_CONTEXT));
  auto request = std::make_shared<RenderInitReq>();
  request->width = kWidth;
  request->height = kHeight;
  request->format = 5;
  request->apiLevel = 28;
  request->flag1 = 1;
  request->withPreviewRoot = 1;
  render->Initial(request);
  render->SetFrameRate(30);
  render->ScreenSizeDoChange(kWidth, kHeight);
  int32_t view = -1;
  uint32_t texture = 0;
  if (surface) {
    ASSERT_EQ(0, render->AddTextureView(&view));
    ASSERT_EQ(0, render->CreateTexture(TEXTURE_OES, &texture));
  } else {
    ASSERT_EQ(0, render->AddFrameView(false, true, &view));
  }
  // With the preview on screen and the pushed picture mirrored, as for a front camera.
  ANativeWindow* window = qx_host_native_window_create(kWidth, kHeight);
  ASSERT_NE(nullptr, window);
  ASSERT_EQ(0, render->SetDisplayWindow(window, 0));
  render->SwitchOutputMirror();

  VideoEncoderConfig config;
  config.width = kWidth;
  config.height = kHeight;
  config.fps = 30;
  config.gop_frames = 30;
  config.api_level = 28;
  ASSERT_EQ(0, encoder->InitEnc(config));

  handler.LinkSourceDest(capture, render, nullptr);
  handler.LinkSourceDest(render, encoder, nullptr);
  for (const auto& plugin : std::vector<std::shared_ptr<PluginInterface>>{capture, render, encoder})
    plugin->GetTaskQueue()->Flush(true, true);

  // The two queue threads are known from inside; the camera's thread from its first frame.
  pid_t render_tid = 0;
  pid_t encoder_tid = 0;
  render->GetTaskQueue()->InvokeAndWait(RTC_FROM_HERE, [&] { return render_tid = CurrentTid(); });
  encoder->GetTaskQueue()->InvokeAndWait(RTC_FROM_HERE, [&] { return encoder_tid = CurrentTid(); });
  ASSERT_NE(0, render_tid);
  ASSERT_NE(0, encoder_tid);

  CaptureConfig camera;
  camera.width = kWidth;
  camera.height = kHeight;
  camera.fps = 30;
  camera.orientation = 0;
  camera.surface_cb_mode = surface;
  ASSERT_EQ(0, capture->CaptureInit(&camera));
  if (surface) {
    const int32_t source = static_cast<int32_t>(capture->GetId());
    render->SetUpdateTexImageCallbacks({{source, capture->GetUpdateTexImage()}});
    render->SetTransformMatrixCallbacks({{source, capture->GetTransformMatrix()}});
  }
  ASSERT_EQ(0, capture->CaptureStart(static_cast<int32_t>(texture), view));
  ASSERT_TRUE(qx::test::WaitFor([&] { return seen.frames.load() >= kWarmUpFrames; },
                                std::chrono::seconds(120)))
      << seen.frames.load() << " frames reached the encoder";
  // Stalls of both queues at once let frames pile up behind each (the render's backlog then
  // floods the encoder, which is still stalled), so the recycled records and list nodes for
  // backlogs of some fifty frames on both exist before counting starts: a loaded machine that
  // delays a thread in the counted window then reuses them instead of making more.
  std::vector<std::thread> stalls;
  for (const auto& [plugin, ms] : std::vector<std::pair<std::shared_ptr<PluginInterface>, int>>{
           {render, kRenderStallMs}, {encoder, kEncoderStallMs}}) {
    stalls.emplace_back([plugin = plugin, ms = ms] {
      plugin->GetTaskQueue()->InvokeAndWait(RTC_FROM_HERE, [ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return 0;
      });
    });
  }
  for (std::thread& stall : stalls) stall.join();
  const int64_t after_stalls = seen.frames.load();
  ASSERT_TRUE(qx::test::WaitFor([&] { return seen.frames.load() >= after_stalls + kWarmUpFrames; },
                                std::chrono::seconds(120)));
  const pid_t camera_tid = ThreadNamed("QelCamera");
  ASSERT_NE(0, camera_tid) << "the camera's delivery thread was not found";

  // Fresh counters, also when one process runs both roads.
  for (auto& kind : g_counts) {
    for (auto& count : kind) count.store(0);
  }
  g_trace_count.store(0);
  g_tracing.store(true);
  FindForeignCode();
  ASSERT_GT(g_foreign_count.load(), 0) << "neither the GL driver nor the VM was found";
  g_watched[0].store(camera_tid);
  g_watched[1].store(render_tid);
  g_watched[2].store(encoder_tid);
  const int64_t first = seen.frames.load();
  g_counting.store(true);
  const bool counted = qx::test::WaitFor(
      [&] { return seen.frames.load() >= first + kCountedFrames; }, std::chrono::seconds(180));
  g_counting.store(false);
  const int64_t frames = seen.frames.load() - first;
  int64_t counts[kKinds][3];
  for (int k = 0; k < kKinds; ++k) {
    for (int i = 0; i < 3; ++i) counts[k][i] = g_counts[k][i].load();
  }
  // The counters do see what a watched thread allocates.
  g_tracing.store(false);
  g_counting.store(true);
  render->GetTaskQueue()->InvokeAndWait(RTC_FROM_HERE, [] {
    g_kept = new std::string(64, 'x');
    g_kept_block = std::malloc(64);
    return 0;
  });
  g_counting.store(false);
  int64_t control[kKinds];
  for (int k = 0; k < kKinds; ++k) control[k] = g_counts[k][1].load() - counts[k][1];
  delete g_kept;
  std::free(g_kept_block);

  capture->CaptureStop();
  capture->CaptureDestory();
  encoder->UnInitEnc(false);
  render->Destroy();
  render->DestroyDisplayWindow();
  if (surface) render->DestroyTexture(texture);
  render->DetachGLContext();
  for (const auto& plugin : std::vector<std::shared_ptr<PluginInterface>>{capture, render, encoder})
    plugin->CommonUnInit();
  handler.UnInit();

  ASSERT_TRUE(counted) << frames << " frames in the counted window";
  for (int k = 0; k < kKinds; ++k) {
    EXPECT_GE(control[k], 1) << "the " << kKindNames[k]
                             << " counter missed an allocation on the render queue";
  }
  EXPECT_EQ(0, seen.wrong_shape.load());
  EXPECT_EQ(0, seen.backwards.load());
  const char* names[3] = {"camera delivery", "render queue", "encoder queue"};
  for (int k = 0; k < kKinds; ++k) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(0, counts[k][i]) << kKindNames[k] << " calls on the " << names[i] << " thread over "
                                 << frames << " frames";
    }
  }
  const int traces = std::min(g_trace_count.load(), kMaxTraces);
  for (int i = 0; i < traces; ++i) {
    std::fprintf(stderr, "%s of %zu bytes on the %s thread:\n", kKindNames[g_traces[i].kind],
                 g_traces[i].bytes, names[g_traces[i].slot]);
    backtrace_symbols_fd(g_traces[i].frames, g_traces[i].depth, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(CameraRoads, VideoRoadAllocationTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Surface" : "Buffers";
                         });

}  // namespace
}  // namespace avcore

// The camera plugin path with a null consumer: 1280x720 NV21 frames entering through the Java
// native onData (array copy into a buffer of the bridge's pool, frame description, plugin frame
// with its link delivery) and, for comparison, entering at the bridge's frame callback (what is
// left without the JNI copy). Items per second are frames per second.
#include <benchmark/benchmark.h>
#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/plugin_qel/video_capture/capture_video_plugin.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// NV21 is a full luma plane followed by one interleaved chroma plane of half its size: 921600 +
// 460800 = 1382400 bytes.
constexpr int kLength = kWidth * kHeight * 3 / 2;

class NullConsumer : public avcore::PluginInterface {
 public:
  explicit NullConsumer(avcore::MicroCoreHandler* handler)
      : PluginInterface(handler, 40, "NullConsumer", "nc", nullptr, 2) {}
  int32_t DataProcess(std::shared_ptr<avcore::PluginData>,
                      std::shared_ptr<avcore::PluginLinkInfo>) override {
    return 0;
  }
  int32_t OnLinkAsSource(std::shared_ptr<avcore::PluginLinkInfo>) override { return 0; }
  int32_t OnUnlinkAsSource(std::shared_ptr<avcore::PluginLinkInfo>) override { return 0; }
  int32_t OnLinkAsDest(std::shared_ptr<avcore::PluginLinkInfo>) override { return 0; }
  int32_t OnUnlinkAsDest(std::shared_ptr<avcore::PluginLinkInfo>) override { return 0; }
};

// Holds the Java VM and the linked camera and consumer that both benchmarks share. Start must
// succeed before the other fields are used.
struct Pipeline {
  JavaVM* vm = nullptr;
  // Valid only on the thread that created the VM, so the Java calls must come from the thread that
  // first ran TheBench.
  JNIEnv* env = nullptr;
  avcore::MicroCoreHandler handler;
  std::shared_ptr<avcore::CaptureVideoPlugin> camera;
  std::shared_ptr<NullConsumer> consumer;
  jbyteArray array = nullptr;
  jmethodID on_data = nullptr;

  bool Start() {
    // The option stores a pointer into this string, so the string has to live until
    // JNI_CreateJavaVM returns.
    std::string class_path = std::string("-Djava.class.path=") + QX_JAVA_JAR;
    JavaVMOption options[2];
    options[0].optionString = const_cast<char*>(class_path.c_str());
    options[1].optionString = const_cast<char*>("-Xmx512m");
    JavaVMInitArgs args;
    args.version = JNI_VERSION_1_6;
    args.nOptions = 2;
    args.options = options;
    args.ignoreUnrecognized = JNI_FALSE;
    if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) return false;
    if (avcore::Load_CaptureVideoJNI(vm) != 0) return false;
    jclass clazz = avcore::GetCaptureClass(avcore::kCameraClassName);
    env->SetStaticBooleanField(clazz, env->GetStaticFieldID(clazz, "autoDeliver", "Z"), JNI_FALSE);
    // The signature reads byte array, long, five ints, returning int. CallIntMethod takes variadic
    // arguments that the compiler cannot check against it, so a change here needs the same change
    // in the call.
    on_data = env->GetMethodID(clazz, "onData", "([BJIIIII)I");
    camera = std::make_shared<avcore::CaptureVideoPlugin>(&handler);
    consumer = std::make_shared<NullConsumer>(&handler);
    camera->CommonInit();
    consumer->CommonInit();
    handler.LinkSourceDest(camera, consumer, nullptr);
    camera->GetTaskQueue()->Flush(true, true);
    CaptureConfig config;
    config.width = kWidth;
    config.height = kHeight;
    if (camera->CaptureInit(&config) != 0 || camera->CaptureStart(1, 1) != 0) return false;
    // The global reference keeps the array alive for all later iterations. Java zero-fills it, and
    // its length matches one whole frame.
    array = static_cast<jbyteArray>(env->NewGlobalRef(env->NewByteArray(kLength)));
    return true;
  }
};

// Starts the pipeline on first use and returns the same one afterwards. The library may call a
// benchmark function several times while it settles the iteration count, and a process cannot
// simply create a second Java VM, so the pipeline is never deleted. A failed start aborts the run.
Pipeline* TheBench() {
  static Pipeline* pipeline = [] {
    auto* p = new Pipeline();
    if (!p->Start()) {
      std::fprintf(stderr, "camera pipeline did not start\n");
      std::abort();
    }
    return p;
  }();
  return pipeline;
}

void BM_CameraPathFromJavaOnData(benchmark::State& state) {
  Pipeline* p = TheBench();
  jobject camera = p->camera->bridge()->java_object();
  int64_t pts = 1;
  for (auto _ : state) {
    // The cast matters: a variadic call does not convert to the declared Java type, and J needs a
    // 64-bit value. Timestamps rise by 40000 per call, so the first is 40001.
    const jint result = p->env->CallIntMethod(
        camera, p->on_data, p->array, static_cast<jlong>(pts += 40000), 0, 0, kWidth, kHeight, 17);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CameraPathFromJavaOnData)->Unit(benchmark::kMicrosecond);

// Calls the plugin's static frame callback directly with the same picture size and timestamp step,
// so the gap to the benchmark above is roughly the cost of the Java entry and array copy.
void BM_CameraPathFromFrameCallback(benchmark::State& state) {
  Pipeline* p = TheBench();
  CaptureConfig description;
  description.width = kWidth;
  description.height = kHeight;
  // Equal to the width, meaning rows without padding, which is what kLength assumes.
  description.stride = kWidth;
  description.format = avcore::NV21;
  int64_t pts = 1;
  // Created once outside the loop, so making the pool is not timed and buffers can be reused from
  // frame to frame.
  auto pool = qel::FrameBufferPool::Create();
  for (auto _ : state) {
    // The bridge's part: a buffer of the frame's length from its pool (the copy from Java is
    // left out).
    avcore::CaptureVideoPlugin::OnVideoData(pool->Acquire(kLength), kLength, p->camera.get(),
                                            pts += 40000, &description);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CameraPathFromFrameCallback)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

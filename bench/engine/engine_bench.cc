// Engine figures of a whole push, through the Java demo session (the real JVM, the camera and
// microphone stand-ins, render, encoders, RTMP pusher) against nginx-rtmp on loopback:
//  1. the time from the startLivePush call to the first video picture tag in the server's
//     recording (the tag after the AVC sequence header), median of 5 pushes;
//  2. the process's CPU time per second of a 1280x720 30 fps push, which does not include the
//     encoder's child process (the host codec is ffmpeg, a separate process), with the part of
//     the library's own threads, of Mesa's llvmpipe threads (the software GPU that runs the
//     render's GL work here) and of the JVM's threads (the Java stand-ins of camera and
//     microphone, the compiler and the collector);
//     The encoder's child process is measured on its own beside it (the platform encoder's host
//     stand-in), and the GL calls of the render are counted: draws per pushed frame;
//  3. beside it, the peer: ffmpeg pushing a live 1280x720 30 fps test pattern and a tone with
//     libx264 veryfast at the bitrate our push reached, to the same server; its whole process's
//     CPU time per second.
#include <dirent.h>
#include <jni.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/gl_call_counter.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/jvm_fixture.h"
#include "tests/support/media_tools.h"
#include "tests/support/nginx_rtmp.h"

extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);

namespace {

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// True once the FLV file holds a video tag with a picture (AVC packet type 1).
bool HasVideoPicture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = 13;  // header and the first previous-tag size
  while (at + 11 <= data.size()) {
    const auto* p = reinterpret_cast<const uint8_t*>(data.data() + at);
    const size_t size = (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
    if (at + 11 + size > data.size()) return false;
    if ((p[0] & 0x1f) == 9 && size >= 2 && p[12] == 1) return true;
    at += 11 + size + 4;
  }
  return false;
}

struct Demo {
  JNIEnv* env;
  jclass cls;
  jmethodID configure, begin, end;
};

Demo LoadDemo() {
  Demo d;
  d.env = qx::test::JvmEnv();
  d.cls = d.env->FindClass("com/vorel/demo/LivePushDemo");
  d.configure = d.env->GetStaticMethodID(
      d.cls, "configure", "(IIIIILjava/lang/String;)Lcom/vorel/live/pusher/LivePusherJNI;");
  d.begin = d.env->GetStaticMethodID(
      d.cls, "begin",
      "(Lcom/vorel/live/pusher/LivePusherJNI;Landroid/view/Surface;Ljava/lang/String;)Lcom/"
      "vorel/demo/LivePushDemo$Result;");
  d.end = d.env->GetStaticMethodID(
      d.cls, "end",
      "(Lcom/vorel/live/pusher/LivePusherJNI;Lcom/vorel/demo/LivePushDemo$Result;I)Lcom/vorel/"
      "demo/LivePushDemo$Result;");
  return d;
}

struct Session {
  jobject pusher = nullptr;
  jobject surface = nullptr;
  jobject result = nullptr;
};

Session Begin(Demo& d, int w, int h, int fps, const std::string& cache, const std::string& url) {
  Session s;
  jstring dir = d.env->NewStringUTF(cache.c_str());
  s.pusher = d.env->CallStaticObjectMethod(d.cls, d.configure, w, h, fps, 44100, 1, dir);
  jclass surface = d.env->FindClass("android/view/Surface");
  s.surface = d.env->NewObject(surface, d.env->GetMethodID(surface, "<init>", "(II)V"), w, h);
  jstring text = d.env->NewStringUTF(url.c_str());
  s.result = d.env->CallStaticObjectMethod(d.cls, d.begin, s.pusher, s.surface, text);
  d.env->DeleteLocalRef(text);
  d.env->DeleteLocalRef(dir);
  d.env->DeleteLocalRef(surface);
  return s;
}

void End(Demo& d, Session& s) {
  jobject done = d.env->CallStaticObjectMethod(d.cls, d.end, s.pusher, s.result, 0);
  if (done != nullptr) d.env->DeleteLocalRef(done);
  d.env->DeleteLocalRef(s.result);
  d.env->DeleteLocalRef(s.surface);
  d.env->DeleteLocalRef(s.pusher);
}

int64_t PushStartNs(Demo& d, const Session& s) {
  jclass cls = d.env->GetObjectClass(s.result);
  const int64_t v = d.env->GetLongField(s.result, d.env->GetFieldID(cls, "pushStartNs", "J"));
  d.env->DeleteLocalRef(cls);
  return v;
}

// CPU time (ns) of each thread of this process, by thread id, with its name.
std::map<int, std::pair<std::string, int64_t>> ThreadTimes() {
  std::map<int, std::pair<std::string, int64_t>> out;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return out;
  const int64_t tick_ns = 1000000000LL / sysconf(_SC_CLK_TCK);
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + e->d_name;
    std::ifstream stat(base + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::string name = line.substr(line.find('(') + 1, close - line.find('(') - 1);
    // Fields after the name: state is field 3; utime and stime are fields 14 and 15.
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < line.size()) {
      size_t next = line.find(' ', at);
      if (next == std::string::npos) next = line.size();
      fields.push_back(line.substr(at, next - at));
      at = next + 1;
    }
    if (fields.size() < 13) continue;
    const int64_t ticks = std::stoll(fields[11]) + std::stoll(fields[12]);
    out[std::atoi(e->d_name)] = {name, ticks * tick_ns};
  }
  closedir(dir);
  return out;
}

// The library names its threads after its queues and workers; the JVM's own and the Java
// stand-ins' threads have the JVM's names.
bool IsJvmThread(const std::string& name) {
  static const char* const kPrefixes[] = {"java",        "GC Thread",   "G1 ",        "VM ",
                                          "C1 Compiler", "C2 Compiler", "Signal Dis", "Finalizer",
                                          "Reference",   "Common-Cl",   "Service T",  "Monitor De",
                                          "Notificatio", "Sweeper",     "Thread-",    "process re",
                                          "Attach Lis",  "pool-",       "ForkJoin"};
  for (const char* p : kPrefixes) {
    if (name.compare(0, std::strlen(p), p) == 0) return true;
  }
  return false;
}

// Threads of the Java stand-ins of the platform: camera, microphone, speaker, codec feeding.
bool IsStandInThread(const std::string& name) {
  static const char* const kPrefixes[] = {"QelCamera", "QelScreen", "MrtcAudio", "MediaCodecHost"};
  for (const char* p : kPrefixes) {
    if (name.compare(0, std::strlen(p), p) == 0) return true;
  }
  return false;
}

// CPU time (ns) of each running ffmpeg child process of this one, by process id: the host
// stand-in of the platform encoder runs as one (the server, another child, is left out).
std::map<int, int64_t> ChildTimes() {
  std::map<int, int64_t> out;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return out;
  const int64_t tick_ns = 1000000000LL / sysconf(_SC_CLK_TCK);
  const int self = getpid();
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos || line.compare(line.find('(') + 1, 7, "ffmpeg)") != 0) continue;
    std::istringstream fields(line.substr(close + 2));
    std::vector<std::string> f;
    for (std::string word; fields >> word && f.size() < 13;) f.push_back(word);
    // After the name: state, parent, ... utime and stime are the 12th and 13th.
    if (f.size() < 13 || std::atoi(f[1].c_str()) != self) continue;
    out[std::atoi(e->d_name)] = (std::stoll(f[11]) + std::stoll(f[12])) * tick_ns;
  }
  closedir(dir);
  return out;
}

int64_t ChildrenReapedCpuNs() {
  rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000000LL +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1000LL;
}

int64_t ProcessCpuNs() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000000LL +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1000LL;
}

}  // namespace

int main() {
  if (qx::test::GlDisplay() == EGL_NO_DISPLAY) {
    std::fprintf(stderr, "no EGL display\n");
    return 1;
  }
  JNIEnv* env = qx::test::JvmEnv();
  if (JNI_OnLoad(qx::test::Jvm(), nullptr) != 0x10004) return 1;
  Demo demo = LoadDemo();
  if (demo.cls == nullptr || env->ExceptionCheck()) return 1;
  auto server = qx::test::NginxRtmp::Start();
  if (!server) return 1;
  qx::test::TempDir cache("qx-bench-cache");

  std::vector<double> first_tag_ms;
  for (int run = 0; run < 5; ++run) {
    const std::string stream = "first" + std::to_string(run);
    const std::string path = server->RecordPath(stream);
    std::atomic<int64_t> seen_ns{0};
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
      while (!stop && seen_ns == 0) {
        if (HasVideoPicture(path)) seen_ns = NowNs();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    Session s = Begin(demo, 640, 360, 25, cache.path(), server->StreamUrl(stream));
    for (int i = 0; i < 5000 && seen_ns == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    watcher.join();
    const int64_t start = PushStartNs(demo, s);
    End(demo, s);
    if (seen_ns == 0 || start == 0) {
      std::fprintf(stderr, "run %d: no video picture reached the server\n", run);
      return 1;
    }
    first_tag_ms.push_back((seen_ns - start) / 1e6);
    std::printf("run %d: start-push to first video picture tag %.1f ms\n", run,
                first_tag_ms.back());
  }
  std::vector<double> sorted = first_tag_ms;
  std::sort(sorted.begin(), sorted.end());
  std::printf("start-push to first video tag: median %.1f ms (min %.1f, max %.1f) of 5\n",
              sorted[2], sorted.front(), sorted.back());

  // A 720p 30 fps push: measured over 8 s once the first frames are out.
  const int64_t push_begin = NowNs();
  Session s = Begin(demo, 1280, 720, 30, cache.path(), server->StreamUrl("cpu"));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto threads_before = ThreadTimes();
  const auto encoder_before = ChildTimes();
  const int64_t reaped_before = ChildrenReapedCpuNs();
  const qx::test::GlCallCounts gl_before = qx::test::GlCalls();
  const int64_t cpu_before = ProcessCpuNs();
  const int64_t wall_before = NowNs();
  std::this_thread::sleep_for(std::chrono::seconds(8));
  const int64_t cpu_after = ProcessCpuNs();
  const int64_t wall_after = NowNs();
  const qx::test::GlCallCounts gl = qx::test::GlCalls() - gl_before;
  const auto encoder_after = ChildTimes();
  const int64_t reaped_after = ChildrenReapedCpuNs();
  const auto threads_after = ThreadTimes();
  End(demo, s);
  // The encoder: its child processes' time in the window (one that ended in it counts through
  // the reaped children's total).
  int64_t encoder_ns = reaped_after - reaped_before;
  for (const auto& [pid, ns] : encoder_after) {
    auto it = encoder_before.find(pid);
    encoder_ns += ns - (it != encoder_before.end() ? it->second : 0);
  }
  const double push_seconds = (NowNs() - push_begin) / 1e9;
  const double seconds = (wall_after - wall_before) / 1e9;
  int64_t library_ns = 0;
  int64_t jvm_ns = 0;
  int64_t mesa_ns = 0;
  int64_t stand_in_ns = 0;
  std::map<std::string, int64_t> by_name;
  for (const auto& [tid, after] : threads_after) {
    auto it = threads_before.find(tid);
    const int64_t delta = after.second - (it != threads_before.end() ? it->second.second : 0);
    if (after.first.compare(0, 8, "llvmpipe") == 0) {
      mesa_ns += delta;  // the software GPU: the render's GL work
      continue;
    }
    if (IsStandInThread(after.first)) {
      stand_in_ns += delta;
      continue;
    }
    (IsJvmThread(after.first) ? jvm_ns : library_ns) += delta;
    by_name[after.first] += delta;
  }
  std::printf("720p 30 fps push, CPU per second:\n");
  std::printf("  process (the encoder's child process not included) %.1f ms\n",
              (cpu_after - cpu_before) / 1e6 / seconds);
  std::printf("  library threads %.1f ms\n", library_ns / 1e6 / seconds);
  std::printf("  Mesa llvmpipe (software GPU of the render) %.1f ms\n", mesa_ns / 1e6 / seconds);
  std::printf("  Java stand-ins of camera, microphone, speaker, codec feed %.1f ms\n",
              stand_in_ns / 1e6 / seconds);
  std::printf("  JVM threads %.1f ms\n", jvm_ns / 1e6 / seconds);
  std::printf("  encoder (the platform encoder's stand-in, a child process) %.1f ms\n",
              encoder_ns / 1e6 / seconds);
  // One read-back per pushed frame.
  std::printf(
      "  GL per pushed frame: %.2f draws, %.2f clears, %.2f read-backs per frame over %lld "
      "read-backs (%.1f per second)\n",
      gl.read_backs > 0 ? static_cast<double>(gl.draws) / gl.read_backs : 0.0,
      gl.read_backs > 0 ? static_cast<double>(gl.clears) / gl.read_backs : 0.0, 1.0,
      static_cast<long long>(gl.read_backs), gl.read_backs / seconds);
  std::printf("  library threads, busiest:\n");
  std::vector<std::pair<int64_t, std::string>> top;
  for (const auto& [name, ns] : by_name) top.push_back({ns, name});
  std::sort(top.rbegin(), top.rend());
  for (size_t i = 0; i < top.size() && i < 8; ++i) {
    if (IsJvmThread(top[i].second)) continue;
    std::printf("    %-16s %6.1f ms\n", top[i].second.c_str(), top[i].first / 1e6 / seconds);
  }

  // The peer at the bitrate our push reached (the recording's bytes over the push's time, once
  // the server has written the end of the push); its CPU is what the children reaped around its
  // run used.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int64_t kbps =
      std::max<int64_t>(200, static_cast<int64_t>(qx::test::FileSize(server->RecordPath("cpu")) *
                                                  8 / 1000.0 / std::max(push_seconds, 1.0)));
  rusage children_before{};
  getrusage(RUSAGE_CHILDREN, &children_before);
  const int64_t peer_begin = NowNs();
  // A live test pattern and a tone, as a push of ours carries a camera and a microphone.
  std::vector<std::string> peer_args = {"ffmpeg"};
  std::istringstream words(
      "-hide_banner -loglevel error -re -f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i "
      "sine=frequency=440:sample_rate=44100 -t 8 -c:v libx264 -preset veryfast -g 60 -pix_fmt "
      "yuv420p -c:a aac -b:a 64k -f flv");
  for (std::string word; words >> word;) peer_args.push_back(word);
  const std::string rate = std::to_string(kbps) + "k";
  for (const char* option : {"-b:v", "-maxrate", "-bufsize"}) {
    peer_args.insert(peer_args.end() - 2, {option, rate});
  }
  peer_args.push_back(server->StreamUrl("peer"));
  const qx::test::CommandResult peer = qx::test::RunCommand(peer_args);
  const double peer_seconds = (NowNs() - peer_begin) / 1e9;
  rusage children_after{};
  getrusage(RUSAGE_CHILDREN, &children_after);
  if (!peer.ok()) {
    std::fprintf(stderr, "ffmpeg peer failed: %s\n", peer.err.c_str());
    return 1;
  }
  auto cpu_ns = [](const rusage& u) {
    return (static_cast<int64_t>(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1000000000 +
           (static_cast<int64_t>(u.ru_utime.tv_usec) + u.ru_stime.tv_usec) * 1000;
  };
  const double peer_ms = (cpu_ns(children_after) - cpu_ns(children_before)) / 1e6 / peer_seconds;
  std::printf(
      "ffmpeg libx264 veryfast push, 1280x720 30 fps at %lld kbit/s, whole process: %.1f "
      "ms per second\n",
      static_cast<long long>(kbps), peer_ms);
  const double ours_ms = (cpu_after - cpu_before) / 1e6 / seconds;
  const double encoder_ms = encoder_ns / 1e6 / seconds;
  std::printf(
      "  over ffmpeg veryfast: library threads %.2f, GL driver %.2f, encoder %.2f, whole push "
      "(process and encoder) %.2f, whole push without the GL driver %.2f\n",
      library_ns / 1e6 / seconds / peer_ms, mesa_ns / 1e6 / seconds / peer_ms, encoder_ms / peer_ms,
      (ours_ms + encoder_ms) / peer_ms, (ours_ms + encoder_ms - mesa_ns / 1e6 / seconds) / peer_ms);
  return 0;
}

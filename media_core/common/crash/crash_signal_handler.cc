#include "media_core/common/crash/crash_signal_handler.h"

#define UNW_LOCAL_ONLY
#include <errno.h>
#include <fcntl.h>
#include <libunwind.h>
#include <link.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "media_core/common/crash/crash_log_ring.h"
#include "media_core/common/crash/crash_text.h"
#include "media_core/common/log/logging.h"

namespace crash {

const int kCrashSignals[6] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};

namespace {

constexpr int kMaxFrames = 64;
constexpr int kMaxModules = 8;
constexpr size_t kAltStackBytes = 256 * 1024;

// What a report needs, copied at Install into fixed storage, so that the handler reads no heap.
struct Settings {
  char directory[512];
  char session[16];
  char version[32];
  char modules[kMaxModules][64];
  int module_count;
  bool report_foreign;
  bool with_log_lines;
  long utc_offset_s;  // of the local time at Install
};

// The code of this library: a fault there is ours without a stack walk.
struct OwnModule {
  uintptr_t begin;
  uintptr_t end;
};

// One frame of the crashing thread and the mapping its pc lies in.
struct Frame {
  uintptr_t pc;
  uintptr_t offset;  // of pc in the mapped file
  bool mapped;       // false when no mapping holds pc
  // The mapping's file, empty for anonymous memory; a longer path keeps its end, where the
  // module's name is.
  char path[320];
};

std::mutex g_install_mutex;
int g_next_install_id = 1;          // guarded by g_install_mutex
struct sigaction g_previous[NSIG];  // written under g_install_mutex before handlers go in
Settings g_settings;                // written under g_install_mutex
OwnModule g_own;                    // written under g_install_mutex
// One report per process: the thread that takes the crash looks at its stack and writes the
// report while the others that crash meanwhile wait.
enum ReportState : int { kNoReport, kReporting, kReported };
std::atomic<int> g_report_state{kNoReport};
std::atomic<pid_t> g_reporting_tid{0};
std::atomic<uint64_t> g_passed_on{0};
// The threads inside the previous handler, each with the signal it was given: a signal that
// comes while its thread is in there was raised by that handler (the Java runtime aborts on a
// fault it does not own). A table, because many threads may be in there at once (every Java
// thread in compiled code faults on its safepoint poll).
struct PassingOn {
  std::atomic<pid_t> tid{0};
  std::atomic<int> signal{0};
};
constexpr int kPassingOnSlots = 64;
PassingOn g_passing_on[kPassingOnSlots];
CrashLogRing g_ring;
bool g_ring_registered = false;  // guarded by g_install_mutex

// Only the handler touches these, and only one handler writes a report.
Frame g_frames[kMaxFrames];
// /proc/self/maps is read through this window: a process may have many thousands of mappings,
// more than any buffer sized in advance holds.
char g_maps_window[16 * 1024];

// The Installs not undone yet, by id, oldest first; the newest one's settings are in use.
// Guarded by g_install_mutex; never destroyed, so that an engine released while the process
// exits still finds it.
std::vector<std::pair<int, CrashHandlerSettings>>& Installs() {
  static auto* installs = new std::vector<std::pair<int, CrashHandlerSettings>>();
  return *installs;
}

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

uintptr_t ContextPc(const void* context) {
  if (context == nullptr) return 0;
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
  return 0;
#endif
}

bool InOwnModule(uintptr_t pc) { return pc >= g_own.begin && pc < g_own.end; }

bool HasPreviousHandler(int signal) {
  const struct sigaction& previous = g_previous[signal];
  if (previous.sa_flags & SA_SIGINFO) return previous.sa_sigaction != nullptr;
  return previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN;
}

// Hands the signal to the handler found at Install, or lets it end the process as it would
// have without us.
void PassOn(int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = g_previous[signal];
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction != nullptr) {
      previous.sa_sigaction(signal, info, context);
      return;
    }
  } else if (previous.sa_handler == SIG_IGN) {
    return;
  } else if (previous.sa_handler != SIG_DFL) {
    previous.sa_handler(signal);
    return;
  }
  struct sigaction fallback;
  memset(&fallback, 0, sizeof(fallback));
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // Blocked while this handler runs, so it ends the process as soon as the handler returns,
  // whether the signal came from a fault, from abort() or from another process.
  syscall(SYS_tgkill, getpid(), ThreadId(), signal);
}

// ---- the process's mappings, read at the crash ----------------------------------------------

uintptr_t ParseHex(const char** p, const char* end) {
  uintptr_t value = 0;
  for (; *p < end; ++*p) {
    const char c = **p;
    if (c >= '0' && c <= '9') {
      value = value * 16 + static_cast<uintptr_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value = value * 16 + static_cast<uintptr_t>(c - 'a' + 10);
    } else {
      break;
    }
  }
  return value;
}

const char* SkipBlanks(const char* p, const char* end) {
  while (p < end && *p == ' ') ++p;
  return p;
}

const char* SkipField(const char* p, const char* end) {
  p = SkipBlanks(p, end);
  while (p < end && *p != ' ') ++p;
  return p;
}

// Gives every frame whose pc lies in the mapping of `line` (one line of /proc/self/maps, without
// its newline) that mapping's file and the pc's offset in it.
void ResolveFramesInLine(const char* line, size_t length, int frames) {
  const char* end = line + length;
  const char* p = line;
  const uintptr_t begin = ParseHex(&p, end);
  if (p < end && *p == '-') ++p;
  const uintptr_t stop = ParseHex(&p, end);
  p = SkipField(p, end);  // permissions
  p = SkipBlanks(p, end);
  const uintptr_t file_offset = ParseHex(&p, end);
  p = SkipField(p, end);  // device
  p = SkipField(p, end);  // inode
  p = SkipBlanks(p, end);
  size_t path_length = static_cast<size_t>(end - p);
  if (path_length >= sizeof(Frame::path)) {
    p = end - (sizeof(Frame::path) - 1);
    path_length = sizeof(Frame::path) - 1;
  }
  for (int i = 0; i < frames; ++i) {
    Frame& frame = g_frames[i];
    if (frame.mapped || frame.pc < begin || frame.pc >= stop) continue;
    frame.mapped = true;
    frame.offset = frame.pc - begin + file_offset;
    memcpy(frame.path, p, path_length);
    frame.path[path_length] = '\0';
  }
}

// Finds the mapping of each of the first `frames` frames in one pass over /proc/self/maps.
void ResolveFrames(int frames) {
  for (int i = 0; i < frames; ++i) {
    g_frames[i].mapped = false;
    g_frames[i].path[0] = '\0';
  }
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  size_t used = 0;
  bool cut = false;  // the window's start continues a line already given (cut at its end)
  while (true) {
    const ssize_t n = read(fd, g_maps_window + used, sizeof(g_maps_window) - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<size_t>(n);
    size_t start = 0;
    while (const char* newline =
               static_cast<const char*>(memchr(g_maps_window + start, '\n', used - start))) {
      const size_t line_end = static_cast<size_t>(newline - g_maps_window);
      if (!cut) ResolveFramesInLine(g_maps_window + start, line_end - start, frames);
      cut = false;
      start = line_end + 1;
    }
    memmove(g_maps_window, g_maps_window + start, used - start);
    used -= start;
    if (used == sizeof(g_maps_window)) {
      // A line longer than the window: its start stands for it.
      if (!cut) ResolveFramesInLine(g_maps_window, used, frames);
      cut = true;
      used = 0;
    }
  }
  if (used > 0 && !cut) ResolveFramesInLine(g_maps_window, used, frames);
  close(fd);
}

const char* BaseName(const char* path, size_t length, size_t* base_length) {
  size_t start = 0;
  for (size_t i = 0; i < length; ++i) {
    if (path[i] == '/') start = i + 1;
  }
  *base_length = length - start;
  return path + start;
}

bool Contains(const char* text, size_t length, const char* word) {
  const size_t word_length = strlen(word);
  if (word_length == 0 || word_length > length) return false;
  for (size_t i = 0; i + word_length <= length; ++i) {
    if (memcmp(text + i, word, word_length) == 0) return true;
  }
  return false;
}

bool IsOurFrame(const Frame& frame) {
  if (InOwnModule(frame.pc)) return true;
  if (!frame.mapped) return false;
  size_t base_length = 0;
  const char* base = BaseName(frame.path, strlen(frame.path), &base_length);
  for (int i = 0; i < g_settings.module_count; ++i) {
    if (Contains(base, base_length, g_settings.modules[i])) return true;
  }
  return false;
}

// ---- the crashing thread's stack --------------------------------------------------------------

// Walks from the interrupted context. For a signal that came while a previous handler was
// handling the one we passed on (`nested`), the walk starts again at the frame that first signal
// interrupted, so the frames are those of the code that crashed, not of the handlers. Function
// names are left out: libunwind reads them from the files with the heap, which a crash inside
// malloc would deadlock; module and offset name the place for a symbolizer.
int WalkStack(void* context, bool nested) {
  unw_cursor_t cursor;
  if (unw_init_local2(&cursor, static_cast<unw_context_t*>(context), UNW_INIT_SIGNAL_FRAME) != 0) {
    return 0;
  }
  int count = 0;
  for (int steps = 0; steps < 4 * kMaxFrames; ++steps) {
    unw_word_t ip = 0;
    if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0) break;
    // libunwind marks the frame a signal interrupted: in a nested walk everything before it
    // is the handlers'.
    if (nested && unw_is_signal_frame(&cursor) > 0) count = 0;
    if (count < kMaxFrames) g_frames[count++].pc = ip;
    if (unw_step(&cursor) <= 0) break;
  }
  return count;
}

// ---- the report -----------------------------------------------------------------------------

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    case SIGTRAP:
      return "SIGTRAP";
    default:
      return "signal";
  }
}

const char* CodeName(int signal, int code) {
  if (code == SI_USER) return "SI_USER";
  if (code == SI_TKILL) return "SI_TKILL";
  if (code == SI_QUEUE) return "SI_QUEUE";
  switch (signal) {
    case SIGSEGV:
      return code == SEGV_MAPERR ? "SEGV_MAPERR" : code == SEGV_ACCERR ? "SEGV_ACCERR" : "";
    case SIGBUS:
      return code == BUS_ADRALN ? "BUS_ADRALN" : code == BUS_ADRERR ? "BUS_ADRERR" : "";
    case SIGFPE:
      return code == FPE_INTDIV ? "FPE_INTDIV" : code == FPE_FLTDIV ? "FPE_FLTDIV" : "";
    case SIGILL:
      return code == ILL_ILLOPC ? "ILL_ILLOPC" : code == ILL_ILLOPN ? "ILL_ILLOPN" : "";
    case SIGTRAP:
      return code == TRAP_BRKPT ? "TRAP_BRKPT" : "";
    default:
      return "";
  }
}

// Local civil time of `seconds` since the epoch, without the time zone code (not signal-safe):
// the offset found at Install applies.
struct Civil {
  int64_t year;
  int month, day, hour, minute, second;
};

Civil ToCivil(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  Civil civil;
  civil.hour = static_cast<int>(rest / 3600);
  civil.minute = static_cast<int>(rest / 60 % 60);
  civil.second = static_cast<int>(rest % 60);
  // Days to year, month and day in the proleptic Gregorian calendar.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  civil.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  civil.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  civil.year = yoe + era * 400 + (civil.month <= 2 ? 1 : 0);
  return civil;
}

void DateTime(const Civil& c, CrashText* out, bool compact) {
  out->Padded(static_cast<uint64_t>(c.year), 4);
  if (!compact) out->Text("-");
  out->Padded(c.month, 2);
  if (!compact) out->Text("-");
  out->Padded(c.day, 2).Text(compact ? "-" : " ").Padded(c.hour, 2);
  if (!compact) out->Text(":");
  out->Padded(c.minute, 2);
  if (!compact) out->Text(":");
  out->Padded(c.second, 2);
}

void ThreadName(char* name, size_t size) {
  name[0] = '\0';
  CrashText path(-1);
  path.Text("/proc/self/task/").Dec(ThreadId()).Text("/comm");
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const ssize_t n = read(fd, name, size - 1);
  close(fd);
  size_t length = n > 0 ? static_cast<size_t>(n) : 0;
  while (length > 0 && name[length - 1] == '\n') --length;
  name[length] = '\0';
}

void WriteReport(int signal, const siginfo_t* info, int frames, int passed_on_signal) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const Civil local = ToCivil(static_cast<int64_t>(now.tv_sec) + g_settings.utc_offset_s);

  // "<directory>crash/Crash_Signal_<session>_<pid>_<yyyymmdd-hhmmss>.log"
  CrashText path(-1);
  path.Text(g_settings.directory);
  mkdir(path.c_str(), 0700);
  path.Text("crash/");
  mkdir(path.c_str(), 0700);
  path.Text("Crash_Signal_").Text(g_settings.session).Text("_").Dec(getpid()).Text("_");
  DateTime(local, &path, true);
  path.Text(".log");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;

  CrashText out(fd);
  char thread[32];
  ThreadName(thread, sizeof(thread));
  out.Text("native crash report\n");
  out.Text("sdk version: ").Text(g_settings.version).Text("\n");
  out.Text("session: ").Text(g_settings.session).Text("\n");
  out.Text("time: ");
  DateTime(local, &out, false);
  out.Text(" (local)\n");
  out.Text("process: ").Dec(getpid()).Text("  thread: ").Dec(ThreadId()).Text(" \"");
  out.Text(thread).Text("\"\n");
  const int code = info != nullptr ? info->si_code : 0;
  out.Text("signal: ").Dec(signal).Text(" ").Text(SignalName(signal));
  out.Text("  code: ").Dec(code).Text(" ").Text(CodeName(signal, code));
  out.Text("  fault address: ");
  out.Hex(info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0).Text("\n");
  if (passed_on_signal != 0) {
    out.Text("raised while the previous handler handled ").Text(SignalName(passed_on_signal));
    out.Text("\n");
  }
  out.Text("backtrace:\n");
  for (int i = 0; i < frames; ++i) {
    const Frame& frame = g_frames[i];
    out.Text("  #").Padded(i, 2).Text(" pc ").Hex(frame.pc, 16).Text(" ");
    const size_t path_length = frame.mapped ? strlen(frame.path) : 0;
    if (path_length > 0) {
      size_t base_length = 0;
      const char* base = BaseName(frame.path, path_length, &base_length);
      out.Text(base, base_length).Text(" +").Hex(frame.offset).Text(" ").Text(frame.path);
    } else {
      out.Text("<anonymous>");
    }
    out.Text("\n");
  }
  if (g_settings.with_log_lines) {
    out.Text("last log lines:\n");
    g_ring.WriteTo(&out);
  }
  out.Text("end of report\n");
  out.Flush();
  fsync(fd);
  close(fd);
}

// Records that `tid` is in the previous handler with `signal`; the slot to leave, or -1 when
// every slot is taken (the signal is passed on all the same, without a record).
int EnterPassingOn(pid_t tid, int signal) {
  for (int i = 0; i < kPassingOnSlots; ++i) {
    pid_t free_slot = 0;
    if (g_passing_on[i].tid.compare_exchange_strong(free_slot, tid, std::memory_order_acq_rel)) {
      g_passing_on[i].signal.store(signal, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

void LeavePassingOn(int slot) {
  if (slot < 0) return;
  g_passing_on[slot].signal.store(0, std::memory_order_relaxed);
  g_passing_on[slot].tid.store(0, std::memory_order_release);
}

// The signal `tid` is handing to the previous handler, or 0.
int SignalPassedOnBy(pid_t tid) {
  for (PassingOn& slot : g_passing_on) {
    if (slot.tid.load(std::memory_order_acquire) == tid) {
      return slot.signal.load(std::memory_order_acquire);
    }
  }
  return 0;
}

// True when the calling thread is to look at its crash for the report. Another thread's crash
// that is being looked at is waited for (a bounded time): passing the signal on at once would
// end the process before that report is written, and when that crash turns out not to be ours
// this one may still be.
bool TakeReport() {
  constexpr int kWaitMs = 3000;
  const pid_t self = ThreadId();
  for (int waited_ms = 0;; ++waited_ms) {
    int state = kNoReport;
    if (g_report_state.compare_exchange_strong(state, kReporting, std::memory_order_acquire)) {
      g_reporting_tid.store(self, std::memory_order_relaxed);
      return true;
    }
    // A second signal of the reporting thread (its handler crashed) must not wait for itself.
    if (state == kReported || g_reporting_tid.load(std::memory_order_relaxed) == self ||
        waited_ms == kWaitMs) {
      return false;
    }
    const timespec one_ms = {0, 1000 * 1000};
    nanosleep(&one_ms, nullptr);
  }
}

void OnCrashSignal(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  // A fault the kernel raised in other code (the Java runtime's own null checks and safepoints)
  // belongs to the handler that was there before us.
  const bool fault = info != nullptr && info->si_code > 0;
  if (fault && !InOwnModule(ContextPc(context)) && HasPreviousHandler(signal)) {
    g_passed_on.fetch_add(1, std::memory_order_relaxed);
    const pid_t tid = ThreadId();
    const int slot = EnterPassingOn(tid, signal);
    PassOn(signal, info, context);
    LeavePassingOn(slot);
    errno = saved_errno;
    return;
  }
  if (TakeReport()) {
    const int passed_on_signal = SignalPassedOnBy(ThreadId());
    const int frames = WalkStack(context, passed_on_signal != 0);
    ResolveFrames(frames);
    bool ours = g_settings.report_foreign;
    for (int i = 0; i < frames && !ours; ++i) ours = IsOurFrame(g_frames[i]);
    if (ours) WriteReport(signal, info, frames, passed_on_signal);
    g_reporting_tid.store(0, std::memory_order_relaxed);
    g_report_state.store(ours ? kReported : kNoReport, std::memory_order_release);
  }
  PassOn(signal, info, context);
  errno = saved_errno;
}

// ---- installation -----------------------------------------------------------------------------

int FindOwnModule(dl_phdr_info* info, size_t, void* data) {
  OwnModule* own = static_cast<OwnModule*>(data);
  const uintptr_t target = reinterpret_cast<uintptr_t>(&OnCrashSignal);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || !(header.p_flags & PF_X)) continue;
    const uintptr_t begin = info->dlpi_addr + header.p_vaddr;
    const uintptr_t end = begin + header.p_memsz;
    if (target >= begin && target < end) {
      own->begin = begin;
      own->end = end;
      return 1;
    }
  }
  return 0;
}

void Copy(char* to, size_t size, const std::string& from) {
  const size_t length = from.size() < size - 1 ? from.size() : size - 1;
  memcpy(to, from.data(), length);
  to[length] = '\0';
}

void StoreSettingsLocked(const CrashHandlerSettings& settings) {
  Copy(g_settings.directory, sizeof(g_settings.directory), settings.directory);
  Copy(g_settings.session, sizeof(g_settings.session), settings.session);
  Copy(g_settings.version, sizeof(g_settings.version), settings.sdk_version);
  int count = 0;
  for (const std::string& module : settings.modules) {
    if (count == kMaxModules) break;
    if (module.empty()) continue;
    Copy(g_settings.modules[count++], sizeof(g_settings.modules[0]), module);
  }
  g_settings.module_count = count;
  g_settings.report_foreign = settings.report_foreign;
  g_settings.with_log_lines = settings.with_log_lines;
  const time_t now = time(nullptr);
  tm local;
  g_settings.utc_offset_s = localtime_r(&now, &local) != nullptr ? local.tm_gmtoff : 0;
}

struct AltStack {
  void* memory = nullptr;
  ~AltStack() {
    if (memory == nullptr) return;
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory) {
      stack_t off;
      memset(&off, 0, sizeof(off));
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
    munmap(memory, kAltStackBytes);
  }
};

}  // namespace

void EnsureAlternateSignalStack() {
  thread_local AltStack alt_stack;
  if (alt_stack.memory != nullptr) return;
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  void* memory =
      mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack;
  memset(&stack, 0, sizeof(stack));
  stack.ss_sp = memory;
  stack.ss_size = kAltStackBytes;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, kAltStackBytes);
    return;
  }
  alt_stack.memory = memory;
}

int InstallCrashSignalHandlers(const CrashHandlerSettings& settings) {
  std::lock_guard<std::mutex> lock(g_install_mutex);
  EnsureAlternateSignalStack();
  if (Installs().empty()) {
    OwnModule own = {0, 0};
    dl_iterate_phdr(&FindOwnModule, &own);
    g_own = own;
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = &OnCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // The settings are in place before the first handler can run.
    StoreSettingsLocked(settings);
    int installed = 0;
    for (const int signal : kCrashSignals) {
      if (sigaction(signal, &action, &g_previous[signal]) != 0) break;
      ++installed;
    }
    if (installed != static_cast<int>(sizeof(kCrashSignals) / sizeof(kCrashSignals[0]))) {
      for (int i = 0; i < installed; ++i)
        sigaction(kCrashSignals[i], &g_previous[kCrashSignals[i]], nullptr);
      return 0;
    }
    if (!g_ring_registered) {
      rtc::LogMessage::AddLogToStream(&g_ring, rtc::LS_INFO);
      g_ring_registered = true;
    }
  } else {
    StoreSettingsLocked(settings);
  }
  const int id = g_next_install_id++;
  Installs().emplace_back(id, settings);
  return id;
}

void UninstallCrashSignalHandlers(int id) {
  std::lock_guard<std::mutex> lock(g_install_mutex);
  auto& installs = Installs();
  auto it = installs.begin();
  while (it != installs.end() && it->first != id) ++it;
  if (it == installs.end()) return;
  installs.erase(it);
  // The engines still there keep reporting, under their own session and into their directory.
  if (!installs.empty()) {
    StoreSettingsLocked(installs.back().second);
    return;
  }
  for (const int signal : kCrashSignals) {
    struct sigaction current;
    if (sigaction(signal, nullptr, &current) != 0) continue;
    // Someone who installed over us keeps their handler (and chains to ours at their risk).
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == &OnCrashSignal) {
      sigaction(signal, &g_previous[signal], nullptr);
    }
  }
  if (g_ring_registered) {
    rtc::LogMessage::RemoveLogToStream(&g_ring);
    g_ring_registered = false;
  }
}

int CrashSignalHandlerInstalls() {
  std::lock_guard<std::mutex> lock(g_install_mutex);
  return static_cast<int>(Installs().size());
}

uint64_t CrashSignalsPassedOn() { return g_passed_on.load(std::memory_order_relaxed); }

}  // namespace crash

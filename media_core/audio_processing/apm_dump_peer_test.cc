// Debug dumps: with the switch on and a directory given, the PCM dumps decode with ffmpeg as
// s16le at the module's rate and the event log holds the documented values; the gain control's
// own dumps follow the module's switch and directory; with the switch off nothing is written
// anywhere.
#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/audio_processing/apm_dump.h"
#include "media_core/audio_processing/tesmar_agc.h"
#include "media_core/audio_processing/tesmar_apm.h"
#include "tests/support/media_tools.h"

namespace tesmar_apm {
namespace {

void Quiet(const char*, int) {}

std::string g_log;
void Collect(const char* text, int length) { g_log.append(text, static_cast<size_t>(length)); }

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(d);
  return names;
}

std::vector<int16_t> Tone(int frames) {
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * 480);
  for (size_t i = 0; i < pcm.size(); ++i) {
    pcm[i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 1000.0 * i / 48000));
  }
  return pcm;
}

void RunFrames(TesmarAPHandle* h, const std::vector<int16_t>& pcm) {
  std::vector<int16_t> out(480);
  for (size_t at = 0; at + 480 <= pcm.size(); at += 480) {
    int32_t count = 0;
    ASSERT_EQ(0, TesmarApm_Process(h, &pcm[at], 480, out.data(), &count));
  }
}

// 100 frames of the tone at 48 kHz mono through a module created with echo cancellation and
// noise suppression as given, dumps switched on into `dir` (and the canceller's own with
// aec_dump); the module is freed at the end.
void RunWithDumps(const std::string& dir, uint8_t aec_on, uint8_t ans_on, uint8_t aec_dump,
                  const std::vector<int16_t>& tone) {
  TesmarApm_SetLogCallback(&Quiet);
  TesmarAPHandle* h = TesmarApm_Create(aec_on, ans_on, 0, 0);
  ASSERT_NE(nullptr, h);
  ASSERT_EQ(0, TesmarApm_SetParam(h, 503, dir.c_str()));
  const uint8_t on = 1;
  ASSERT_EQ(0, TesmarApm_SetParam(h, 502, &on));
  if (aec_dump) {
    ASSERT_EQ(0, TesmarApm_SetParam(h, 107, &on));
  }
  ASSERT_EQ(0, TesmarApm_Init(h, 1, aec_on, 48000, 48000, 48000));
  RunFrames(h, tone);
  ASSERT_EQ(0, TesmarApm_Free(h));
  TesmarApm_SetLogCallback(nullptr);
}

TEST(ApmDumpPeerTest, SwitchedOnTheDumpsDecodeAndTheEventLogStartsWithTheInitValues) {
  qx::test::TempDir dir("qx-apm-dump");
  const std::vector<int16_t> tone = Tone(100);
  ASSERT_NO_FATAL_FAILURE(RunWithDumps(dir.path(), 0, 1, 0, tone));

  EXPECT_EQ((std::set<std::string>{"apm_near.pcm", "apm_out.pcm", "apm_ans_out.pcm",
                                   "apm_meta_info.log"}),
            Entries(dir.path()));
  // The near dump is the input as given; each PCM dump decodes as one second of 48 kHz s16le.
  const auto near = qx::test::ReadFile(dir.File("apm_near.pcm"));
  ASSERT_TRUE(near.has_value());
  ASSERT_EQ(tone.size() * 2, near->size());
  EXPECT_EQ(0, memcmp(tone.data(), near->data(), near->size()));
  for (const char* name : {"apm_near.pcm", "apm_out.pcm", "apm_ans_out.pcm"}) {
    SCOPED_TRACE(name);
    auto r = qx::test::RunCommand({"ffmpeg", "-v", "error", "-f", "s16le", "-ar", "48000", "-ac",
                                   "1", "-i", dir.File(name), "-f", "s16le", "-"});
    ASSERT_TRUE(qx::test::Succeeded(r));
    EXPECT_EQ(48000u * 2, r.out.size());
    EXPECT_EQ("", r.err);
  }
  const auto meta = qx::test::ReadFile(dir.File("apm_meta_info.log"));
  ASSERT_TRUE(meta.has_value());
  std::vector<int16_t> log(meta->size() / 2);
  memcpy(log.data(), meta->data(), log.size() * 2);
  const std::vector<int16_t> head = {502, 1, 2, 1, 0, 4800, 4800, 4800, 5, 480};
  ASSERT_GE(log.size(), head.size() + 2);
  EXPECT_EQ(head, std::vector<int16_t>(log.begin(), log.begin() + head.size()));
  EXPECT_EQ(2u + 6u + 100u * 2u + 1u, log.size());
  EXPECT_EQ(3, log.back());
}

// With echo cancellation on, the echo-cancelled frames are dumped too (at the processing rate,
// bands merged), and the canceller's own dumps land in the same directory: band 0 at 16 kHz.
TEST(ApmDumpPeerTest, EchoCancelledFramesAreDumpedBesideTheCancellersOwnFiles) {
  qx::test::TempDir dir("qx-apm-aec-dump");
  const std::vector<int16_t> tone = Tone(100);
  ASSERT_NO_FATAL_FAILURE(RunWithDumps(dir.path(), 1, 0, 1, tone));

  const std::set<std::string> names = Entries(dir.path());
  for (const char* name :
       {"apm_near.pcm", "apm_out.pcm", "apm_aec_out.pcm", "apm_meta_info.log", "near_outer_0.pcm",
        "far_outer_0.pcm", "out_outer_0.pcm", "aec_info_0.log", "near_inner_0.pcm",
        "far_inner_0.pcm", "out_inner_0.pcm"}) {
    EXPECT_EQ(1u, names.count(name)) << name;
  }
  auto r = qx::test::RunCommand({"ffmpeg", "-v", "error", "-f", "s16le", "-ar", "48000", "-ac", "1",
                                 "-i", dir.File("apm_aec_out.pcm"), "-f", "s16le", "-"});
  ASSERT_TRUE(qx::test::Succeeded(r));
  ASSERT_EQ(48000u * 2, r.out.size());
  // Without a far end the tone comes through the canceller: the second half at its level.
  std::vector<int16_t> aec(r.out.size() / 2);
  memcpy(aec.data(), r.out.data(), r.out.size());
  double in_power = 0, out_power = 0;
  for (size_t i = aec.size() / 2; i < aec.size(); ++i) {
    in_power += static_cast<double>(tone[i]) * tone[i];
    out_power += static_cast<double>(aec[i]) * aec[i];
  }
  EXPECT_NEAR(0.0, 10 * std::log10(out_power / in_power), 1.0);
  const auto outer = qx::test::ReadFile(dir.File("near_outer_0.pcm"));
  ASSERT_TRUE(outer.has_value());
  EXPECT_EQ(100u * 160u * 2u, outer->size());
}

TEST(ApmDumpPeerTest, SwitchedOffNothingIsWrittenAnywhere) {
  qx::test::TempDir dir("qx-apm-nodump");
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  const std::set<std::string> before = Entries(cwd);
  TesmarApm_SetLogCallback(&Quiet);
  // A directory but no switch, then a switch but no directory; gain control on in both.
  TesmarAPHandle* h = TesmarApm_Create(0, 1, 1, 0);
  ASSERT_EQ(0, TesmarApm_SetParam(h, 503, dir.path().c_str()));
  ASSERT_EQ(0, TesmarApm_Init(h, 1, 0, 48000, 48000, 48000));
  RunFrames(h, Tone(20));
  TesmarApm_Free(h);
  h = TesmarApm_Create(0, 1, 1, 0);
  const uint8_t on = 1;
  ASSERT_EQ(0, TesmarApm_SetParam(h, 502, &on));
  EXPECT_EQ(201, TesmarApm_SetParam(h, 503, "/nonexistent-qx-dir"));
  EXPECT_EQ(201, TesmarApm_SetParam(h, 503, ""));
  ASSERT_EQ(0, TesmarApm_Init(h, 1, 0, 48000, 48000, 48000));
  RunFrames(h, Tone(20));
  TesmarApm_Free(h);
  TesmarApm_SetLogCallback(nullptr);
  EXPECT_TRUE(Entries(dir.path()).empty());
  EXPECT_EQ(before, Entries(cwd));
}

std::vector<int16_t> Samples(const std::string& path) {
  const auto bytes = qx::test::ReadFile(path);
  std::vector<int16_t> v(bytes ? bytes->size() / 2 : 0);
  if (!v.empty()) memcpy(v.data(), bytes->data(), v.size() * 2);
  return v;
}

// The one file of `dir` whose name starts with prefix, or "" when there is not exactly one.
std::string OnlyFile(const std::string& dir, const std::string& prefix) {
  std::string found;
  for (const std::string& name : Entries(dir)) {
    if (name.rfind(prefix, 0) != 0) continue;
    if (!found.empty()) return "";
    found = dir + "/" + name;
  }
  return found;
}

// The gain control at 16 kHz mono, `frames` frames of a -30 dBFS tone at microphone level 51.
void AgcFrames(TesmarAgc* agc, int frames) {
  int16_t band[160];
  for (int i = 0; i < 160; ++i) {
    band[i] = static_cast<int16_t>(1036 * std::sin(2 * M_PI * 440.0 * i / 16000));
  }
  int16_t* rows[2][3] = {{band, nullptr, nullptr}, {}};
  const int16_t* band0[1] = {band};
  int16_t saturation = 0, mic = 0, boost = 0;
  for (int f = 0; f < frames; ++f) {
    ASSERT_EQ(0, Tesmar_Agc_ProcessCaptureRawAudio(agc, band0, band0, 1, 160, 1, &saturation));
    ASSERT_EQ(0, Tesmar_Agc_AnalyzeCaptureAudio(agc, rows, 1, 160, 1));
    ASSERT_EQ(0, Tesmar_Agc_ProcessCaptureAudio(agc, rows, rows, 1, 160, 51, &mic, 0, &boost));
  }
}

// One sample per frame in each file: the core's compression gain (9 + the 1 dBFS target of the
// adaptive digital mode) x 1000, and the recommended level x 10000 / 255: 210 on the first call
// after an initialisation, then the level given (51).
TEST(ApmDumpPeerTest, GainControlDumpsFollowTheirSwitchAndDirectory) {
  qx::test::TempDir a("qx-agc-dump-a");
  qx::test::TempDir b("qx-agc-dump-b");
  g_log.clear();
  TesmarApm_SetLogCallback(&Collect);
  TesmarAgc* agc = Tesmar_Agc_Create();
  ASSERT_NE(nullptr, agc);
  ASSERT_EQ(0, Tesmar_Agc_Init(agc, 16000, 1, 0, 255, 2));
  ASSERT_EQ(0, Tesmar_Agc_Set_Config(agc, {1, 9, 1, 4}, {}));
  EXPECT_EQ(-1, Tesmar_Agc_EnableDump(nullptr, 1, a.path().c_str()));
  // Switched on without a directory, then a directory with the switch off: nothing.
  ASSERT_EQ(0, Tesmar_Agc_EnableDump(agc, 1, nullptr));
  ASSERT_NO_FATAL_FAILURE(AgcFrames(agc, 3));
  ASSERT_EQ(0, Tesmar_Agc_EnableDump(agc, 0, a.path().c_str()));
  ASSERT_NO_FATAL_FAILURE(AgcFrames(agc, 3));
  EXPECT_TRUE(Entries(a.path()).empty());
  // On: 10 frames; off: 5 frames not written; on again: 4 more; a new initialisation keeps the
  // switch and the files: 6 more.
  ASSERT_EQ(0, Tesmar_Agc_EnableDump(agc, 1, a.path().c_str()));
  ASSERT_NO_FATAL_FAILURE(AgcFrames(agc, 10));
  ASSERT_EQ(0, Tesmar_Agc_EnableDump(agc, 0, a.path().c_str()));
  ASSERT_NO_FATAL_FAILURE(AgcFrames(agc, 5));
  ASSERT_EQ(0, Tesmar_Agc_EnableDump(agc, 1, a.path().c_str()));
  ASSERT_NO_FATAL_FAILURE(AgcFrames(agc, 4));
  ASSERT_EQ(0, Tesmar_Agc_Init(agc, 16000, 1, 0, 255, 2));
  ASSERT_EQ(0, Tesmar_Agc_Set_Config(agc, {1, 9, 1, 4}, {}));
  ASSERT_NO_FATAL_FAILURE(AgcFrames(agc, 6));
  // Another directory closes the first set and opens the next number there.
  ASSERT_EQ(0, Tesmar_Agc_EnableDump(agc, 1, b.path().c_str()));
  ASSERT_NO_FATAL_FAILURE(AgcFrames(agc, 2));
  // A directory too long for the names is refused and switches the dumps off.
  const std::string long_dir = b.path() + "/" + std::string(kDumpNameBytes, 'x');
  EXPECT_EQ(-1, Tesmar_Agc_EnableDump(agc, 1, long_dir.c_str()));
  ASSERT_NO_FATAL_FAILURE(AgcFrames(agc, 2));
  Tesmar_Agc_Destory(agc);
  TesmarApm_SetLogCallback(nullptr);
  // Each set is closed once, when the directory changed away from it.
  EXPECT_EQ(2u, Count(g_log, ":CloseAudioDumpFiles::tesmar agc dump files are closed.\n"));

  EXPECT_EQ(2u, Entries(a.path()).size());
  const std::string gain_a = OnlyFile(a.path(), "agc_gain_");
  const std::string mic_a = OnlyFile(a.path(), "agc_mic_level_");
  ASSERT_NE("", gain_a);
  ASSERT_NE("", mic_a);
  std::vector<int16_t> gain(20, 10000);
  EXPECT_EQ(gain, Samples(gain_a));
  std::vector<int16_t> mic(20, 2000);
  mic[14] = 8235;  // 210 after the new initialisation
  EXPECT_EQ(mic, Samples(mic_a));
  EXPECT_EQ(2u, Entries(b.path()).size());
  const std::string gain_b = OnlyFile(b.path(), "agc_gain_");
  ASSERT_NE("", gain_b);
  EXPECT_EQ(std::vector<int16_t>(2, 10000), Samples(gain_b));
  EXPECT_EQ(std::vector<int16_t>(2, 2000), Samples(OnlyFile(b.path(), "agc_mic_level_")));
  // The two sets carry consecutive numbers, the same in both names of a set.
  const int n = std::stoi(gain_a.substr(gain_a.rfind('_') + 1));
  EXPECT_EQ(a.File("agc_mic_level_" + std::to_string(n) + ".pcm"), mic_a);
  EXPECT_EQ(b.File("agc_gain_" + std::to_string(n + 1) + ".pcm"), gain_b);
}

TEST(ApmDumpPeerTest, WriterModesAndTheBoundedFill) {
  qx::test::TempDir dir("qx-apm-writer");
  const std::string path = dir.File("far.pcm");
  EXPECT_EQ(-321, Dump_Write(nullptr, 2, 4, path.c_str(), 1, 0));
  EXPECT_EQ(0, Dump_Exists(path.c_str()));
  // Only when it existed before: it did not, so nothing is written.
  EXPECT_EQ(0, Dump_Write(nullptr, 2, 4, path.c_str(), 1, -1));
  EXPECT_EQ(-1, qx::test::FileSize(path));
  // A fill longer than the writer's buffer is cut to it.
  EXPECT_EQ(static_cast<size_t>(kDumpFillSamples),
            Dump_WriteNamed(nullptr, 2, 5000, path.c_str(), 7, 0));
  EXPECT_EQ(0u, Dump_WriteNamed(nullptr, 4, 10, path.c_str(), 7, 0));
  const int16_t samples[160] = {1, 2, 3};
  EXPECT_EQ(0, Dump_Write(samples, 2, 160, path.c_str(), 0, 1));
  Dump_Close(path.c_str());
  EXPECT_EQ(2 * (kDumpFillSamples + 160), qx::test::FileSize(path));
}

}  // namespace
}  // namespace tesmar_apm

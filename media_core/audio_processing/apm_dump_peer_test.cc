// Debug dumps: with the switch on and a directory given, the PCM dumps decode with ffmpeg as
// s16le at the module's rate and the event log holds the documented values; with the switch
// off nothing is written anywhere.
#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/audio_processing/apm_dump.h"
#include "media_core/audio_processing/tesmar_apm.h"
#include "tests/support/media_tools.h"

namespace tesmar_apm {
namespace {

void Quiet(const char*, int) {}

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
  // A directory but no switch, then a switch but no directory.
  TesmarAPHandle* h = TesmarApm_Create(0, 1, 0, 0);
  ASSERT_EQ(0, TesmarApm_SetParam(h, 503, dir.path().c_str()));
  ASSERT_EQ(0, TesmarApm_Init(h, 1, 0, 48000, 48000, 48000));
  RunFrames(h, Tone(20));
  TesmarApm_Free(h);
  h = TesmarApm_Create(0, 1, 0, 0);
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

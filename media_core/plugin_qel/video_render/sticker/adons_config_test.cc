/*
 * Checks the sticker description reader by writing small folders to a temporary directory, reading
 * them back and comparing the record, or expecting null for a refusal. StickerFolder makes and
 * removes the directory, so a test writes its files first, reads next, and lets the folder go out
 * of scope. Most reads pass false for check_files, which keeps a refusal tied to the text of
 * config.json and not to absent pictures. The nesting test also feeds the same text from memory
 * and counts the log lines.
 */
#include "media_core/plugin_qel/video_render/sticker/adons_config.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/log_capture.h"

namespace avcore {
namespace {

// A temporary directory that lives as long as the object. Files must be created through Write or
// WritePng, because the destructor deletes only the names recorded in files_.
class StickerFolder {
 public:
  StickerFolder() {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/qx-sticker-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~StickerFolder() {
    // The files go first: rmdir removes only an empty directory, and one unrecorded file would
    // leave the folder behind in /tmp.
    for (const auto& f : files_) std::remove(f.c_str());
    rmdir(path_.c_str());
  }
  void Write(const std::string& name, const std::string& contents) {
    const std::string file = path_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the contents are on disk
    // before the reader opens the file.
    std::ofstream(file, std::ios::binary) << contents;
    files_.push_back(file);
  }
  // Writes a real RGBA picture with libpng, each byte 200. An ASSERT inside a helper leaves only
  // the helper, so after a failed write the calling test goes on and the file is not recorded for
  // removal.
  void WritePng(const std::string& name, uint32_t width, uint32_t height) {
    const std::string file = path_ + "/" + name;
    // The cast comes before the products so that the byte count is computed in size_t, not in 32
    // bits.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 200);
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 tells libpng the rows are tightly packed, which matches the buffer of
    // width * 4 bytes per row.
    ASSERT_NE(png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr), 0);
    files_.push_back(file);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

TEST(AdonsConfig, ReadsFramesPicturesAndTimes) {
  StickerFolder folder;
  folder.Write("config.json", R"({"pid": 7, "fid": 2, "du": 0.12, "w": 200, "h": 100.5,
      "n": "f", "pExtend": 1,
      "frameArry": [{"time": 0, "pic": 0}, {"time": 0.04, "pic": 1}, {"time": 0.08, "pic": 0}],
      "timeArry": []})");
  auto config = ReadAdonsConfig(folder.path(), false);
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->pid, 7);
  EXPECT_EQ(config->fid, 2);
  // Times in the file are seconds and the record holds microseconds: 0.12 becomes 120000, and the
  // frame at 0.04 starts at 40000.
  EXPECT_EQ(config->du, 120000);
  EXPECT_FLOAT_EQ(config->w, 200.0f);
  EXPECT_FLOAT_EQ(config->h, 100.5f);
  EXPECT_EQ(config->pExtend, 1);
  EXPECT_EQ(config->pics, (std::vector<int32_t>{0, 1, 0}));
  EXPECT_EQ(config->times, (std::vector<int64_t>{0, 40000, 80000}));
  // Three frames use pictures 0, 1, 0, so two paths come out: a repeated number adds no second
  // entry, and pics indexes this list.
  EXPECT_EQ(config->picturePaths,
            (std::vector<std::string>{folder.path() + "/f0.png", folder.path() + "/f1.png"}));
  EXPECT_TRUE(config->sections.empty());
  EXPECT_EQ(config->type, 0);  // missing numbers read as 0
}

TEST(AdonsConfig, SectionsAndDurationFromTheLastSection) {
  StickerFolder folder;
  folder.Write("config.json", R"({"du": 0, "n": "p",
      "frameArry": [{"time": 0, "pic": 0}],
      "timeArry": [{"beginTime": 0, "endTime": 0.5, "shrink": true, "minTime": 0.1, "maxTime": 0},
                   {"beginTime": 0.5, "endTime": 1.5, "shrink": 1, "minTime": -1,
                    "maxTime": 2}]})");
  auto config = ReadAdonsConfig(folder.path(), false);
  ASSERT_NE(config, nullptr);
  ASSERT_EQ(config->sections.size(), 2u);
  // With "du" given as 0 the duration comes from the end of the last section: 1.5 seconds, or
  // 1500000.
  EXPECT_EQ(config->du, 1500000);
  EXPECT_FALSE(config->sections[0].shrink);  // a JSON literal true is not an integer
  EXPECT_TRUE(config->sections[1].shrink);
  EXPECT_EQ(config->sections[0].end, 500000);
  EXPECT_EQ(config->sections[0].min, 100000);
  // A negative minimum is kept and scaled like other times, whereas a negative frame time refuses
  // the folder.
  EXPECT_EQ(config->sections[1].min, -1000000);
  EXPECT_EQ(config->sections[1].max, 2000000);
}

// Each case breaks one rule of the description. In the gap case pictures 0 and 5 make two distinct
// entries, so index 5 would point past a two-element list.
TEST(AdonsConfig, RefusesBrokenFolders) {
  struct Case {
    const char* what;
    const char* json;  // null: no config.json at all
  };
  const Case cases[] = {
      {"missing config.json", nullptr},
      {"not JSON", "{\"n\": \"f\", \"frameArry\": ["},
      {"root is an array", "[{\"n\": \"f\"}]"},
      {"empty file", ""},
      {"no frameArry", R"({"n": "f", "timeArry": []})"},
      {"frameArry not an array", R"({"n": "f", "frameArry": {}, "timeArry": []})"},
      {"no timeArry", R"({"n": "f", "frameArry": []})"},
      {"timeArry not an array", R"({"n": "f", "frameArry": [], "timeArry": 3})"},
      {"no prefix", R"({"frameArry": [], "timeArry": []})"},
      {"prefix not a string", R"({"n": 5, "frameArry": [], "timeArry": []})"},
      {"prefix leaves the folder", R"({"n": "../x", "frameArry": [], "timeArry": []})"},
      {"frame not an object", R"({"n": "f", "frameArry": [3], "timeArry": []})"},
      {"negative picture", R"({"n": "f", "frameArry": [{"time": 0, "pic": -1}], "timeArry": []})"},
      {"picture numbers with a gap",
       R"({"n": "f", "frameArry": [{"time": 0, "pic": 0}, {"time": 1, "pic": 5}], "timeArry": []})"},
      {"negative time", R"({"n": "f", "frameArry": [{"time": -1, "pic": 0}], "timeArry": []})"},
      {"section not an object", R"({"n": "f", "frameArry": [], "timeArry": [null]})"},
  };
  for (const Case& c : cases) {
    // A fresh folder per case keeps one case's config.json from being seen by the next; the first
    // case reads an empty directory.
    StickerFolder folder;
    if (c.json != nullptr) folder.Write("config.json", c.json);
    EXPECT_EQ(ReadAdonsConfig(folder.path(), false), nullptr) << c.what;
  }
}

TEST(AdonsConfig, RefusesAbsurdSizes) {
  StickerFolder folder;
  std::string frames;
  // The inclusive bound writes kAdonsMaxFrames + 1 frames, 10001, one past the limit. Each frame
  // is valid by itself, so the count is the only ground for refusal.
  for (size_t i = 0; i <= kAdonsMaxFrames; ++i) {
    frames += std::string(i ? "," : "") + "{\"time\": 0, \"pic\": 0}";
  }
  folder.Write("config.json", "{\"n\": \"f\", \"frameArry\": [" + frames + "], \"timeArry\": []}");
  EXPECT_EQ(ReadAdonsConfig(folder.path(), false), nullptr);

  StickerFolder big;
  // The padding string alone is as long as the size limit, so the text around it pushes the file
  // over.
  big.Write("config.json", "{\"n\": \"f\", \"pad\": \"" +
                               std::string(static_cast<size_t>(kAdonsMaxConfigBytes), 'x') +
                               "\", \"frameArry\": [], \"timeArry\": []}");
  EXPECT_EQ(ReadAdonsConfig(big.path(), false), nullptr);
}

// Runs each folder through both readings: the default one opens the pictures and must give the
// expected verdict, the other must succeed regardless, which shows that the pictures caused the
// refusal.
TEST(AdonsConfig, PicturesAreCheckedByDefault) {
  struct Case {
    const char* what;
    bool write_first, write_second;
    uint32_t second_width;
    bool garbage_second;
    bool accepted;
  };
  const Case cases[] = {
      {"both pictures", true, true, 8, false, true},
      {"second picture missing", true, false, 8, false, false},
      {"second picture not a PNG", true, true, 8, true, false},
      {"second picture absurdly wide", true, true, kPngMaxSide + 1, false, false},
  };
  for (const Case& c : cases) {
    StickerFolder folder;
    folder.Write("config.json", R"({"n": "f", "frameArry": [{"time": 0, "pic": 0},
        {"time": 0.1, "pic": 1}], "timeArry": []})");
    if (c.write_first) folder.WritePng("f0.png", 8, 8);
    if (c.write_second) {
      if (c.garbage_second) {
        folder.Write("f1.png", "not a png");
      } else {
        // A height of 2 keeps the pixel buffer small even when the width is one past kPngMaxSide.
        folder.WritePng("f1.png", c.second_width, 2);
      }
    }
    EXPECT_EQ(ReadAdonsConfig(folder.path()) != nullptr, c.accepted) << c.what;
    // The file-less reading still parses the description.
    EXPECT_NE(ReadAdonsConfig(folder.path(), false), nullptr) << c.what;
  }
}

TEST(AdonsConfig, NegativeStickerSizeRefused) {
  StickerFolder folder;
  folder.Write("config.json", R"({"n": "f", "w": -3, "h": 10, "frameArry": [], "timeArry": []})");
  EXPECT_EQ(ReadAdonsConfig(folder.path(), false), nullptr);
}

// A description nested far deeper than any real one, inside the size limit: the parser never
// recurses, so it is refused with a log line instead of exhausting the render thread's stack.
TEST(AdonsConfig, DeepNestingIsRefusedWithoutRecursion) {
  struct Case {
    const char* name;
    size_t depth;
    char open, close;
  };
  const Case cases[] = {{"arrays 300000", 300000, '[', ']'},
                        {"arrays 1000000", 1000000, '[', ']'},
                        {"objects 300000", 300000, '{', '}'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = R"({"n": "f", "frameArry": [], "timeArry": [], "x": )";
    // An object level needs a key before its value, so it costs five characters to open and one to
    // close; 300000 levels give about 1.8 million characters, still under the 4 MiB limit asserted
    // below.
    for (size_t i = 0; i < c.depth; ++i) text += c.open == '{' ? std::string("{\"a\":") : "[";
    text += "0";
    for (size_t i = 0; i < c.depth; ++i) text += c.close;
    text += "}";
    ASSERT_LE(text.size(), static_cast<size_t>(kAdonsMaxConfigBytes));
    // Opened anew for each case and before the reads, so the count starts from zero and covers
    // both of them.
    qx::test::LogCapture log(rtc::LS_ERROR);
    StickerFolder folder;
    folder.Write("config.json", text);
    EXPECT_EQ(ReadAdonsConfig(folder.path(), false), nullptr);
    EXPECT_EQ(ParseAdonsConfig(text.data(), text.size(), folder.path()), nullptr);
    int refusals = 0;
    for (const std::string& line : log.lines()) {
      refusals += line.find("nested deeper than 16 levels") != std::string::npos ? 1 : 0;
    }
    // One refusal comes from the file reading and one from the in-memory reading. The text
    // searched for spells out 16, so it has to change together with kAdonsMaxNesting.
    EXPECT_EQ(refusals, 2);
  }
  // Up to the limit a description is read.
  std::string text = R"({"n": "f", "frameArry": [], "timeArry": [], "x": 1, "deep": )";
  // The root object is itself one level, so 15 arrays inside it reach exactly 16.
  for (int i = 0; i < kAdonsMaxNesting - 1; ++i) text += "[";
  for (int i = 0; i < kAdonsMaxNesting - 1; ++i) text += "]";
  text += "}";
  auto config = ParseAdonsConfig(text.data(), text.size(), "/folder");
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->x, 1.0f);
}

}  // namespace
}  // namespace avcore

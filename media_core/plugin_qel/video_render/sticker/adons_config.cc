/*
 * Reads a sticker's JSON description into an AdonsConfig, from memory or from config.json in a
 * folder. Both entry points limit the size, then share one path: ParseStream parses with a bound
 * on nesting, and ConfigOf checks the fields and builds the picture paths. The caller gets either
 * a complete config or null, never a partly filled one. Plain numbers that are missing or of the
 * wrong type become 0, while the picture prefix and both arrays are required.
 */
#include "media_core/plugin_qel/video_render/sticker/adons_config.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "media_core/common/log/sdk_log.h"
#include "media_core/plugin_qel/video_render/png/png_header.h"
#include "rapidjson/document.h"
#include "rapidjson/filereadstream.h"
#include "rapidjson/memorystream.h"
#include "rapidjson/reader.h"

namespace avcore {
namespace {

constexpr char kTag[] = "AdonsConfig";

using Value = rapidjson::Value;

// The value must be an object, as FindMember requires one. A number written as 3.0 is not an int
// to rapidjson and gives 0, as does one beyond 32 bits.
int32_t IntOf(const Value& object, const char* key) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsInt()) return 0;
  return it->value.GetInt();
}

float FloatOf(const Value& object, const char* key) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsNumber()) return 0.0f;
  // A double too large for a float turns into infinity here, which is why callers check the result
  // for range.
  return static_cast<float>(it->value.GetDouble());
}

// Seconds to microseconds the way the file's times have always been read: in float, through
// milliseconds. Values a float cannot carry to a 64-bit integer become 0.
int64_t MicrosOf(const Value& object, const char* key, float factor1, float factor2) {
  // The factors stay separate because a float product rounds after each step, so 1000 * 1000 and
  // 1000000 * 1 can differ in the last digits. A time of 0.5 gives 500000.
  const float seconds = FloatOf(object, key);
  const float us = seconds * factor1 * factor2;
  // Written as a negated range test so that NaN, which fails both comparisons, also returns 0. The
  // bound lies just below 2^63, beyond which the cast would be undefined.
  if (!(us > -9.0e18f && us < 9.0e18f)) return 0;
  return static_cast<int64_t>(us);
}

// Builds a document through the iterative parser (no recursion, whatever the nesting) and
// stops at the first container nested deeper than kAdonsMaxNesting.
class DepthLimitedBuilder {
 public:
  // Borrows the document, which must outlive the builder, and passes each parse event on to it.
  explicit DepthLimitedBuilder(rapidjson::Document* document) : document_(document) {}
  bool Null() { return document_->Null(); }
  bool Bool(bool b) { return document_->Bool(b); }
  bool Int(int i) { return document_->Int(i); }
  bool Uint(unsigned u) { return document_->Uint(u); }
  bool Int64(int64_t i) { return document_->Int64(i); }
  bool Uint64(uint64_t u) { return document_->Uint64(u); }
  bool Double(double d) { return document_->Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) {
    return document_->RawNumber(s, n, copy);
  }
  bool String(const char* s, rapidjson::SizeType n, bool copy) {
    return document_->String(s, n, copy);
  }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return document_->Key(s, n, copy); }
  // Enter runs first, so a container past the limit never reaches the document. The false result
  // makes the reader stop with an error.
  bool StartObject() { return Enter() && document_->StartObject(); }
  bool EndObject(rapidjson::SizeType n) {
    --depth_;
    return document_->EndObject(n);
  }
  bool StartArray() { return Enter() && document_->StartArray(); }
  bool EndArray(rapidjson::SizeType n) {
    --depth_;
    return document_->EndArray(n);
  }
  bool too_deep() const { return too_deep_; }

 private:
  // Nesting equal to the limit still passes; one level more sets the flag, which then stays set.
  bool Enter() {
    if (++depth_ > kAdonsMaxNesting) too_deep_ = true;
    return !too_deep_;
  }

  rapidjson::Document* document_;
  int depth_ = 0;
  bool too_deep_ = false;
};

enum class ParseOutcome { kOk, kTooDeep, kInvalid };

template <typename Stream>
ParseOutcome ParseBounded(Stream& stream, rapidjson::Document* document) {
  // Both results leave through captured variables, because Populate does not return what the
  // generator found.
  bool too_deep = false;
  bool parsed = false;
  auto generate = [&](rapidjson::Document& target) {
    DepthLimitedBuilder builder(&target);
    rapidjson::Reader reader;
    parsed = !reader.Parse<rapidjson::kParseIterativeFlag>(stream, builder).IsError();
    too_deep = builder.too_deep();
    // On false, Populate takes no value and the document stays null.
    return parsed;
  };
  document->Populate(generate);
  // Tested first because stopping at the limit also counts as a parse error, and would otherwise
  // be reported as invalid JSON.
  if (too_deep) return ParseOutcome::kTooDeep;
  return parsed ? ParseOutcome::kOk : ParseOutcome::kInvalid;
}

// The fields of a parsed document; path names it in log lines.
std::unique_ptr<AdonsConfig> ConfigOf(const rapidjson::Document& document,
                                      const std::string& folder, const std::string& path,
                                      bool check_files);

// Parses stream into a config, or null with a log line.
template <typename Stream>
std::unique_ptr<AdonsConfig> ParseStream(Stream& stream, const std::string& folder,
                                         const std::string& path, bool check_files) {
  rapidjson::Document document;
  const ParseOutcome outcome = ParseBounded(stream, &document);
  if (outcome == ParseOutcome::kTooDeep) {
    SDK_LOGE(kTag, "sticker config %s nested deeper than %d levels", path.c_str(),
             kAdonsMaxNesting);
    return nullptr;
  }
  // ConfigOf calls FindMember on the root, so a valid array or bare number has to be turned away
  // here.
  if (outcome != ParseOutcome::kOk || !document.IsObject()) {
    SDK_LOGE(kTag, "sticker config %s is not a JSON object", path.c_str());
    return nullptr;
  }
  return ConfigOf(document, folder, path, check_files);
}

}  // namespace

// The text needs no terminator, since the stream ends at size. The folder is not opened: it only
// prefixes the picture paths and names the config in log lines.
std::unique_ptr<AdonsConfig> ParseAdonsConfig(const char* text, size_t size,
                                              const std::string& folder) {
  if (text == nullptr || size > static_cast<size_t>(kAdonsMaxConfigBytes)) return nullptr;
  rapidjson::MemoryStream stream(text, size);
  return ParseStream(stream, folder, folder + "/config.json", /*check_files=*/false);
}

std::unique_ptr<AdonsConfig> ReadAdonsConfig(const std::string& folder, bool check_files) {
  const std::string path = folder + "/config.json";
  struct stat st;
  // Only a regular file goes on to fopen; a directory or a pipe is reported as missing.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    SDK_LOGE(kTag, "sticker config %s missing", path.c_str());
    return nullptr;
  }
  if (st.st_size > kAdonsMaxConfigBytes) {
    SDK_LOGE(kTag, "sticker config %s too large (%lld bytes)", path.c_str(),
             static_cast<long long>(st.st_size));
    return nullptr;
  }
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    SDK_LOGE(kTag, "sticker config %s cannot be opened", path.c_str());
    return nullptr;
  }
  // The stream refills this buffer as it reads, so it has to live until parsing ends. The config
  // keeps no pointer into it, because its strings are copies.
  std::unique_ptr<char[]> buffer(new char[65536]);
  rapidjson::FileReadStream stream(file, buffer.get(), 65536);
  std::unique_ptr<AdonsConfig> config = ParseStream(stream, folder, path, check_files);
  // Reached for a good and for a rejected config alike, since ParseStream reports failure through
  // null.
  std::fclose(file);
  return config;
}

namespace {

// Fills the config in file order and returns null at the first broken rule, so the picture paths
// are built only from checked frames.
std::unique_ptr<AdonsConfig> ConfigOf(const rapidjson::Document& document,
                                      const std::string& folder, const std::string& path,
                                      bool check_files) {
  auto config = std::make_unique<AdonsConfig>();
  config->pid = IntOf(document, "pid");
  config->fid = IntOf(document, "fid");
  config->du = MicrosOf(document, "du", 1000000.0f, 1.0f);
  config->type = IntOf(document, "type");
  config->x = FloatOf(document, "x");
  config->y = FloatOf(document, "y");
  config->w = FloatOf(document, "w");
  config->h = FloatOf(document, "h");
  config->a = FloatOf(document, "a");
  config->fx = FloatOf(document, "fx");
  config->fy = FloatOf(document, "fy");
  config->fw = FloatOf(document, "fw");
  config->fh = FloatOf(document, "fh");
  auto name = document.FindMember("n");
  if (name == document.MemberEnd() || !name->value.IsString()) {
    SDK_LOGE(kTag, "sticker config %s has no picture prefix \"n\"", path.c_str());
    return nullptr;
  }
  config->n.assign(name->value.GetString(), name->value.GetStringLength());
  if (config->n.find('/') != std::string::npos || config->n.find('\0') != std::string::npos) {
    // The prefix names files inside the folder, never a path out of it.
    SDK_LOGE(kTag, "sticker config %s has a picture prefix with a path", path.c_str());
    return nullptr;
  }
  // Zero is accepted; a negative or infinite size is not.
  if (!std::isfinite(config->w) || !std::isfinite(config->h) || config->w < 0 || config->h < 0) {
    SDK_LOGE(kTag, "sticker config %s has a size of %f x %f", path.c_str(), config->w, config->h);
    return nullptr;
  }
  config->c = FloatOf(document, "c");
  config->pExtend = IntOf(document, "pExtend");
  config->extendSection = IntOf(document, "extendSection");

  auto frames = document.FindMember("frameArry");
  if (frames == document.MemberEnd() || !frames->value.IsArray()) {
    SDK_LOGE(kTag, "sticker config %s has no \"frameArry\"", path.c_str());
    return nullptr;
  }
  // Tested before the loop, so an oversized array costs no further memory in the config.
  if (frames->value.Size() > kAdonsMaxFrames) {
    SDK_LOGE(kTag, "sticker config %s has %u frames", path.c_str(), frames->value.Size());
    return nullptr;
  }
  for (const Value& frame : frames->value.GetArray()) {
    if (!frame.IsObject()) {
      SDK_LOGE(kTag, "sticker config %s has a frame that is not an object", path.c_str());
      return nullptr;
    }
    const int64_t time = MicrosOf(frame, "time", 1000.0f, 1000.0f);
    if (time < 0) {
      SDK_LOGE(kTag, "sticker config %s has a negative frame time", path.c_str());
      return nullptr;
    }
    // Times and pics grow together: the same index in both describes one frame. A frame without
    // "pic" uses picture 0.
    config->times.push_back(time);
    config->pics.push_back(IntOf(frame, "pic"));
  }

  auto sections = document.FindMember("timeArry");
  if (sections == document.MemberEnd() || !sections->value.IsArray()) {
    SDK_LOGE(kTag, "sticker config %s has no \"timeArry\"", path.c_str());
    return nullptr;
  }
  if (sections->value.Size() > kAdonsMaxSections) {
    SDK_LOGE(kTag, "sticker config %s has %u sections", path.c_str(), sections->value.Size());
    return nullptr;
  }
  for (const Value& section : sections->value.GetArray()) {
    if (!section.IsObject()) {
      SDK_LOGE(kTag, "sticker config %s has a section that is not an object", path.c_str());
      return nullptr;
    }
    // The four times and the flag are stored as read, with 0 for a missing one. Any nonzero
    // "shrink" counts as true.
    AdonsTimeSection s;
    s.begin = MicrosOf(section, "beginTime", 1000.0f, 1000.0f);
    s.end = MicrosOf(section, "endTime", 1000.0f, 1000.0f);
    s.shrink = IntOf(section, "shrink") != 0;
    s.min = MicrosOf(section, "minTime", 1000.0f, 1000.0f);
    s.max = MicrosOf(section, "maxTime", 1000.0f, 1000.0f);
    config->sections.push_back(s);
  }

  // The set sorts the numbers and drops repeats: frames using 0, 2, 1, 1 yield three pictures.
  // Frames using only 0 and 2 fail at 2, where 1 was expected, and a negative number fails at
  // once.
  const std::set<int32_t> distinct(config->pics.begin(), config->pics.end());
  int32_t expected = 0;
  for (int32_t pic : distinct) {
    // Picture numbers index the picture list, so they must run 0, 1, 2, ... without gaps.
    if (pic != expected) {
      SDK_LOGE(kTag, "sticker config %s has picture number %d where %d was expected", path.c_str(),
               pic, expected);
      return nullptr;
    }
    ++expected;
    // Room enough for any 32-bit number, which needs at most 11 characters and the terminator.
    char number[16];
    std::snprintf(number, sizeof(number), "%d", pic);
    // Pushed in ascending order without gaps, so picture number i is found at index i. With the
    // prefix "a_", picture 0 is a_0.png in the folder.
    config->picturePaths.push_back(folder + "/" + config->n + number + ".png");
  }
  // Every picture has to pass, so one missing file or unusable size rejects the whole sticker.
  if (check_files) {
    for (const std::string& picture : config->picturePaths) {
      PngSize size;
      if (!ReadPngSize(picture, &size)) {
        SDK_LOGE(kTag, "sticker picture %s missing or not a PNG", picture.c_str());
        return nullptr;
      }
      if (!size.Drawable()) {
        SDK_LOGE(kTag, "sticker picture %s is %u x %u", picture.c_str(), size.width, size.height);
        return nullptr;
      }
    }
  }
  // A duration that is missing, zero or negative falls back to the end of the last section: an end
  // of 2.5 seconds gives 2500000. Without sections it stays as read.
  if (!config->sections.empty() && config->du < 1) config->du = config->sections.back().end;
  return config;
}

}  // namespace

}  // namespace avcore

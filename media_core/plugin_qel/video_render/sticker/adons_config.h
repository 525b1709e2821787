// The description of an animated sticker folder ("config.json" plus one PNG per picture) and
// its reader. The reader is stateless and thread-safe; a record is owned by its caller.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STICKER_ADONS_CONFIG_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STICKER_ADONS_CONFIG_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "media_core/plugin_qel/video_render/png/png_header.h"

namespace avcore {

// One time section of a sticker's time line (microseconds).
struct AdonsTimeSection {
  int64_t begin = 0;
  int64_t end = 0;
  bool shrink = false;
  int64_t min = 0;
  int64_t max = 0;
};

struct AdonsConfig {
  int32_t pid = 0;
  int32_t fid = 0;
  int64_t du = 0;  // natural duration of one cycle, microseconds
  int32_t type = 0;
  float x = 0, y = 0, w = 0, h = 0, a = 0;
  float fx = 0, fy = 0, fw = 0, fh = 0;
  std::string n;  // prefix of the picture file names
  float c = 0;
  int32_t pExtend = 0;
  int32_t extendSection = 0;
  std::vector<int32_t> pics;               // picture number per frame
  std::vector<int64_t> times;              // start time per frame, microseconds
  std::vector<std::string> picturePaths;   // one per distinct picture, ascending number
  std::vector<AdonsTimeSection> sections;  // in file order
};

// Limits beyond which a folder is refused rather than loaded: a sticker is a few seconds of
// small pictures.
constexpr size_t kAdonsMaxFrames = 10000;
constexpr size_t kAdonsMaxSections = 1000;
constexpr int64_t kAdonsMaxConfigBytes = 4 * 1024 * 1024;
// Objects and arrays nested deeper than this are refused: the description needs three levels.
constexpr int kAdonsMaxNesting = 16;

// Reads folder + "/config.json". Null, with a log line, when the file is missing, unreadable or
// larger than kAdonsMaxConfigBytes, nests objects or arrays deeper than kAdonsMaxNesting (the
// parser never recurses, so no nesting can exhaust the stack), is not a JSON object, lacks "n" as a
// string, lacks "frameArry" or "timeArry" as arrays, has more frames or sections than the limits, a
// negative frame time, a prefix "n" with a '/', or picture numbers that are negative or leave gaps
// (each number indexes the list of distinct pictures), or a negative sticker size. check_files
// also refuses a folder whose pictures are missing, not PNG files, or larger than
// kPngMaxSide on a side (only their headers are read).
std::unique_ptr<AdonsConfig> ReadAdonsConfig(const std::string& folder, bool check_files = true);
// The same reading of size bytes of "config.json" text held in memory, for a folder whose
// pictures are not checked; null with a log line on the same grounds.
std::unique_ptr<AdonsConfig> ParseAdonsConfig(const char* text, size_t size,
                                              const std::string& folder);

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STICKER_ADONS_CONFIG_H_

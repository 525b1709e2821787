/*
 * Converts between bitrate and picture size through two fixed tables whose rows pair a pixel count
 * with the bits one frame takes. Multiplying those bits by a frame rate turns a row into a
 * bitrate, so the down step scales by the down frame rate and the up steps by the up frame rate
 * times the frame ratio. The step methods are const and keep no history: the caller owns the last
 * resolution and time they compare against. The two static lookups read the tables the other way
 * round, from pixels to bits, and need no frame rate.
 */
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/adaptive_resolution_and_framerate.h"

#include <algorithm>
#include <cstddef>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {
namespace {

struct TableRow {
  int pixels;
  int bits_per_frame;
};

constexpr TableRow kBitsPerPixelTable[] = {
    {36864, 2000},    {61440, 3000},    {76800, 4000},    {103680, 5300},   {135424, 6000},
    {176640, 8000},   {235520, 16500},  {307200, 22000},  {407040, 29000},  {486400, 36000},
    {522240, 38000},  {691200, 50000},  {949760, 64000},  {1228800, 72000}, {1459200, 70000},
    {1566720, 80000}, {1920000, 87000}, {2337280, 94000}, {2764800, 100000}};
constexpr size_t kTableRows = sizeof(kBitsPerPixelTable) / sizeof(kBitsPerPixelTable[0]);

// Pixel ceilings with their step bits per frame; the last entry covers everything above.
constexpr TableRow kStepTable[] = {
    {20480, 1000},    {76800, 5000},    {176640, 8000},   {307200, 11000},  {407040, 15000},
    {486400, 18000},  {522240, 22000},  {691200, 25000},  {949760, 32000},  {1228800, 36000},
    {1459200, 38000}, {1566720, 40000}, {1920000, 44000}, {2337280, 47000}, {0, 50000}};
constexpr size_t kStepRows = sizeof(kStepTable) / sizeof(kStepTable[0]);

constexpr int kSmallestStepPixels = 20480;
// Matches the bits in the first row of kBitsPerPixelTable and must stay so. Both interpolating
// paths answer kSmallestStepPixels at or below this many bits per frame, which keeps bitrates
// under the first row away from InterpolatePixels, where they would be extrapolated downwards.
constexpr int kLowBitsPerFrame = 2000;
constexpr int64_t kMinUpIntervalMs = 4000;

// The pixel count at `bitrate` over the table's bits scaled by `scale`.
int InterpolatePixels(float bitrate, float scale) {
  for (size_t i = 1; i < kTableRows; ++i) {
    const float high = scale * static_cast<float>(kBitsPerPixelTable[i].bits_per_frame);
    // The first row whose scaled bits reach the bitrate is the upper end, the row before it the
    // lower. At scale 10, 250000 bps falls between 307200 pixels (220000 bps) and 407040 pixels
    // (290000 bps); 30000 / 70000 of that span gives 349988.
    if (high < bitrate) continue;
    const float low = scale * static_cast<float>(kBitsPerPixelTable[i - 1].bits_per_frame);
    const float span_pixels =
        static_cast<float>(kBitsPerPixelTable[i].pixels - kBitsPerPixelTable[i - 1].pixels);
    const int pixels = static_cast<int>((bitrate - low) / (high - low) * span_pixels +
                                        static_cast<float>(kBitsPerPixelTable[i - 1].pixels));
    return pixels == 0 ? AdaptiveResolutionAndFramerate::kMaxTablePixels : pixels;
  }
  // Reached when the bitrate exceeds each scaled row, which at scale 10 means more than 1000000
  // bps. A scale of 0 also ends here for a positive bitrate.
  return AdaptiveResolutionAndFramerate::kMaxTablePixels;
}

}  // namespace

int AdaptiveResolutionAndFramerate::SetNormalUpFrameRate(int fps) {
  normal_up_frame_rate_ = fps;
  HOVT_LOG(LS_INFO) << "[CC][VDC] SetNormalUpFrameRate " << fps;
  return 0;
}

int AdaptiveResolutionAndFramerate::SetNormalDownFrameRate(int fps) {
  normal_down_frame_rate_ = fps;
  HOVT_LOG(LS_INFO) << "[CC][VDC] SetNormalDownFrameRate " << fps;
  return 0;
}

int AdaptiveResolutionAndFramerate::SetLowestResolutionFrameRate(int fps) {
  lowest_resolution_frame_rate_ = fps;
  HOVT_LOG(LS_INFO) << "[CC][VDC] SetLowestResolutionFrameRate " << fps;
  return 0;
}

int AdaptiveResolutionAndFramerate::SetLowestResolution(int pixels) {
  lowest_resolution_ = pixels;
  HOVT_LOG(LS_INFO) << "[CC][VDC] SetLowestResolution " << pixels;
  return 0;
}

int AdaptiveResolutionAndFramerate::SetFrameRatio(float ratio) {
  frame_ratio_ = std::min(std::max(ratio, 0.0f), 1.0f);
  return 0;
}

int AdaptiveResolutionAndFramerate::RaiseToLowest(int pixels) const {
  // The default floor of 16384 lies below the smallest step of 20480, so it changes no answer
  // until SetLowestResolution raises it.
  return std::max(pixels, lowest_resolution_);
}

int AdaptiveResolutionAndFramerate::DownStepResolution(int bitrate_bps, int64_t now_ms,
                                                       int* last_resolution,
                                                       int64_t* last_time_ms) const {
  int pixels;
  // Widened to 64 bits so that the frame rate times the bits cannot overflow an int. At the
  // default 10 fps the limit is 20000 bps.
  if (static_cast<int64_t>(bitrate_bps) <=
      static_cast<int64_t>(normal_down_frame_rate_) * kLowBitsPerFrame) {
    pixels = kSmallestStepPixels;
  } else {
    pixels = InterpolatePixels(static_cast<float>(bitrate_bps),
                               static_cast<float>(normal_down_frame_rate_));
  }
  pixels = RaiseToLowest(pixels);
  // An equal size is refused too, and the caller's resolution and time then stay as they were.
  if (pixels >= *last_resolution) return -1;
  *last_resolution = pixels;
  *last_time_ms = now_ms;
  return pixels;
}

int AdaptiveResolutionAndFramerate::UpStepResolution(int bitrate_bps, int64_t now_ms,
                                                     int* last_resolution,
                                                     int64_t last_time_ms) const {
  const float scale = UpScale();
  const float bitrate = static_cast<float>(bitrate_bps);
  // Each ceiling of the step table selects the pixel count of the row above it.
  int pixels = kMaxTablePixels;
  // Starts at 1 because the answer comes from row i - 1, which also keeps the last row's pixel
  // count of 0 from being answered. At 15 fps, 160000 bps passes the ceilings 75000 and 120000,
  // stops at 165000 (row 3) and answers row 2, 176640.
  for (size_t i = 1; i < kStepRows; ++i) {
    if (bitrate <= static_cast<float>(kStepTable[i].bits_per_frame) * scale) {
      pixels = kStepTable[i - 1].pixels;
      break;
    }
  }
  pixels = RaiseToLowest(pixels);
  // Exactly 4000 ms is still too early. The time comes in by value, so an up step does not restart
  // the interval itself; of the methods here only DownStepResolution writes the caller's time.
  if (pixels <= *last_resolution || now_ms - last_time_ms <= kMinUpIntervalMs) return -1;
  *last_resolution = pixels;
  return pixels;
}

int AdaptiveResolutionAndFramerate::InterpolatedUpPixels(int bitrate_bps) const {
  const float scale = UpScale();
  const float bitrate = static_cast<float>(bitrate_bps);
  if (bitrate <= scale * static_cast<float>(kLowBitsPerFrame)) return kSmallestStepPixels;
  return InterpolatePixels(bitrate, scale);
}

int AdaptiveResolutionAndFramerate::InterpolatedUpStepResolution(int bitrate_bps, int64_t now_ms,
                                                                 int* last_resolution,
                                                                 int64_t last_time_ms) const {
  const int pixels = RaiseToLowest(InterpolatedUpPixels(bitrate_bps));
  if (pixels <= *last_resolution || now_ms - last_time_ms <= kMinUpIntervalMs) return -1;
  *last_resolution = pixels;
  return pixels;
}

int AdaptiveResolutionAndFramerate::InterpolatedUpStepResolution(int bitrate_bps) const {
  return RaiseToLowest(InterpolatedUpPixels(bitrate_bps));
}

int AdaptiveResolutionAndFramerate::StepBitsPerFrame(int pixels) {
  // Leaves out the last row, whose pixel count of 0 marks it as the catch-all and would match no
  // positive size. Ceilings are inclusive: 307200 pixels still take 11000 bits.
  for (size_t i = 0; i + 1 < kStepRows; ++i) {
    if (pixels <= kStepTable[i].pixels) return kStepTable[i].bits_per_frame;
  }
  return kStepTable[kStepRows - 1].bits_per_frame;
}

int AdaptiveResolutionAndFramerate::InterpolatedBitsPerFrame(int pixels) {
  if (pixels <= kBitsPerPixelTable[0].pixels) return kBitsPerPixelTable[0].bits_per_frame;
  for (size_t i = 1; i < kTableRows; ++i) {
    const TableRow& high = kBitsPerPixelTable[i];
    if (pixels > high.pixels) continue;
    const TableRow& low = kBitsPerPixelTable[i - 1];
    // 90240 pixels lie halfway between 76800 and 103680, so the result is 4000 plus half of 1300,
    // or 4650.
    const double share =
        static_cast<double>(pixels - low.pixels) / static_cast<double>(high.pixels - low.pixels);
    return low.bits_per_frame +
           static_cast<int>(share * static_cast<double>(high.bits_per_frame - low.bits_per_frame));
  }
  return kBitsPerPixelTable[kTableRows - 1].bits_per_frame;
}

}  // namespace mrtc_qos

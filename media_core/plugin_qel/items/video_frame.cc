#include "media_core/plugin_qel/items/video_frame.h"

#include <algorithm>
#include <cstdlib>

namespace qel {
namespace {

struct PlaneRow {
  int32_t format;
  int planes;
  float height_factor[4];
};

// Formats 14 and 15 are texture codes and deliberately have no row.
constexpr PlaneRow kPlaneTable[] = {
    {0, 3, {1, 1, 1, 0}},       {1, 3, {1, 1, 1, 0}},     {2, 4, {1, 1, 1, 1}},
    {3, 4, {1, 1, 1, 1}},       {4, 4, {1, 1, 1, 1}},     {5, 3, {1, 0.5f, 0.5f, 0}},
    {6, 3, {1, 0.5f, 0.5f, 0}}, {7, 2, {1, 0.5f, 0, 0}},  {8, 2, {1, 0.5f, 0, 0}},
    {9, 3, {1, 0.5f, 0.5f, 0}}, {10, 2, {1, 0.5f, 0, 0}}, {11, 3, {1, 1, 1, 0}},
    {12, 3, {1, 1, 1, 0}},      {13, 4, {1, 1, 1, 1}},
};

const PlaneRow* FindRow(int32_t format) {
  for (const PlaneRow& row : kPlaneTable) {
    if (row.format == format) return &row;
  }
  return nullptr;
}

void FreeBytes(uint8_t* bytes) { std::free(bytes); }

}  // namespace

int CalcPlaneSizes(int32_t format, int32_t height, const int32_t strides[4], int32_t sizes[4]) {
  if (sizes == nullptr) return -1;
  for (int j = 0; j < 4; ++j) sizes[j] = 0;
  const PlaneRow* row = FindRow(format);
  if (row == nullptr || strides == nullptr) return -1;
  for (int j = 0; j < row->planes; ++j) {
    const float rows = row->height_factor[j] * static_cast<float>(height);
    sizes[j] = static_cast<int32_t>(rows * static_cast<float>(strides[j]));
  }
  return 0;
}

int PlaneCount(int32_t format) {
  const PlaneRow* row = FindRow(format);
  return row == nullptr ? 0 : row->planes;
}

int64_t MinimumFrameBytes(int32_t format, int32_t width, int32_t height, int32_t stride) {
  if (width < 0 || height < 0) return -1;
  const int64_t h = height;
  switch (format) {
    case 3:
    case 4: {
      const int64_t row = std::max<int64_t>(stride, int64_t{width} * 4);
      return row * h;
    }
    case avcore::I420:
    case avcore::NV21:
    case avcore::NV12: {
      const int64_t row = std::max<int32_t>(stride, width);
      const int64_t chroma = ((row + 1) / 2) * ((h + 1) / 2);
      return row * h + 2 * chroma;
    }
    case avcore::I444:
      return 3 * int64_t{std::max<int32_t>(stride, width)} * h;
    default:
      return -1;
  }
}

MediaFrame::MediaFrame(avcore::PluginDataType type) : avcore::PluginData(type) {}

MediaFrame::MediaFrame(uint8_t* data, int size, avcore::PluginDataType type)
    : avcore::PluginData(type), data_(data), size_(size) {
  // The deleter also runs for a null pointer; free(nullptr) does nothing.
  buffer_ = std::shared_ptr<uint8_t>(data, FreeBytes);
}

MediaFrame::~MediaFrame() = default;

VideoFrame::VideoFrame(int texture_id, int width, int height, avcore::ImageFormat format,
                       int64_t pts)
    : MediaFrame(avcore::kPluginDataRawVideo),
      format_(format),
      width_(width),
      height_(height),
      texture_id_(texture_id) {
  pts_ = pts;
  strides_[0] = width;
  ComputePlaneSizes();
}

VideoFrame::VideoFrame(uint8_t* data, int size, int width, int height, const int strides[4],
                       avcore::ImageFormat format, int64_t pts, int rotation)
    : VideoFrame(std::shared_ptr<uint8_t>(data, FreeBytes), size, width, height, strides, format,
                 pts, rotation) {}

VideoFrame::VideoFrame(std::shared_ptr<uint8_t> buffer, int size, int width, int height,
                       const int strides[4], avcore::ImageFormat format, int64_t pts, int rotation)
    : MediaFrame(avcore::kPluginDataRawVideo),
      format_(format),
      width_(width),
      height_(height),
      rotation_(rotation) {
  pts_ = pts;
  data_ = buffer.get();
  size_ = size;
  buffer_ = std::move(buffer);
  for (int j = 0; j < 4; ++j) strides_[j] = strides[j];
  ComputePlaneSizes();
}

VideoFrame::VideoFrame(int width, int height, const int strides[4], avcore::ImageFormat format,
                       int64_t pts, int rotation)
    : MediaFrame(avcore::kPluginDataRawVideo),
      format_(format),
      width_(width),
      height_(height),
      rotation_(rotation) {
  pts_ = pts;
  for (int j = 0; j < 4; ++j) strides_[j] = strides[j];
  ComputePlaneSizes();
  int64_t total = 0;
  for (int32_t plane : plane_sizes_) total += plane;
  size_ = static_cast<int32_t>(total);
  uint8_t* bytes =
      total > 0 ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(total))) : nullptr;
  data_ = bytes;
  buffer_ = std::shared_ptr<uint8_t>(bytes, FreeBytes);
}

VideoFrame::~VideoFrame() = default;

void VideoFrame::ComputePlaneSizes() { CalcPlaneSizes(format_, height_, strides_, plane_sizes_); }

}  // namespace qel

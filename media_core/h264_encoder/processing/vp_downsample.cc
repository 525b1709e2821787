/*
 * ProcessMethod compares the destination size with the source size and its successive halves, and
 * routes the three planes to the averaging kernels in rKernels_ or to the two bilinear functions
 * here. A reduction beyond one half goes through pBuffer_: each round halves the picture into one
 * set, which is the next round's source, until a last pass writes into the destination. The first
 * call that passes the parameter checks tries to allocate both sets, and the object keeps them
 * until its destructor. Without them, or when half the source would not fit, a single pass goes
 * from source to destination.
 */
#include "media_core/h264_encoder/processing/vp_downsample.h"

#include <algorithm>

namespace lumo {

namespace {

// 2088960 bytes of luma; a chroma plane takes a quarter, 522240. Both 1920 and 960 are multiples
// of 32, so strides rounded up by Align32 still fit.
constexpr int32_t kLumaSize = VpDownsample::kBufferWidth * VpDownsample::kBufferHeight;

int32_t Align32(int32_t v) { return (v + 31) & ~31; }

}  // namespace

void VpDownsampleBilinearFastC(uint8_t* dst, int32_t ds, int32_t dw, int32_t dh, const uint8_t* src,
                               int32_t ss, int32_t sw, int32_t sh) {
  // Positions have 16 fractional bits across and 15 down, and start at one half. For sw 640 and dw
  // 480, x_inc is 87381, so column 1 has x = 120149: source column 1 with fraction 54613, about
  // 0.83.
  const int32_t x_inc = static_cast<int32_t>(static_cast<float>(sw) / dw * 65536 + 0.5);
  const int32_t y_inc = static_cast<int32_t>(static_cast<float>(sh) / dh * 32768 + 0.5);
  for (int32_t i = 0; i < dh - 1; ++i) {
    const int32_t y = 0x4000 + i * y_inc;
    const uint8_t* row = src + (y >> 15) * ss;
    const uint32_t fy = y & 0x7FFF;
    for (int32_t j = 0; j < dw - 1; ++j) {
      const int32_t x = 0x8000 + j * x_inc;
      const uint8_t* p = row + (x >> 16);
      const uint32_t fx = x & 0xFFFF;
      // Each product stays below 2^31, and dropping 16 bits leaves 15-bit weights, so the weighted
      // sum fits uint32_t too.
      const uint32_t v = (((0xFFFF - fx) * (0x7FFF - fy)) >> 16) * p[0] +
                         ((fx * (0x7FFF - fy)) >> 16) * p[1] +
                         (((0xFFFF - fx) * fy) >> 16) * p[ss] + ((fx * fy) >> 16) * p[ss + 1];
      // Rounds to nearest: a flat 255 at fractions 0 has v = 32766 * 255, v >> 14 is 509, and 510
      // >> 1 gives 255 again.
      dst[i * ds + j] = static_cast<uint8_t>(std::min<uint32_t>(((v >> 14) + 1) >> 1, 255));
    }
    // The last column copies one sample: at equal widths its position is already sw - 1, and p[1]
    // would lie beyond the row.
    dst[i * ds + dw - 1] = row[((dw - 1) * x_inc + 0x8000) >> 16];
  }
  const uint8_t* last = src + (((dh - 1) * y_inc + 0x4000) >> 15) * ss;
  for (int32_t j = 0; j < dw; ++j) dst[(dh - 1) * ds + j] = last[(0x8000 + j * x_inc) >> 16];
}

void VpDownsampleBilinearAccurateC(uint8_t* dst, int32_t ds, int32_t dw, int32_t dh,
                                   const uint8_t* src, int32_t ss, int32_t sw, int32_t sh) {
  const int32_t x_inc = static_cast<int32_t>(static_cast<float>(sw) / dw * 32768 + 0.5);
  const int32_t y_inc = static_cast<int32_t>(static_cast<float>(sh) / dh * 32768 + 0.5);
  for (int32_t i = 0; i < dh - 1; ++i) {
    const int32_t y = 0x4000 + i * y_inc;
    const uint8_t* row = src + (y >> 15) * ss;
    const int64_t fy = y & 0x7FFF;
    for (int32_t j = 0; j < dw - 1; ++j) {
      const int32_t x = 0x4000 + j * x_inc;
      const uint8_t* p = row + (x >> 15);
      const int64_t fx = x & 0x7FFF;
      // The weights keep all 30 bits, hence int64_t. Adding 0x20000000, half of 2^30, rounds once
      // at the end, where the fast form also truncates each weight.
      const int64_t v = ((0x7FFF - fx) * (0x7FFF - fy) * p[0] + fx * (0x7FFF - fy) * p[1] +
                         (0x7FFF - fx) * fy * p[ss] + fx * fy * p[ss + 1] + 0x20000000) >>
                        30;
      dst[i * ds + j] = static_cast<uint8_t>(v > 254 ? 255 : v);
    }
    dst[i * ds + dw - 1] = row[((dw - 1) * x_inc + 0x4000) >> 15];
  }
  const uint8_t* last = src + (((dh - 1) * y_inc + 0x4000) >> 15) * ss;
  for (int32_t j = 0; j < dw; ++j) dst[(dh - 1) * ds + j] = last[(0x4000 + j * x_inc) >> 15];
}

VpDownsample::~VpDownsample() { FreeBuffers(); }

void VpDownsample::FreeBuffers() {
  for (auto& set : pBuffer_) {
    for (auto& plane : set) {
      VpAlignedFree(plane, "pDownsampleBuffer");
      // Nulled so that the destructor can run this again after a failed allocation has already
      // released the planes.
      plane = nullptr;
    }
  }
}

bool VpDownsample::AllocateBuffers() {
  for (auto& set : pBuffer_) {
    for (int32_t p = 0; p < 3; ++p) {
      set[p] = static_cast<uint8_t*>(
          VpAlignedMallocz(p == 0 ? kLumaSize : kLumaSize / 4, "pDownsampleBuffer"));
      if (set[p] == nullptr) {
        FreeBuffers();
        return false;
      }
    }
  }
  return true;
}

VpResult VpDownsample::ProcessMethod(int32_t, VpPicture* src, VpPicture* dst) {
  for (int32_t p = 0; p < 3; ++p) {
    if (src->pPlane[p] == nullptr || dst->pPlane[p] == nullptr) return VpInvalidParam;
  }
  const int32_t sw = src->iWidth;
  const int32_t sh = src->iHeight;
  const int32_t dw = dst->iWidth;
  const int32_t dh = dst->iHeight;
  // At least 2 each way keeps the halved chroma size at 1 or more; the bilinear increments divide
  // by it.
  if (dw > sw || dh > sh || dw < 2 || dh < 2) return VpInvalidParam;
  if (!bAllocated_) {
    // Set before the attempt, so a failed allocation is not retried for every picture.
    bAllocated_ = true;
    bNoBuffer_ = !AllocateBuffers();
  }
  // An exact ratio: every plane of `from` (fw x fh luma) by the kernel's step.
  auto average = [&](VpDownsampleFunc kernel, int32_t step, const Plane* from, int32_t fw,
                     int32_t fh) {
    for (int32_t p = 0; p < 3; ++p) {
      const int32_t shift = p == 0 ? 0 : 1;
      kernel(dst->pPlane[p], dst->iLineStride[p], from[p].data, from[p].stride,
             (fw >> shift) / step, (fh >> shift) / step);
    }
  };
  const VpKernels& k = rKernels_;
  auto bilinear = [&](const Plane* from, int32_t fw, int32_t fh) {
    VpDownsampleBilinearFastC(dst->pPlane[0], dst->iLineStride[0], dw, dh, from[0].data,
                              from[0].stride, fw, fh);
    for (int32_t p = 1; p < 3; ++p) {
      VpDownsampleBilinearAccurateC(dst->pPlane[p], dst->iLineStride[p], dw >> 1, dh >> 1,
                                    from[p].data, from[p].stride, fw >> 1, fh >> 1);
    }
  };
  Plane source[3];
  for (int32_t p = 0; p < 3; ++p) source[p] = {src->pPlane[p], src->iLineStride[p]};

  // The third and quarter kernels serve only this branch; with buffers, a quarter is two halvings.
  if ((sw >> 1) > kBufferWidth || (sh >> 1) > kBufferHeight || bNoBuffer_) {
    if (dw == (sw >> 1) && dh == (sh >> 1)) {
      average(k.pfDownsampleHalf, 2, source, sw, sh);
    } else if (dw == (sw >> 2) && dh == (sh >> 2)) {
      average(k.pfDownsampleQuarter, 4, source, sw, sh);
    } else if (dw == sw / 3 && dh == sh / 3) {
      // Chroma of a third: (source width >> 1) / 3 wide, destination height >> 1 high.
      k.pfDownsampleThird(dst->pPlane[0], dst->iLineStride[0], source[0].data, source[0].stride,
                          sw / 3, sh / 3);
      for (int32_t p = 1; p < 3; ++p) {
        k.pfDownsampleThird(dst->pPlane[p], dst->iLineStride[p], source[p].data, source[p].stride,
                            (sw >> 1) / 3, dh >> 1);
      }
    } else {
      bilinear(source, sw, sh);
    }
    return VpOk;
  }
  if (dw == (sw >> 1) && dh == (sh >> 1)) {
    average(k.pfDownsampleHalf, 2, source, sw, sh);
    return VpOk;
  }
  // One side is above half, or only one is exactly half: 1280x720 to 960x540 interpolates straight
  // from the source.
  if (!(dw < (sw >> 1) && dh < (sh >> 1))) {
    bilinear(source, sw, sh);
    return VpOk;
  }
  const Plane* from = source;
  Plane buffer[2][3];
  int32_t cw = sw;
  int32_t ch = sh;
  int32_t set = 0;
  // 1920x1080 to 640x360: the first round halves to 960x540; the next half, 480x270, is too small,
  // so bilinear finishes from 960x540.
  while (true) {
    const int32_t hw = cw >> 1;
    const int32_t hh = ch >> 1;
    if (dw == hw && dh == hh) {
      average(k.pfDownsampleHalf, 2, from, cw, ch);
      return VpOk;
    }
    if (!(dw < hw && dh < hh)) {
      bilinear(from, cw, ch);
      return VpOk;
    }
    const int32_t luma_stride = Align32(hw);
    const int32_t chroma_stride = Align32(hw >> 1);
    for (int32_t p = 0; p < 3; ++p) {
      const int32_t shift = p == 0 ? 0 : 1;
      buffer[set][p] = {pBuffer_[set][p], p == 0 ? luma_stride : chroma_stride};
      k.pfDownsampleHalf(pBuffer_[set][p], buffer[set][p].stride, from[p].data, from[p].stride,
                         (cw >> shift) >> 1, (ch >> shift) >> 1);
    }
    from = buffer[set];
    cw = hw;
    ch = hh;
    // The next round reads the set just written, so it has to write the other one.
    set ^= 1;
  }
}

}  // namespace lumo

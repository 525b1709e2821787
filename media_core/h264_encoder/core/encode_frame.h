// The per-frame entry of the encoder: one source picture in, the coded access unit (parameter
// sets when due, then the slices of each layer) out in the frame output record; and the forced
// IDR of the next picture. Thread-compatible: the thread that drives the encoder.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_ENCODE_FRAME_H_
#define MEDIA_CORE_H264_ENCODER_CORE_ENCODE_FRAME_H_

#include <cstdint>

#include "media_core/h264_encoder/core/codec_api.h"
#include "media_core/h264_encoder/core/encoder_context.h"

namespace lumo {

// 0 on success or a skipped picture (frame type 4), 1 for a null context or argument, 16 for a
// picture the encoder cannot read (null planes, strides below the width, a size other than the
// configured one), 4 for an inconsistent state.
[[nodiscard]] int32_t LumoEncoderEncodeExt(SLumoEncoderCtx* ctx, FrameBsInfo* info,
                                           const SSourcePicture* source);

// Checks that every plane of source can be read for the layer's size; 0 or 16 with a log line.
[[nodiscard]] int32_t CheckSourcePicture(const SLogContext* log, const SSourcePicture& source,
                                         int32_t width, int32_t height);

// The timestamp of the output: previous + 1000 / fps when the input does not advance.
int64_t SynthesiseTimestamp(int64_t previous, int64_t input, float frame_rate);

// The next picture of layer did (-1 or >= 4: every layer) becomes an IDR: 0, or 1 without ctx.
int32_t ForceCodingIDR(SLumoEncoderCtx* ctx, int32_t did);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_ENCODE_FRAME_H_

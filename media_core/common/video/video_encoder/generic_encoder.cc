/*
 * Passes calls down to an encoder and rewrites encoded frames on their way back up. The
 * GenericEncoder constructor registers the callback, after which its methods hand their arguments
 * to the encoder and return its result, or kEncoderError without one. A frame enters
 * OnEncodedImage, is converted to length prefixes if that mode bit is set, and then goes to the
 * target whole or as two frames. Conversion has to precede splitting, because the split walks the
 * 4-byte lengths that the conversion writes.
 */
#include "media_core/common/video/video_encoder/generic_encoder.h"

#include <cstdlib>
#include <cstring>

#include "media_core/common/video/video_encoder/encoder_log.h"

namespace avbase {
namespace {

constexpr char kCallbackClass[] = "GenericVideoEncoderCallback";
constexpr char kEncoderClass[] = "GenericEncoder";

bool IsStartCode4(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1; }
bool IsStartCode3(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

// The casts to uint32_t come before the shifts: a plain byte would promote to signed int, and a
// value of 0x80 or more shifted by 24 would reach the sign bit.
uint32_t ReadBigEndian32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// A new frame holding a copy of `size` bytes from `data`, metadata from `frame`.
std::shared_ptr<EncodedVideoFrame> CopyWithData(const EncodedVideoFrame& frame, const uint8_t* data,
                                                int32_t size) {
  // Asks for at least one byte, since malloc(0) may return null and an empty payload would then
  // look like a failed allocation. An empty picture part does occur, when a key frame holds
  // nothing after its parameter sets.
  uint8_t* copy = static_cast<uint8_t*>(malloc(size > 0 ? static_cast<size_t>(size) : 1));
  if (copy == nullptr) return nullptr;
  if (size > 0) memcpy(copy, data, static_cast<size_t>(size));
  return frame.CloneWithData(copy, size);
}

}  // namespace

GenericVideoEncoderCallback::GenericVideoEncoderCallback(VideoEncoderCallback* target, int32_t mode)
    : target_(target), mode(mode) {
  VENC_LOG(LS_INFO, kCallbackClass, "api") << "ctor";
}

GenericVideoEncoderCallback::~GenericVideoEncoderCallback() {
  VENC_LOG(LS_INFO, kCallbackClass, "api") << "dtor";
}

std::shared_ptr<EncodedVideoFrame> GenericVideoEncoderCallback::ConvertAnnexB(
    std::shared_ptr<EncodedVideoFrame> frame) {
  uint8_t* data = frame->MutableData();
  int64_t size = frame->size;
  if (data == nullptr || size < 4 || !IsStartCode4(data)) {
    // Plain RTC_LOG, because this method is static and has no object for the VENC_LOG prefix.
    RTC_LOG(LS_INFO) << "this frame is not AnnexB format to init encode";
    return frame;
  }
  // Some encoders append an 8-byte record: a little-endian offset of the last unit and four
  // zero bytes. It is not part of the picture.
  if (size >= 8 && data[size - 1] == 0 && data[size - 2] == 0 && data[size - 3] == 0 &&
      data[size - 4] == 0) {
    const uint32_t offset = static_cast<uint32_t>(data[size - 8]) |
                            (static_cast<uint32_t>(data[size - 7]) << 8) |
                            (static_cast<uint32_t>(data[size - 6]) << 16) |
                            (static_cast<uint32_t>(data[size - 5]) << 24);
    // The last eight bytes count as the record only if the offset lands on a start code inside the
    // remaining payload. With 21 bytes ending in 06 00 00 00 00 00 00 00, offset 6 is below 13 and
    // bytes 6 to 9 are 00 00 00 01, so size becomes 13.
    if (offset > 0 && static_cast<int64_t>(offset) < size - 8 &&
        (IsStartCode4(data + offset) ||
         (static_cast<int64_t>(offset) + 3 <= size && IsStartCode3(data + offset)))) {
      size -= 8;
    }
  }
  // From the end backwards, so each unit's length is known when its start code is reached;
  // the next candidate ends before the prefix just written, which may itself read 00 00 01.
  int64_t end = size;
  for (int64_t i = end - 4; i >= 0;) {
    if (IsStartCode4(data + i)) {
      // The length excludes the 4-byte prefix. In that 13-byte payload the code at 6 gets 13 - 10
      // = 3; then end is 6 and the code at 0 gets 6 - 4 = 2.
      const uint32_t length = static_cast<uint32_t>(end - (i + 4));
      data[i] = static_cast<uint8_t>(length >> 24);
      data[i + 1] = static_cast<uint8_t>(length >> 16);
      data[i + 2] = static_cast<uint8_t>(length >> 8);
      data[i + 3] = static_cast<uint8_t>(length);
      end = i;
      i = end - 4;
    } else {
      --i;
    }
  }
  // Unchanged size means the in-place rewrite is the whole result. Otherwise the record has to be
  // cut off, which is done by copying the first `size` bytes into a new frame.
  if (size == frame->size) return frame;
  std::shared_ptr<EncodedVideoFrame> shorter =
      CopyWithData(*frame, frame->Data(), static_cast<int32_t>(size));
  return shorter ? shorter : frame;
}

// A null frame or a null target gives -1; otherwise the result is the target's. Both mode bits are
// optional, and frames that are not key frames are never split.
int32_t GenericVideoEncoderCallback::OnEncodedImage(std::shared_ptr<EncodedVideoFrame> frame) {
  if (!frame) return -1;
  if (mode & kConvertAnnexB) frame = ConvertAnnexB(frame);
  if (!target_) return -1;
  if (!(mode & kSplitParameterSets) || !frame->IsKeyFrame()) {
    return target_->OnEncodedImage(frame);
  }
  // The parameter sets at the start of a length-prefixed key frame: VPS, SPS, PPS for H.265,
  // SPS and PPS for H.264.
  const uint8_t* data = frame->Data();
  const int64_t size = frame->size;
  const int units = frame->codec_type == kCodecTypeH265 ? 3 : 2;
  int64_t info_size = 0;
  // Units are counted, not checked for their type. Lengths 2, 2 and 2 give info_size 6, then 12,
  // and the remaining 6 bytes are the picture. A length that runs past the payload gives -1, and
  // the frame then goes on whole; this also catches a payload still holding 3-byte start codes,
  // whose first four bytes read as at least 256.
  for (int u = 0; u < units; ++u) {
    if (data == nullptr || info_size + 4 > size) {
      info_size = -1;
      break;
    }
    info_size += 4 + static_cast<int64_t>(ReadBigEndian32(data + info_size));
    if (info_size > size) {
      info_size = -1;
      break;
    }
  }
  if (info_size <= 0) return target_->OnEncodedImage(frame);
  std::shared_ptr<EncodedVideoFrame> info =
      CopyWithData(*frame, data, static_cast<int32_t>(info_size));
  std::shared_ptr<EncodedVideoFrame> picture =
      CopyWithData(*frame, data + info_size, static_cast<int32_t>(size - info_size));
  if (!info || !picture) return target_->OnEncodedImage(frame);
  info->frame_type = kEncodedFrameParameterSets;
  // Parameter sets go first, ahead of the picture that depends on them. A failure here is only
  // logged: the picture is still sent, and its result alone is returned.
  if (target_->OnEncodedImage(info) != 0) {
    VENC_LOG(LS_WARNING, kCallbackClass, "info") << "Send info frame failed";
  }
  return target_->OnEncodedImage(picture);
}

void GenericVideoEncoderCallback::OnEncoderEvent(std::shared_ptr<VideoEncoderEventBase> event) {
  if (target_) target_->OnEncoderEvent(std::move(event));
}

GenericEncoder::GenericEncoder(VideoEncoder* encoder, VideoEncoderCallback* callback)
    : encoder_(encoder), callback_(callback) {
  VENC_LOG(LS_INFO, kEncoderClass, "api") << "ctor";
  if (encoder_) encoder_->RegisterEncodeCompleteCallback(callback_);
}

// Only logs. The encoder is not owned, so whoever created it calls Release and destroys it.
GenericEncoder::~GenericEncoder() { VENC_LOG(LS_INFO, kEncoderClass, "api") << "dtor"; }

int32_t GenericEncoder::InitEncode(const VideoEncoderSettings& settings, int32_t mode) {
  VENC_LOG(LS_INFO, kEncoderClass, "api") << "start to init encode";
  if (!encoder_) return kEncoderError;
  const int32_t result = encoder_->InitEncode(settings, mode);
  if (result != 0) VENC_LOG(LS_WARNING, kEncoderClass, "info") << "encoder init error=" << result;
  return result;
}

int32_t GenericEncoder::Release() {
  VENC_LOG(LS_INFO, kEncoderClass, "api") << "release";
  return encoder_ ? encoder_->Release() : kEncoderError;
}

int32_t GenericEncoder::Encode(std::shared_ptr<VideoFrame> frame, int32_t frame_type) {
  return encoder_ ? encoder_->Encode(std::move(frame), frame_type) : kEncoderError;
}

int32_t GenericEncoder::SetRates(uint32_t bitrate_bps, uint32_t framerate) {
  return encoder_ ? encoder_->SetRates(bitrate_bps, framerate) : kEncoderError;
}

int32_t GenericEncoder::SetOption(std::shared_ptr<VideoEncoderOptionBase> option) {
  return encoder_ ? encoder_->SetOption(std::move(option)) : kEncoderError;
}

int32_t GenericEncoder::GetOption(std::shared_ptr<VideoEncoderOptionBase> option) {
  return encoder_ ? encoder_->GetOption(std::move(option)) : kEncoderError;
}

}  // namespace avbase

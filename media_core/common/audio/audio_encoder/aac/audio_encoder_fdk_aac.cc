/*
 * Turns 16-bit interleaved PCM into AAC frames and hands them to the registered handler. A
 * non-null encoder_ marks a successful Init, and Encode and Flush refuse to work without it.
 * Encode offers the configuration first, then passes PCM to EncodeSamples, either directly or
 * through gather_; EncodeSamples feeds the library and gives its output to EmitFrame for timing
 * and delivery. Flush pushes out the gathered remainder and drains the library, so it has to come
 * before Release, which drops whatever is still held. Position and sample counters carry over
 * between calls until the next successful Init.
 */
#include "media_core/common/audio/audio_encoder/aac/audio_encoder_fdk_aac.h"

#include <fdk-aac/aacenc_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "media_core/common/log/sdk_log.h"

namespace avbase {

namespace {
constexpr char kTag[] = "fdkaac";
}

// The output buffer is allocated once here and reused by each library call in EncodeSamples and
// Flush.
AudioEncoderFdkAAC::AudioEncoderFdkAAC() : output_(kOutputBytes) {}

AudioEncoderFdkAAC::~AudioEncoderFdkAAC() { Release(); }

// Can be called again to reconfigure, since the previous encoder is closed first. The handler
// check comes before that, so a call refused for a missing handler leaves a running encoder as it
// was.
int32_t AudioEncoderFdkAAC::Init(const avcore::AudioEncoderInitReq& req) {
  if (!handler_) {
    SDK_LOGE(kTag, "encoder widthout work");
    return kAudioEncoderNoHandler;
  }
  Release();
  if (aacEncOpen(&encoder_, 0, static_cast<UINT>(req.channels)) != AACENC_OK) {
    encoder_ = nullptr;
    SDK_LOGE(kTag, "fdk enc_init initial failed, maybe configuration is not proper!");
    return kAudioEncoderInitFailed;
  }
  // Each failed setting goes through here, so encoder_ is null again after a failed Init and a
  // later Encode returns kAudioEncoderNotReady instead of using a half-configured encoder.
  auto fail = [this](const char* text) {
    SDK_LOGE(kTag, "%s", text);
    Release();
    return 1;
  };
  if (aacEncoder_SetParam(encoder_, AACENC_BITRATE, static_cast<UINT>(req.bitrate)) != AACENC_OK)
    return fail("Unable to set the AACENC_BITRATE mode");
  if (aacEncoder_SetParam(encoder_, AACENC_SAMPLERATE, static_cast<UINT>(req.sample_rate)) !=
      AACENC_OK)
    return fail("Unable to set the AACENC_SAMPLERATE mode");
  if (aacEncoder_SetParam(encoder_, AACENC_AOT, static_cast<UINT>(req.profile)) != AACENC_OK)
    return fail("Unable to set the AACENC_AOT mode");
  // SBR is optional for this profile: when the library refuses it, the failure is printed and
  // setup goes on without it.
  if (req.profile == 39 && req.eld_sbr) {
    if (aacEncoder_SetParam(encoder_, AACENC_SBR_MODE, 1) != AACENC_OK) {
      fprintf(stderr, "Unable to set SBR mode for ELD\n");
    }
  }
  // An unknown bitstream type is logged but does not fail Init; the output is then raw AAC.
  UINT transmux = TT_MP4_RAW;
  switch (req.bitstream_type) {
    case 0:
      transmux = TT_MP4_RAW;
      break;
    case 1:
      transmux = TT_MP4_ADTS;
      break;
    case 2:
      transmux = TT_MP4_LATM_MCP1;
      break;
    default:
      SDK_LOGE(kTag, "unknown AacBitStreamType %d", req.bitstream_type);
      break;
  }
  if (aacEncoder_SetParam(encoder_, AACENC_TRANSMUX, transmux) != AACENC_OK)
    return fail("Unable to set the AACENC_TRANSMUX mode");
  if (aacEncoder_SetParam(encoder_, AACENC_SIGNALING_MODE, 2) != AACENC_OK)
    return fail("Unable to set the AACENC_SIGNALING_MODE mode");
  if (req.channels < 1 || req.channels > 6) {
    SDK_LOGE(kTag, "not support channel %d", req.channels);
  }
  if (aacEncoder_SetParam(encoder_, AACENC_CHANNELMODE, static_cast<UINT>(req.channels)) !=
      AACENC_OK)
    return fail("Unable to set the AACENC_CHANNELMODE mode");
  aacEncoder_SetParam(encoder_, AACENC_CHANNELORDER, 1);
  if (aacEncoder_SetParam(encoder_, AACENC_AFTERBURNER, 1) != AACENC_OK)
    return fail("Unable to set the afterburner mode");
  AACENC_InfoStruct info;
  memset(&info, 0, sizeof(info));
  // A call with only null descriptors makes the library apply the parameters set above. The values
  // from aacEncInfo, frame length included, describe this configuration only after that call, so
  // the order matters.
  if (aacEncEncode(encoder_, nullptr, nullptr, nullptr, nullptr) != AACENC_OK ||
      aacEncInfo(encoder_, &info) != AACENC_OK) {
    SDK_LOGE(kTag, "fdk enc_init initial failed, maybe configuration is not proper!");
    Release();
    return kAudioEncoderInitFailed;
  }
  max_out_bytes_ = static_cast<int>(info.maxOutBufBytes);
  input_channels_ = static_cast<int>(info.inputChannels);
  frame_length_ = static_cast<int>(info.frameLength);
  encoder_delay_ = static_cast<int>(info.nDelay);
  // The configuration bytes are copied because info is a local that ends with this method, while
  // SendConfigIfNeeded needs them at the first Encode.
  asc_.assign(info.confBuf, info.confBuf + info.confSize);
  // From here on the state of an earlier stream is cleared, so the new one sends its own
  // configuration and takes its time base from its own first input. The gather_ memory stays
  // allocated; gathered_ alone says how much of it is valid.
  config_sent_ = false;
  frame_position_ = 0;
  req_ = req;
  samples_encoded_ = 0;
  first_timestamp_ = kNoTimestamp;
  gathered_ = 0;
  chunk_log_.clear();
  SDK_LOGI(kTag, "fdkaac init channels %d, bitrate %d , sample rate %d ", req.channels, req.bitrate,
           req.sample_rate);
  return 0;
}

// Closes without draining. Calling it twice is harmless because encoder_ is null after the first
// call.
int32_t AudioEncoderFdkAAC::Release() {
  if (encoder_) aacEncClose(&encoder_);
  encoder_ = nullptr;
  return 0;
}

// The sent flag is set only once the handler has returned 0. Until then each Encode offers the
// configuration again, so no AAC frame can overtake it.
int32_t AudioEncoderFdkAAC::SendConfigIfNeeded() {
  if (config_sent_) return 0;
  auto frame = std::make_shared<EncodedAudioFrame>(asc_.data(), static_cast<int32_t>(asc_.size()));
  frame->timestamp = 0;
  frame->duration = 0;
  frame->frame_type = 2;
  frame->sample_rate = req_.sample_rate;
  frame->channels = req_.channels;
  if (!handler_ || handler_->OnEncodedFrame(frame) != 0) return kAudioEncoderNotReady;
  config_sent_ = true;
  return 0;
}

// The configuration is offered before the input is looked at. If it is refused, this input is
// neither gathered nor used for the time base, and the caller has to pass it again to have it
// encoded. An empty frame is no error and returns 0.
int32_t AudioEncoderFdkAAC::Encode(const std::shared_ptr<AudioFrame>& frame) {
  if (!encoder_) {
    SDK_LOGE(kTag, "without prepare encoder");
    return kAudioEncoderNotReady;
  }
  if (const int32_t r = SendConfigIfNeeded(); r != 0) return r;
  if (!frame || !frame->Data() || frame->samples_per_channel <= 0) {
    SDK_LOGW(kTag, "fdk-aac encode frame is empty");
    return 0;
  }
  // Only the first accepted input sets the time base; timestamps of later inputs are not read, so
  // a gap between them does not show in the output.
  if (first_timestamp_ == kNoTimestamp) {
    first_timestamp_ = frame->timestamp_us;
    // Moves the start back by the encoder's delay. A delay of 2048 samples at 48000 Hz, for
    // example, would subtract 42666 us.
    if (req_.delay_compensation) {
      first_timestamp_ -= static_cast<int64_t>(encoder_delay_) * 1000000 / req_.sample_rate;
    }
  }
  const auto* samples = reinterpret_cast<const int16_t*>(frame->Data());
  const int channels = std::max(1, req_.channels);
  // Never read past the frame's own bytes, whatever its header claims.
  const int per_channel =
      std::min(frame->samples_per_channel, frame->size / static_cast<int>(2 * channels));
  if (!req_.whole_frame_input) return EncodeSamples(samples, per_channel);

  const size_t n = static_cast<size_t>(per_channel * channels);
  // Samples left from earlier calls are always less than one AAC frame, so one frame plus this
  // input is enough room. For 480 mono samples and a frame length of 1024 that is 1504, which the
  // lower bound raises to 4096 to avoid repeated growth. Resizing keeps what was gathered.
  if (gather_.size() < gathered_ + n) {
    const size_t frame_samples = static_cast<size_t>(frame_length_ * channels);
    size_t capacity = frame_samples + n;
    capacity = std::max(capacity, std::max<size_t>(8192 / 2, 2 * n));
    gather_.resize(std::max(capacity, gathered_ + n));
  }
  memcpy(&gather_[gathered_], samples, n * sizeof(int16_t));
  gathered_ += n;
  const int gathered_per_channel = static_cast<int>(gathered_ / static_cast<size_t>(channels));
  if (gathered_per_channel < frame_length_) {
    SDK_LOGD(kTag, "fdk-aac encode buffer sample.count=%d, fdkinfo.frame.len=%d",
             gathered_per_channel, frame_length_);
    return 0;
  }
  // Everything gathered is passed on, including the part beyond one AAC frame; EncodeSamples does
  // the cutting. The count is reset even on failure, so a failed batch is not encoded again.
  const int32_t r = EncodeSamples(gather_.data(), gathered_per_channel);
  gathered_ = 0;
  return r;
}

int32_t AudioEncoderFdkAAC::EmitFrame(const uint8_t* data, int size) {
  auto out = std::make_shared<EncodedAudioFrame>(data, size);
  // The timestamp comes from the total sample count, not from adding up rounded durations, so no
  // error builds up. With 1024-sample frames at 48000 Hz the fourth frame starts at 64000 us,
  // whereas three durations of 21333 would give 63999.
  out->timestamp = first_timestamp_ + samples_encoded_ * 1000000 / req_.sample_rate;
  out->duration = static_cast<int64_t>(frame_length_) * 1000000 / req_.sample_rate;
  out->frame_type = 1;
  out->sample_rate = req_.sample_rate;
  out->channels = req_.channels;
  out->samples_per_channel = frame_length_;
  // Advances before the handler answers, so a refused frame still takes up its time slot.
  samples_encoded_ += frame_length_;
  return handler_ ? handler_->OnEncodedFrame(out) : -1;
}

// Feeds the library in pieces that end at AAC frame boundaries. frame_position_ remembers across
// calls how far the current frame is filled: with a length of 1024, an input of 1440 is cut into
// 1024 and 416, and the next 1440 into 608 and 832.
int32_t AudioEncoderFdkAAC::EncodeSamples(const int16_t* samples, int samples_per_channel) {
  const int channels = std::max(1, req_.channels);
  int remaining = samples_per_channel;
  int loops = 0;
  const int16_t* in = samples;
  while (remaining > 0) {
    // At least 1, because frame_position_ is kept below frame_length_ by the modulo further down.
    const int k = std::min(remaining, frame_length_ - frame_position_);
    chunk_log_.push_back(k);
    AACENC_BufDesc in_desc, out_desc;
    AACENC_InArgs in_args;
    AACENC_OutArgs out_args;
    memset(&in_desc, 0, sizeof(in_desc));
    memset(&out_desc, 0, sizeof(out_desc));
    memset(&in_args, 0, sizeof(in_args));
    memset(&out_args, 0, sizeof(out_args));
    void* in_ptr = const_cast<int16_t*>(in);
    INT in_id = IN_AUDIO_DATA, in_size = k * channels * 2, in_el = 2;
    in_desc.numBufs = 1;
    in_desc.bufs = &in_ptr;
    in_desc.bufferIdentifiers = &in_id;
    in_desc.bufSizes = &in_size;
    in_desc.bufElSizes = &in_el;
    void* out_ptr = output_.data();
    INT out_id = OUT_BITSTREAM_DATA, out_size = static_cast<INT>(output_.size()), out_el = 1;
    out_desc.numBufs = 1;
    out_desc.bufs = &out_ptr;
    out_desc.bufferIdentifiers = &out_id;
    out_desc.bufSizes = &out_size;
    out_desc.bufElSizes = &out_el;
    in_args.numInSamples = k * channels;
    const AACENC_ERROR err = aacEncEncode(encoder_, &in_desc, &out_desc, &in_args, &out_args);
    if (err != AACENC_OK) {
      SDK_LOGE(kTag, "fdk-aac encode failure result=%d, in.size=%d, in.samples=%d",
               static_cast<int>(err), in_size, k * channels);
      return kAudioEncoderEncodeFailed;
    }
    // The library counts samples over all channels, while the loop counts per channel. If it
    // reports nothing consumed, the whole piece is taken as used, so remaining shrinks on each
    // pass and the loop ends.
    const int consumed = out_args.numInSamples / channels;
    const int used = consumed > 0 ? consumed : k;
    frame_position_ = (frame_position_ + used) % frame_length_;
    if (out_args.numOutBytes > 0) {
      EmitFrame(output_.data(), out_args.numOutBytes);
    } else {
      SDK_LOGV(kTag,
               "fdk-aac encode without audio packet out, input.sample=%d, in.ecnode.samples=%d, "
               "req.samples=%d, pkg.frame.len=%d, cur.req.samples=%d, left.samples=%d, loops=%d",
               samples_per_channel, used, k, frame_length_, k, remaining - used, loops);
    }
    in += used * channels;
    remaining -= used;
    ++loops;
  }
  SDK_LOGV(kTag, "[statics] fdk-aac encode audio input.sample=%d, left.samples=%d, loop.time=%d",
           samples_per_channel, remaining, loops);
  return 0;
}

// The encoder stays open afterwards; closing it is left to Release.
int32_t AudioEncoderFdkAAC::Flush() {
  if (!encoder_) {
    SDK_LOGE(kTag, "AAC Encoder Flush Failed, Encoder Not Exists!");
    return kAudioEncoderNotReady;
  }
  const int channels = std::max(1, req_.channels);
  // The remainder is shorter than one AAC frame, and has to go in before the end of input is
  // signalled below.
  if (gathered_ > 0) {
    const int32_t r = EncodeSamples(gather_.data(), static_cast<int>(gathered_ / channels));
    gathered_ = 0;
    if (r != 0) return r;
  }
  // Normally left through AACENC_ENCODE_EOF. The limit of 64 calls keeps a library that never
  // reports it from blocking the caller.
  for (int guard = 0; guard < 64; ++guard) {
    AACENC_BufDesc in_desc, out_desc;
    AACENC_InArgs in_args;
    AACENC_OutArgs out_args;
    memset(&in_desc, 0, sizeof(in_desc));
    memset(&out_desc, 0, sizeof(out_desc));
    memset(&in_args, 0, sizeof(in_args));
    memset(&out_args, 0, sizeof(out_args));
    void* out_ptr = output_.data();
    INT out_id = OUT_BITSTREAM_DATA, out_size = static_cast<INT>(output_.size()), out_el = 1;
    out_desc.numBufs = 1;
    out_desc.bufs = &out_ptr;
    out_desc.bufferIdentifiers = &out_id;
    out_desc.bufSizes = &out_size;
    out_desc.bufElSizes = &out_el;
    // A sample count of -1 tells the library that no more input follows, so it hands out the audio
    // it still holds.
    in_args.numInSamples = -1;
    const AACENC_ERROR err = aacEncEncode(encoder_, &in_desc, &out_desc, &in_args, &out_args);
    if (err == AACENC_ENCODE_EOF) return 0;
    if (err != AACENC_OK) {
      SDK_LOGE(kTag, "soft AAC Encoder Failed!");
      return kAudioEncoderEncodeFailed;
    }
    if (out_args.numOutBytes > 0) EmitFrame(output_.data(), out_args.numOutBytes);
  }
  return 0;
}

}  // namespace avbase

/*
 * Builds the 7-byte header in front of each AAC payload, mapping the encoder's object type, rate
 * and channel count onto the few bits ADTS has.
 */
#include "media_core/common/audio/audio_encoder/aac/adts.h"

namespace avbase {

int AdtsSamplingIndex(int sample_rate) {
  static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                               22050, 16000, 12000, 11025, 8000,  7350};
  for (int i = 0; i < 13; ++i) {
    if (kRates[i] == sample_rate) return i;
  }
  return 15;
}

bool WriteAdtsHeader(uint8_t* out, size_t payload_size, int object_type, int sample_rate,
                     int channels) {
  const size_t length = payload_size + kAdtsHeaderSize;
  if (length > kAdtsMaxFrameSize) return false;
  // The field stores the object type minus one, so AAC-LC (2) becomes 1.
  int profile = object_type - 1;
  int rate = sample_rate;
  int channel_config = (channels >= 1 && channels <= 6) ? channels : 7;
  if (object_type == 5 || object_type == 29) {
    profile = 1;
    rate = sample_rate / 2;
    if (object_type == 29) channel_config = 1;  // parametric stereo rides on a mono core
  } else if (object_type < 1 || object_type > 4) {
    profile = 1;
  }
  const int s = AdtsSamplingIndex(rate);
  // The 13 length bits are spread over three bytes as 2, 8 and 3 bits: for 107 the pieces are 0,
  // 13 and 3, which makes out[5] 0x7F.
  const unsigned l = static_cast<unsigned>(length);
  out[0] = 0xFF;
  out[1] = 0xF9;
  out[2] = static_cast<uint8_t>((profile << 6) | (s << 2) | (channel_config >> 2));
  out[3] = static_cast<uint8_t>(((channel_config & 3) << 6) | (l >> 11));
  out[4] = static_cast<uint8_t>((l >> 3) & 0xFF);
  out[5] = static_cast<uint8_t>(((l & 7) << 5) | 0x1F);
  out[6] = 0xFC;
  return true;
}

}  // namespace avbase

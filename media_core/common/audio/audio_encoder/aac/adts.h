// The 7-byte ADTS header (no CRC) that frames one raw AAC payload. Reentrant.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_ENCODER_AAC_ADTS_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_ENCODER_AAC_ADTS_H_

#include <cstddef>
#include <cstdint>

namespace avbase {

constexpr size_t kAdtsHeaderSize = 7;
// The frame-length field has 13 bits: header and payload together stay below this.
constexpr size_t kAdtsMaxFrameSize = 8191;

// Position of the rate in the MPEG-4 sampling-frequency table; 15 when it is not listed.
int AdtsSamplingIndex(int sample_rate);

// Writes the header for a payload of payload_size bytes. ADTS has a 2-bit profile field that
// can only name the AAC core (object types 1 to 4): HE-AAC (5) and HE-AACv2 (29) are carried
// as their AAC-LC core at half the rate with the SBR/PS extension signalled implicitly, so the
// header describes that core. False (nothing written) when the frame would not fit the header's
// length field.
bool WriteAdtsHeader(uint8_t* out, size_t payload_size, int object_type, int sample_rate,
                     int channels);

}  // namespace avbase

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_ENCODER_AAC_ADTS_H_

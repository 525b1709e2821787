// Small byte helpers of the RTP side: 32-bit word alignment, a tagged view of a byte range, the
// 24-bit big-endian read, the quick RTCP look of a datagram and the case-insensitive name test
// of payload names.
//
// Thread-safe (no state).
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RTP_UTILITY_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RTP_UTILITY_H_

#include <cstddef>
#include <cstdint>

namespace mrtc_qos {
namespace RtpUtility {

// A byte range [data, end) with the caller's tag.
struct ByteView {
  const uint8_t* data = nullptr;
  const uint8_t* end = nullptr;
  int tag = 0;
  size_t size() const { return data == nullptr ? 0 : static_cast<size_t>(end - data); }
};

// `size` raised to the next multiple of 4.
size_t Word32Align(size_t size);

// The 24-bit big-endian value at `data` (3 bytes must be readable).
uint32_t BufferToUWord24(const uint8_t* data);

// At least 4 bytes, version 2 (first byte 0x80 to 0xBF) and an RTCP packet type: 192 (FIR), 195
// (NACK) or 200 to 207.
bool LooksLikeRtcp(const uint8_t* data, size_t length);

// True when the first `length` characters match ignoring ASCII case; both texts may end earlier
// (at their terminating zero) only together.
bool StringCompare(const char* str1, const char* str2, uint32_t length);

}  // namespace RtpUtility
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RTP_UTILITY_H_

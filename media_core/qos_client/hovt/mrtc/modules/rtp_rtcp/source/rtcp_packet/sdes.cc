/*
 * Turns CNAME chunks into an SDES packet and back. AddCName and Parse both fill chunks_ and keep
 * block_length_ equal to the header plus ChunkSize of each kept chunk, which is what BlockLength
 * reports and Create has to write exactly. ChunkSize and Create compute the padding separately by
 * the same rule, so the two must change together.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/sdes.h"

#include <cstring>
#include <utility>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"

namespace mrtc_qos {
namespace rtcp {
namespace {

constexpr uint8_t kTerminatorTag = 0;
constexpr uint8_t kCnameTag = 1;

// SSRC, item type, item length, the text, then 1 to 4 zero bytes (the terminating item type and
// the padding to the next 32-bit boundary).
size_t ChunkSize(const Sdes::Chunk& chunk) {
  const size_t chunk_payload_size = 4 + 1 + 1 + chunk.cname.size();
  // Never 0, because a text that ends on a boundary still needs its terminator: a 2-byte CNAME
  // gives 8 + 4 = 12 bytes, a 5-byte one 11 + 1 = 12.
  const size_t padding_size = 4 - (chunk_payload_size % 4);
  return chunk_payload_size + padding_size;
}

}  // namespace

bool Sdes::AddCName(uint32_t ssrc, std::string cname) {
  // The header has 5 bits for the chunk count, hence the limit of 31.
  if (chunks_.size() >= kMaxNumberOfChunks) {
    HOVT_LOG(LS_WARNING) << "Max SDES chunks reached.";
    return false;
  }
  if (cname.size() > kMaxCnameLength) {
    HOVT_LOG(LS_WARNING) << "CNAME of " << cname.size() << " bytes is too long for SDES.";
    return false;
  }
  Chunk chunk{ssrc, std::move(cname)};
  // Sized before the move below, which may empty chunk.cname.
  block_length_ += ChunkSize(chunk);
  chunks_.push_back(std::move(chunk));
  return true;
}

bool Sdes::Parse(const CommonHeader& packet) {
  const uint8_t number_of_chunks = packet.count();
  // Filled on the side and stored only after the last chunk, so an early return leaves chunks_ and
  // block_length_ matching each other.
  std::vector<Chunk> chunks;
  size_t block_length = CommonHeader::kHeaderSizeBytes;

  if (packet.payload_size_bytes() % 4 != 0) {
    HOVT_LOG(LS_WARNING) << "Invalid payload size " << packet.payload_size_bytes()
                         << " bytes for a valid Sdes packet. Size should be multiple of 4 bytes";
  }
  const uint8_t* const payload_end = packet.payload() + packet.payload_size_bytes();
  const uint8_t* looking_at = packet.payload();
  for (size_t i = 0; i < number_of_chunks; ++i) {
    const size_t n = i + 1;
    // The smallest chunk is an SSRC and one more word for the terminator and its padding.
    if (payload_end - looking_at < 8) {
      HOVT_LOG(LS_WARNING) << "Not enough space left for chunk #" << n;
      return false;
    }
    Chunk chunk;
    chunk.ssrc = ReadU32(looking_at);
    looking_at += 4;
    bool cname_found = false;
    uint8_t item_type;
    while ((item_type = *(looking_at++)) != kTerminatorTag) {
      if (looking_at >= payload_end) {
        HOVT_LOG(LS_WARNING) << "Unexpected end of packet while reading chunk #" << n
                             << ". Expected to find size of the text.";
        return false;
      }
      const uint8_t item_length = *(looking_at++);
      const size_t kTerminatorSize = 1;
      // One byte is held back for the terminator, so the loop's next read of an item type stays
      // inside the payload.
      if (looking_at + item_length + kTerminatorSize > payload_end) {
        HOVT_LOG(LS_WARNING) << "Unexpected end of packet while reading chunk #" << n
                             << ". Expected to find text of size " << static_cast<int>(item_length);
        return false;
      }
      // Items of other types are stepped over by their length; their text is not kept.
      if (item_type == kCnameTag) {
        if (cname_found) {
          HOVT_LOG(LS_WARNING) << "Found extra CNAME for same ssrc in chunk #" << n;
          return false;
        }
        cname_found = true;
        chunk.cname.assign(reinterpret_cast<const char*>(looking_at), item_length);
      }
      looking_at += item_length;
    }
    // A chunk without a CNAME is dropped without failing the packet, so chunks_ can hold fewer
    // entries than the header counted.
    if (cname_found) {
      block_length += ChunkSize(chunk);
      chunks.push_back(std::move(chunk));
    } else {
      HOVT_LOG(LS_WARNING) << "CNAME not found for ssrc " << chunk.ssrc;
    }
    // The terminator was read; the next chunk starts at the next 32-bit boundary.
    const size_t offset = looking_at - packet.payload();
    // An SSRC, a 2-byte CNAME item and the terminator end at offset 9, which rounds up to 12; an
    // offset of 12 stays 12.
    const size_t aligned = (offset + 3) & ~static_cast<size_t>(3);
    if (aligned > packet.payload_size_bytes()) {
      looking_at = payload_end;
    } else {
      looking_at = packet.payload() + aligned;
    }
  }
  chunks_ = std::move(chunks);
  block_length_ = block_length;
  return true;
}

bool Sdes::Create(uint8_t* packet, size_t* index, size_t max_length,
                  PacketReadyCallback* callback) const {
  if (!MakeRoom(packet, index, max_length, callback)) return false;
  CreateHeader(chunks_.size(), kPacketType, HeaderLength(), packet, index);
  for (const Chunk& chunk : chunks_) {
    WriteU32(&packet[*index + 0], chunk.ssrc);
    packet[*index + 4] = kCnameTag;
    // The cast loses nothing: AddCName refuses more than 255 bytes and Parse takes its length from
    // a single byte.
    packet[*index + 5] = static_cast<uint8_t>(chunk.cname.size());
    memcpy(&packet[*index + 6], chunk.cname.data(), chunk.cname.size());
    *index += 6 + chunk.cname.size();
    const size_t padding_size = 4 - ((6 + chunk.cname.size()) % 4);
    // The first of these zeros is the terminator that Parse looks for.
    memset(packet + *index, 0, padding_size);
    *index += padding_size;
  }
  return true;
}

}  // namespace rtcp
}  // namespace mrtc_qos

/*
 * Converts mini SDP structures to and from nested tag-length-value bytes and renders them as one
 * line of text. At the outer level, element 1 holds the header, 2 an audio record and 3 a video
 * record; the Write and Read helpers handle what lies inside. The tags are bare numbers repeated
 * in writer and reader, and each level has its own numbering, so a change on one side needs the
 * same change on the other. MiniSdpToString checks field lengths itself, since the readers here do
 * not.
 */
#include "media_core/QelNetSDK/netsdk/signaling/pavl/mini_sdp.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"

namespace oxunet {
namespace pavl {

namespace {

// The caller makes sure that four bytes exist from `at` on; nothing is checked here. The bytes 00
// 00 BB 80 give 48000.
uint32_t Be32(const ByteBuffer& b, size_t at) {
  return (static_cast<uint32_t>(b[at]) << 24) | (static_cast<uint32_t>(b[at + 1]) << 16) |
         (static_cast<uint32_t>(b[at + 2]) << 8) | b[at + 3];
}

// Audio and video number these parts differently, so the caller supplies the tags: RTX is 9 in
// audio and 7 in video.
void WriteTransportParts(TLVWriter* w, const ByteBuffer& trans, const ByteBuffer& fec_algorithms,
                         const ByteBuffer& fec_trans, const ByteBuffer& rtx, const ByteBuffer& red,
                         uint8_t fec_alg_tag, uint8_t fec_trans_tag, uint8_t rtx_tag,
                         uint8_t red_tag) {
  const TransConfig config(trans);
  // The callers write the transport configuration itself in any case; only the parts that hang on
  // its switches are left out when it is invalid.
  if (!config.valid()) return;
  if (config.fec() != 0) {
    w->WriteBytes(fec_alg_tag, fec_algorithms);
    w->WriteBytes(fec_trans_tag, fec_trans);
  }
  if (config.rtx() != 0) w->WriteBytes(rtx_tag, rtx);
  if (config.red() != 0) w->WriteBytes(red_tag, red);
}

ByteBuffer WriteAudio(const MiniSdpAudio& a) {
  TLVWriter w;
  w.WriteBool(14, a.active != 0);
  w.WriteU8(1, a.payload_type);
  w.WriteBytes(2, a.msid);
  w.WriteU32(3, a.ssrc);
  w.WriteBytes(4, a.codec_config);
  // Byte 0 is the codec, bytes 1 to 4 the sample rate and byte 5 the channel count, hence the
  // minimum of 6. Only Opus (2) and AAC (1) get a configuration element of their own.
  if (a.codec_config.size() >= 6) {
    if (a.codec_config[0] == 2) w.WriteBytes(6, a.opus_config);
    if (a.codec_config[0] == 1) w.WriteBytes(5, a.aac_config);
  }
  w.WriteBytes(7, a.trans_config);
  WriteTransportParts(&w, a.trans_config, a.fec_algorithms, a.fec_trans, a.rtx, a.red, 8, 10, 9,
                      11);
  return w.data();
}

ByteBuffer WriteVideo(const MiniSdpVideo& v) {
  TLVWriter w;
  w.WriteBool(18, v.active != 0);
  w.WriteU8(1, v.payload_type);
  w.WriteBytes(2, v.msid);
  w.WriteU32(3, v.ssrc);
  w.WriteU8(4, v.codec);
  w.WriteBytes(5, v.trans_config);
  WriteTransportParts(&w, v.trans_config, v.fec_algorithms, v.fec_trans, v.rtx, v.red, 6, 11, 7,
                      12);
  // H264 (1) carries SPS and PPS, H265 (2) a VPS as well. Codec 3, H264_SCC, is written without
  // parameter sets even if the record holds some.
  if (v.codec == 1 || v.codec == 2) {
    w.WriteBytes(8, v.sps);
    w.WriteBytes(9, v.pps);
    if (v.codec == 2) w.WriteBytes(10, v.vps);
  }
  for (const ByteBuffer& msid : v.correlative_msids) w.WriteBytes(13, msid);
  // Short values are left out: a msid_info of 6 bytes is not written, one of 7 is.
  if (v.msid_info.size() > 6) w.WriteBytes(14, v.msid_info);
  if (v.further.size() > 4) w.WriteBytes(16, v.further);
  w.WriteU8(15, v.ltr);
  return w.data();
}

void ReadAudio(const ByteBuffer& elements, MiniSdpAudio* a) {
  const TLVReader r(elements);
  // Without this mark WriteMiniSdp would skip the record. The getters' results are ignored, so a
  // missing element does not make the record fail.
  a->present = 1;
  r.GetU8(14, &a->active);
  r.GetU8(1, &a->payload_type);
  r.GetBytes(2, &a->msid);
  r.GetU32(3, &a->ssrc);
  r.GetBytes(4, &a->codec_config);
  r.GetBytes(5, &a->aac_config);
  r.GetBytes(6, &a->opus_config);
  r.GetBytes(7, &a->trans_config);
  r.GetBytes(8, &a->fec_algorithms);
  r.GetBytes(10, &a->fec_trans);
  r.GetBytes(9, &a->rtx);
  r.GetBytes(11, &a->red);
}

void ReadVideo(const ByteBuffer& elements, MiniSdpVideo* v) {
  const TLVReader r(elements);
  v->present = 1;
  r.GetU8(18, &v->active);
  r.GetU8(1, &v->payload_type);
  r.GetBytes(2, &v->msid);
  r.GetU32(3, &v->ssrc);
  // Many tags mean something else than in ReadAudio: 14 is msid_info here and the active flag
  // there.
  r.GetU8(4, &v->codec);
  r.GetBytes(5, &v->trans_config);
  r.GetBytes(6, &v->fec_algorithms);
  r.GetBytes(11, &v->fec_trans);
  r.GetBytes(7, &v->rtx);
  r.GetBytes(12, &v->red);
  r.GetBytes(8, &v->sps);
  r.GetBytes(9, &v->pps);
  r.GetBytes(10, &v->vps);
  v->correlative_msids = r.GetAll(13);
  r.GetBytes(14, &v->msid_info);
  r.GetBytes(16, &v->further);
  r.GetU8(15, &v->ltr);
}

std::string Text(const ByteBuffer& b) { return std::string(b.begin(), b.end()); }

void AppendTrans(std::ostringstream& out, const ByteBuffer& trans, bool video) {
  const TransConfig c(trans);
  out << ", TransConfig: { direction:" << c.direction() << ", nack:" << c.nack()
      << " rtx:" << c.rtx() << " fec:" << c.fec() << " red:" << c.red() << (video ? "}" : " }");
}

void AppendFecRtxRed(std::ostringstream& out, const ByteBuffer& trans, const ByteBuffer& algs,
                     const ByteBuffer& fec, const ByteBuffer& rtx, const ByteBuffer& red,
                     bool video) {
  const TransConfig c(trans);
  // The layout is payload type, associated type and a big-endian SSRC: 61 60 00 00 02 9A (hex)
  // prints pt:97 apt:96 ssrc:666. Shorter data prints nothing.
  if (c.rtx() != 0 && rtx.size() >= 6) {
    out << ", RTX: { pt:" << static_cast<int>(rtx[0]) << " apt:" << static_cast<int>(rtx[1])
        << " ssrc:" << Be32(rtx, 2) << " }";
  }
  if (c.fec() != 0) {
    out << ". FEC: { Alg: ";
    for (uint8_t alg : algs) {
      if (alg == 1) out << "xor, ";
      if (alg == 2) out << "rs, ";
      if (alg == 3) out << "oxu, ";
    }
    // Type, payload type and two 4-byte SSRCs make up the 10 bytes.
    if (fec.size() >= 10) {
      out << "Trans: type:" << static_cast<int>(fec[0]) << ", pt:" << static_cast<int>(fec[1])
          << ", prime_ssrc:" << Be32(fec, 2) << ", fec_ssrc:" << Be32(fec, 6) << " }";
    } else {
      // Shorter data prints these fixed values, so seeing them in the text does not prove that the
      // record contained them. RED below does the same.
      out << "Trans: type:2, pt:" << (video ? 96 : 98) << ", prime_ssrc:" << (video ? 666 : 333)
          << ", fec_ssrc:" << (video ? 667 : 334) << " }";
    }
  }
  if (c.red() != 0) {
    if (red.size() >= 2) {
      out << ", RED: { type:" << static_cast<int>(red[0]) << " pt:" << static_cast<int>(red[1])
          << " }";
    } else {
      out << ", RED: { type:1 pt:" << (video ? 98 : 96) << " }";
    }
  }
}

}  // namespace

ByteBuffer WriteMiniSdpHeader(const MiniSdpHeader& h) {
  TLVWriter w;
  w.WriteU8(1, h.sdp_version);
  // Extensions are stored as byte pairs, so fewer than 2 bytes hold none.
  if (h.rtp_ext.size() > 1) w.WriteBytes(2, h.rtp_ext);
  TLVWriter sub;
  sub.WriteBytes(1, h.sub.field1);
  sub.WriteU8(2, h.sub.field2);
  sub.WriteBytes(3, h.sub.field3);
  sub.WriteBytes(4, h.sub.field4);
  sub.WriteBytes(5, h.sub.field5);
  sub.WriteBytes(6, h.sub.field6);
  // The nested fields have their own tags 1 to 6, which would collide with the outer ones if they
  // were not wrapped in one element.
  w.WriteBytes(3, sub.data());
  w.WriteBytes(4, h.field4);
  if (h.field5.size() > 4) w.WriteBytes(5, h.field5);
  w.WriteU8(6, h.field6);
  return w.data();
}

void ReadMiniSdpHeader(const ByteBuffer& elements, MiniSdpHeader* h) {
  const TLVReader r(elements);
  h->present = 1;
  r.GetU8(1, &h->sdp_version);
  r.GetBytes(2, &h->rtp_ext);
  ByteBuffer sub;
  if (r.GetBytes(3, &sub)) {
    const TLVReader s(sub);
    s.GetBytes(1, &h->sub.field1);
    s.GetU8(2, &h->sub.field2);
    s.GetBytes(3, &h->sub.field3);
    s.GetBytes(4, &h->sub.field4);
    s.GetBytes(5, &h->sub.field5);
    s.GetBytes(6, &h->sub.field6);
  }
  r.GetBytes(4, &h->field4);
  r.GetBytes(5, &h->field5);
  r.GetU8(6, &h->field6);
}

ByteBuffer WriteMiniSdp(const MiniSdp& sdp) {
  TLVWriter w;
  for (const MiniSdpAudio& a : sdp.audio) {
    // Only records go out here; WriteMiniSdpHeader encodes a header separately.
    if (a.present) w.WriteBytes(2, WriteAudio(a));
  }
  for (const MiniSdpVideo& v : sdp.video) {
    if (v.present) w.WriteBytes(3, WriteVideo(v));
  }
  return w.data();
}

bool ReadMiniSdp(const ByteBuffer& elements, MiniSdp* sdp) {
  const TLVReader r(elements);
  sdp->present = 1;
  sdp->sdp_version = 1;
  ByteBuffer header;
  if (r.GetBytes(1, &header)) ReadMiniSdpHeader(header, &sdp->header);
  const std::vector<ByteBuffer> audio = r.GetAll(2);
  const std::vector<ByteBuffer> video = r.GetAll(3);
  // The limit applies to audio and video separately, and exactly kMaxRecords is still accepted.
  // Checking before the loops means a refusal adds no record, although the header and the marks
  // above are already set.
  if (audio.size() > MiniSdp::kMaxRecords || video.size() > MiniSdp::kMaxRecords) {
    NETSDK_ERROR("mini sdp refused, audio records=%zu video records=%zu, at most %zu each",
                 audio.size(), video.size(), MiniSdp::kMaxRecords);
    return false;
  }
  for (const ByteBuffer& elements_of : audio) {
    // Records are appended, so a structure that already holds some keeps them in front of the new
    // ones.
    sdp->audio.emplace_back();
    ReadAudio(elements_of, &sdp->audio.back());
  }
  for (const ByteBuffer& elements_of : video) {
    sdp->video.emplace_back();
    ReadVideo(elements_of, &sdp->video.back());
  }
  return true;
}

std::string MiniSdpToString(const MiniSdp& sdp) {
  std::ostringstream out;
  out << "mini_sdp:{ sdp_version:" << static_cast<int>(sdp.header.sdp_version)
      << " rtp_ext: { num:" << sdp.header.rtp_ext.size() / 2 << " ";
  // An odd last byte is ignored: 5 bytes print num:2 and two pairs.
  for (size_t i = 0; i + 1 < sdp.header.rtp_ext.size(); i += 2) {
    out << " |" << static_cast<int>(sdp.header.rtp_ext[i]) << ":"
        << static_cast<int>(sdp.header.rtp_ext[i + 1]) << "|";
  }
  out << " }";
  for (size_t i = 0; i < sdp.audio.size(); ++i) {
    const MiniSdpAudio& a = sdp.audio[i];
    const ByteBuffer& cc = a.codec_config;
    // For example, 02 00 00 BB 80 02 is Opus at 48000 Hz with 2 channels. A shorter configuration
    // prints 0 for both, but its first byte still selects the codec below.
    const int rate = cc.size() >= 6 ? static_cast<int>(Be32(cc, 1)) : 0;
    const int channels = cc.size() >= 6 ? cc[5] : 0;
    out << " AUDIO[" << i << "]: { active:" << static_cast<int>(a.active)
        << ", pt:" << static_cast<int>(a.payload_type) << ", ssrc:" << a.ssrc
        << ", msid:" << Text(a.msid) << ", sample_rate:" << rate << ", channle:" << channels;
    const int codec = cc.empty() ? 0 : cc[0];
    if (codec == 1) out << ", codec:aac, aac_config len:" << a.aac_config.size();
    if (codec == 3) out << ", codec:g722, aac_config len:" << a.aac_config.size();
    if (codec == 4) out << ", codec:PCMA, aac_config len:" << a.aac_config.size();
    if (codec == 2) {
      const int opus = a.opus_config.empty() ? 0 : a.opus_config[0];
      // Bits 7-6 hold in-band FEC and bits 5-4 DTX, and only the value 1 counts as on: 0x50 prints
      // 1 for both, 0x80 prints 0 for both.
      out << ", codec:opus, opus_config: use_inband_fec:" << (((opus >> 6) & 3) == 1)
          << " use_dtx:" << (((opus >> 4) & 3) == 1);
    }
    AppendTrans(out, a.trans_config, false);
    AppendFecRtxRed(out, a.trans_config, a.fec_algorithms, a.fec_trans, a.rtx, a.red, false);
    out << " }";
  }
  for (size_t i = 0; i < sdp.video.size(); ++i) {
    const MiniSdpVideo& v = sdp.video[i];
    static const char* const kCodecs[] = {"UNKNOWN", "H264", "H265", "H264_SCC"};
    // A codec above 3 is shown as UNKNOWN instead of indexing past the table.
    out << " VIDEO[" << i << "]: { active:" << static_cast<int>(v.active)
        << ", pt:" << static_cast<int>(v.payload_type) << ", ssrc:" << v.ssrc
        << ", msid:" << Text(v.msid) << ", codec: " << kCodecs[v.codec <= 3 ? v.codec : 0];
    AppendTrans(out, v.trans_config, true);
    AppendFecRtxRed(out, v.trans_config, v.fec_algorithms, v.fec_trans, v.rtx, v.red, true);
    out << ", sps_size:" << v.sps.size() << ", pps_size:" << v.pps.size()
        << ", vps_size:" << v.vps.size() << ", ltr:" << static_cast<int>(v.ltr) << ", ";
    for (const ByteBuffer& c : v.correlative_msids) {
      if (c.size() < 2) continue;
      // An entry is a 2-byte length, the msid, a byte with priority and type, and a 2-byte rate.
      // The length is cut to the bytes left, so a false one cannot read past the end. 00 02 'a'
      // 'b' 31 01 F4 gives "ab", priority 3, type 1 and max_rate 500.
      const size_t len = std::min<size_t>((c[0] << 8) | c[1], c.size() - 2);
      const size_t at = 2 + len;
      const int priority = at < c.size() ? c[at] >> 4 : 0;
      const int type = at < c.size() ? c[at] & 0xF : 0;
      const int max_rate = at + 2 < c.size() ? (c[at + 1] << 8) | c[at + 2] : 0;
      out << " Correlative Msid: { " << std::string(c.begin() + 2, c.begin() + 2 + len)
          << ", priority: " << priority << ", type: " << type << ", max_rate " << max_rate << " },";
    }
    // This has the same packing as the end of a correlative entry, without length and msid in
    // front.
    if (v.msid_info.size() >= 3) {
      out << " msid_info : { priority: " << (v.msid_info[0] >> 4)
          << ", type: " << (v.msid_info[0] & 0xF)
          << ", max_rate: " << ((v.msid_info[1] << 8) | v.msid_info[2]) << " } ";
    }
    out << " }";
  }
  out << " }";
  return out.str();
}

}  // namespace pavl
}  // namespace oxunet

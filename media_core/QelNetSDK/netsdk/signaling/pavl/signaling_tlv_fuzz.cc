// Fuzz target: the signalling codec's reading of received APP packets and their TLV elements.
#include <cstddef>
#include <cstdint>

#include "media_core/QelNetSDK/netsdk/signaling/pavl/wimb_rtcp_app.h"

namespace {

class Touch : public oxunet::pavl::WimbRtcpAppInterface::WimbRtcpAppHandlerInterface {
 public:
  void OnRequest(const oxunet::pavl::SignalingMessage& m) override { Use(m); }
  void OnFinalResponse(const oxunet::pavl::SignalingMessage& m) override { Use(m); }
  void OnTempResponse(const oxunet::pavl::SignalingMessage& m) override { Use(m); }
  void OnMobility(const std::string& code) override { sum += code.size(); }
  size_t sum = 0;

 private:
  void Use(const oxunet::pavl::SignalingMessage& m) {
    if (m.body == nullptr) return;
    sum += m.body->url.size() + m.body->text.size() + m.body->sdp.size() +
           m.body->session.redirect_ip.size() + m.body->entries.size() + m.body->extra.size();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static oxunet::pavl::WimbRtcpApp codec(1);
  Touch handler;
  codec.SetHandler(&handler);
  codec.ParsePacket(data, size);
  codec.ClearHandler();
  // The element reader on its own, as the stream description's records are read.
  oxunet::pavl::TLVReader reader(data, size);
  oxunet::pavl::ByteBuffer value;
  for (uint8_t tag = 0; tag < 32; ++tag) {
    reader.GetBytes(tag, &value);
    reader.GetAll(tag);
  }
  return 0;
}

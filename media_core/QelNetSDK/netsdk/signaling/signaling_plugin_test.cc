/*
 * Drives a real SignalingPlugin through the shared Dispatcher and checks what comes out on the
 * other side. The fixture registers one Sink and sets its address as both the event and the
 * transport address, so outgoing packets and engine reports land in the same seen_ list in order
 * of arrival. The tests read that list right after Post without waiting, so they depend on inline
 * delivery and on both plugins being registered first.
 */
#include "media_core/QelNetSDK/netsdk/signaling/signaling_plugin.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/common/dispatcher.h"
#include "media_core/QelNetSDK/netsdk/signaling/signaling_test_peer.h"

namespace oxunet {
namespace {

using testing_peer::Bytes;
using testing_peer::Request;

// Only the fields that belong to the message's kind are filled; the others keep these defaults, so
// check id before reading them.
struct Seen {
  int32_t id = 0;
  Bytes bytes;
  uint8_t encrypt = 0;
  bool discard = false;
  int32_t code = 0;
  int32_t type = 0;
  std::string tag;
  size_t data_size = 0;
};

// Stands for the engine and the transport: keeps what reaches it (the runtime deletes the
// messages afterwards).
class Sink : public Plugin {
 public:
  Sink() {
    address_.type_ = kPluginTypeTransport;
    address_.SetUniqueName("TestSink", this);
  }
  void OnProcessMsg(Msg* msg) override {
    Seen seen;
    seen.id = msg->msg_id_;
    seen.tag = msg->tag_;
    if (msg->msg_id_ == kMsgIdByteData) {
      auto* data = static_cast<ByteDataMsg*>(msg);
      seen.bytes.assign(data->buffer_->data, data->buffer_->data + data->buffer_->size);
      seen.encrypt = data->encrypt_;
      seen.discard = data->allow_discard_;
    } else if (msg->msg_id_ == kMsgIdSignalingPubResult) {
      seen.code = static_cast<SignalingPubResult*>(msg)->code_;
    } else if (msg->msg_id_ == kMsgIdSignalingCallback) {
      seen.type = static_cast<SignalingCallbackMsg*>(msg)->type_;
      seen.data_size = static_cast<SignalingCallbackMsg*>(msg)->data_.size();
    }
    seen_.push_back(seen);
  }
  std::vector<Seen> seen_;
};

class SignalingPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dispatcher::Instance().RegPlugin(&sink_, "", kPluginThreadInline, 0);
    Dispatcher::Instance().RegPlugin(&plugin_, "", kPluginThreadInline, 0);
    plugin_.SetEventAddr(sink_.address());
    plugin_.SetTransportAddr(sink_.address());
  }
  // The plugin goes first, so the address it sends to stays registered until it is gone.
  void TearDown() override {
    Dispatcher::Instance().UnregPlugin(&plugin_);
    Dispatcher::Instance().UnregPlugin(&sink_);
  }
  void Post(Msg* msg) { Dispatcher::Instance().PostMsg(msg, sink_.address(), plugin_.address()); }

  // Declared before plugin_, which is given its address: members are destroyed in reverse order,
  // so the clock outlives the plugin.
  mrtc::SimulatedClock clock_{100000 * 1000};
  Sink sink_;
  SignalingPlugin plugin_{1, &clock_};
};

TEST_F(SignalingPluginTest, DatagramFlagsFollowTheSubtype) {
  struct Case {
    int32_t subtype;
    uint8_t encrypt;
    bool discard;
  } cases[] = {
      {pavl::kCmdRefresh, 0, true}, {pavl::kCmdDisconnect, 1, false}, {pavl::kCmdPublish, 1, true}};
  for (const Case& c : cases) {
    // An RTCP APP header: version 2 in the top bits, the subtype in the low five, packet type 204,
    // and a length of 3, which counts 32-bit words less one, so (3 + 1) * 4 = 16 bytes. The
    // remaining bytes are zero.
    const uint8_t packet[16] = {static_cast<uint8_t>(0x80 | c.subtype), 204, 0, 3};
    plugin_.OnSendByteData(SignalingBufferRef(new avbase::RefCountedBuffer(packet, 16, false)));
    ASSERT_FALSE(sink_.seen_.empty());
    const Seen& seen = sink_.seen_.back();
    EXPECT_EQ(seen.id, kMsgIdByteData);
    EXPECT_EQ(seen.bytes.size(), 16u);
    EXPECT_EQ(seen.encrypt, c.encrypt) << c.subtype;
    EXPECT_EQ(seen.discard, c.discard) << c.subtype;
  }
}

TEST_F(SignalingPluginTest, PublishMessageReachesTheServerAndItsAnswerTheEngine) {
  StreamParam param;
  param.url_ = "rtc://p/1";
  auto* publish = new StreamPubMsg(param);
  publish->tag_ = "label-p";
  Post(publish);
  ASSERT_EQ(sink_.seen_.size(), 1u);
  const Bytes request = sink_.seen_[0].bytes;
  EXPECT_EQ(request[0] & 0x1F, pavl::kCmdPublish);

  testing_peer::SignalingTestPeer server(1, &clock_);
  server.Receive(request.data(), request.size());
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(server.requests[0].Text(3), "rtc://p/1");
  server.AnswerStream(server.requests[0], 404, "", {});
  const Bytes answer = server.to_client.front();
  Post(new ByteDataMsg(SignalingBufferRef(
      new avbase::RefCountedBuffer(answer.data(), static_cast<uint32_t>(answer.size()), false))));
  bool found = false;
  // The answer may also make the plugin send packets, so results are picked out by id and not by
  // position.
  for (const Seen& s : sink_.seen_) {
    if (s.id != kMsgIdSignalingPubResult) continue;
    found = true;
    EXPECT_EQ(s.code, 1);  // 404
    EXPECT_EQ(s.tag, "label-p");
  }
  EXPECT_TRUE(found);
}

TEST_F(SignalingPluginTest, MessageWithEmptyDataCarriesNoBytesAndUnknownIdsAreIgnored) {
  const uint8_t byte = 7;
  // The data pointer is valid but the length is 0; the length must decide, so no byte is copied.
  plugin_.OnMessage("", 5, &byte, 0, 1, 2, "");
  ASSERT_EQ(sink_.seen_.size(), 1u);
  EXPECT_EQ(sink_.seen_[0].type, 5);
  EXPECT_EQ(sink_.seen_[0].data_size, 0u);
  Post(new TransportEventMsg());  // 104
  auto* ignored = new Msg(2);
  Post(ignored);
  // Still the one entry from OnMessage: neither posted message produced any output.
  EXPECT_EQ(sink_.seen_.size(), 1u);
}

TEST_F(SignalingPluginTest, DisconnectIsReportedWithCodeTwelve) {
  Post(new SignalingDisconnectMsg());
  ASSERT_FALSE(sink_.seen_.empty());
  EXPECT_EQ(sink_.seen_.back().id, kMsgIdSignalingCallback);
  EXPECT_EQ(sink_.seen_.back().type, 12);
}

}  // namespace
}  // namespace oxunet

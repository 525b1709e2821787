// What a client put on the wire, read back from a capture: its byte stream, and that stream cut
// into messages the way a server reads it. For the tests that check a publisher's bytes on
// loopback; the cut does not depend on how the bytes were split into TCP segments.
#ifndef MEDIA_CORE_RTMP_CLIENT_RTMP_TEST_WIRE_H_
#define MEDIA_CORE_RTMP_CLIENT_RTMP_TEST_WIRE_H_

#include <string>
#include <vector>

#include "media_core/rtmp_client/rtmp_test_server.h"

namespace rtmp_test {

// The size of the client's handshake (C0, C1 and C2) in front of its first message.
constexpr size_t kClientHandshakeBytes = 3073;

// tshark says it is capturing a little before packets reach the file: connects to the port
// until the capture shows the probes, so that it holds a publisher's handshake too.
bool WaitUntilCapturing(const std::string& pcap, int port);

// The bytes the client sent on the TCP connection of `pcap` that carried its first command to
// `port` (tshark's raw follow of that stream). Empty, with the reason in `error`, on failure.
std::string ClientBytesOfCapture(const std::string& pcap, int port, std::string* error);

// Cuts a client byte stream after its handshake into messages, as a server reads them.
std::vector<ServerMessage> SplitClientMessages(const std::string& bytes);

}  // namespace rtmp_test

#endif  // MEDIA_CORE_RTMP_CLIENT_RTMP_TEST_WIRE_H_

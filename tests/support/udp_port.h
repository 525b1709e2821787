// A UDP port for a test's own receiver on loopback.
#ifndef TESTS_SUPPORT_UDP_PORT_H_
#define TESTS_SUPPORT_UDP_PORT_H_

namespace qx {
namespace test {

// A UDP port on 127.0.0.1 that was free when asked (the probing socket is closed again, so a
// process started next can bind it).
int FreeLoopbackUdpPort();

}  // namespace test
}  // namespace qx

#endif  // TESTS_SUPPORT_UDP_PORT_H_

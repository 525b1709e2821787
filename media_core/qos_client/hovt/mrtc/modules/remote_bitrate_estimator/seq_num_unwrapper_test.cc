#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/seq_num_unwrapper.h"

#include <vector>

#include "gtest/gtest.h"

namespace mrtc_qos {
namespace {

TEST(SeqNumUnwrapperTest, Table) {
  struct Case {
    std::vector<uint16_t> in;
    std::vector<int64_t> out;
  };
  const Case cases[] = {
      {{65535, 0}, {65535, 65536}},
      // Never negative: an older number after the first stays in the first cycle.
      {{0, 65535}, {0, 65535}},
      {{65535, 0, 65535}, {65535, 65536, 65535}},
      {{100, 50, 150}, {100, 50, 150}},
      // Forward through two wraps in steps below half the range.
      {{0, 30000, 60000, 24464, 54464, 18928}, {0, 30000, 60000, 90000, 120000, 150000}},
      // Exactly half the range: the larger value is the newer one.
      {{0, 32768, 0}, {0, 32768, 0}},
      {{40000, 7232}, {40000, 7232}},
      {{40000, 7231}, {40000, 72767}},
  };
  for (const Case& c : cases) {
    SeqNumUnwrapper unwrapper;
    for (size_t i = 0; i < c.in.size(); ++i) {
      EXPECT_EQ(unwrapper.UnwrapWithoutUpdate(c.in[i]), c.out[i]) << "step " << i;
      EXPECT_EQ(unwrapper.Unwrap(c.in[i]), c.out[i]) << "step " << i;
    }
  }
}

}  // namespace
}  // namespace mrtc_qos

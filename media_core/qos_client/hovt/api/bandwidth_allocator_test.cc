/*
 * Feeds stream lists to the allocator and compares the media and redundancy rates it hands back.
 * Run does an allocation and a read in one step, so most checks look at results in the same order
 * as the input streams. The cases go from the built-in defaults through the proportional split and
 * its limits to the passing on of surplus, and end with null and empty arguments.
 */
#include "media_core/qos_client/hovt/api/bandwidth_allocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace mrtc_qos {
namespace {

BwAllocStreamInfo Stream(uint32_t kind, uint32_t target, uint32_t push_reason = 1) {
  BwAllocStreamInfo s;
  s.kind = kind;
  s.target_bps = target;
  s.push_reason = push_reason;
  // A tag made from the kind lets the table test see that a result carries the tag of its own
  // stream.
  s.tag = 1000 + kind;
  return s;
}

class BandwidthAllocatorTest : public ::testing::Test {
 protected:
  ~BandwidthAllocatorTest() override { BandwidthAllocator::Destroy(allocator_); }

  std::vector<BwAllocResult> Run(const std::vector<BwAllocStreamInfo>& streams, uint32_t total) {
    BandwidthAllocator::Allocate(allocator_, streams.data(), streams.size(), total);
    // Room for more results than any test here has streams; the count that comes back trims the
    // vector to the real number.
    std::vector<BwAllocResult> out(8);
    size_t count = out.size();
    BandwidthAllocator::GetAllocations(allocator_, out.data(), &count);
    out.resize(count);
    return out;
  }

  // Declared before the allocator, which keeps a pointer to it: the clock must be built first, and
  // it is still alive when the destructor body destroys the allocator.
  mrtc::SimulatedClock clock_{5000000000};
  BandwidthAllocator* allocator_ = BandwidthAllocator::Create(&clock_);
};

TEST_F(BandwidthAllocatorTest, DefaultsAnswerBeforeTheFirstAllocation) {
  const uint32_t expected[] = {80000, 250000, 100000, 400000, 400000};
  for (uint32_t kind = 0; kind < 5; ++kind) {
    BwAllocResult r;
    BandwidthAllocator::GetAllocation(allocator_, &r, kind);
    EXPECT_EQ(r.kind, kind);
    EXPECT_EQ(r.alloc_media, expected[kind]) << kind;
    EXPECT_EQ(r.alloc_red, 0u);
  }
  // No result has kind 9, so the 7 must survive the call.
  BwAllocResult untouched;
  untouched.alloc_media = 7;
  BandwidthAllocator::GetAllocation(allocator_, &untouched, 9);
  EXPECT_EQ(untouched.alloc_media, 7u);
}

TEST_F(BandwidthAllocatorTest, SplitTable) {
  struct Case {
    const char* name;
    std::vector<BwAllocStreamInfo> streams;
    uint32_t total;
    std::vector<uint32_t> media;
    std::vector<uint32_t> red;
  };
  // The 16000 of redundancy lowers the video budget from 1000000 to 984000, which the first row
  // splits two to one.
  BwAllocStreamInfo audio = Stream(0, 64000);
  audio.red_br = 16000;
  // Redundancy and resends are 50000 of 100000 sent, so the ratio is 0.5.
  BwAllocStreamInfo half_redundant = Stream(1, 1000000);
  half_redundant.sent_media = 50000;
  half_redundant.sent_red = 25000;
  half_redundant.sent_arq = 25000;
  // Here they are 90000 of 100000; the ratio of 0.9 is cut to 0.55.
  BwAllocStreamInfo mostly_redundant = Stream(1, 1000000);
  mostly_redundant.sent_media = 10000;
  mostly_redundant.sent_red = 45000;
  mostly_redundant.sent_arq = 45000;
  // An equal weight gives this stream 400000 of 800000, and the limit halves that. The other
  // stream's 400000 does not grow.
  BwAllocStreamInfo limited = Stream(2, 600000);
  limited.down_limit = 200000;
  const Case cases[] = {
      {"audio and two videos",
       {audio, Stream(1, 600000), Stream(2, 300000)},
       1000000,
       {64000, 656000, 328000},
       {0, 0, 0}},
      {"not pushed gets nothing and weighs nothing",
       {Stream(1, 600000), Stream(2, 600000, 0), Stream(3, 200000)},
       800000,
       {600000, 0, 200000},
       {0, 0, 0}},
      {"half of what was sent was redundancy", {half_redundant}, 900000, {450000}, {450000}},
      {"redundancy is capped", {mostly_redundant}, 1000000, {449999}, {550000}},
      {"down limit caps the share", {Stream(1, 600000), limited}, 800000, {400000, 200000}, {0, 0}},
      {"audio share is at most 70 percent and at least 20000",
       {Stream(0, 900000)},
       100000,
       {70000},
       {0}},
      {"audio floor", {Stream(0, 5000)}, 100000, {20000}, {0}},
  };
  // The rows share one allocator, which works because each allocation replaces all results of the
  // one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BwAllocResult> out = Run(c.streams, c.total);
    ASSERT_EQ(out.size(), c.streams.size());
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].kind, c.streams[i].kind);
      EXPECT_EQ(out[i].tag, c.streams[i].tag);
      // The tolerance of 1 absorbs the rounding down: 0.45 of 1000000 can come out as 449999.
      EXPECT_NEAR(out[i].alloc_media, c.media[i], 1) << i;
      EXPECT_NEAR(out[i].alloc_red, c.red[i], 1) << i;
      EXPECT_EQ(out[i].alloc_arq, 0u);
    }
  }
}

TEST_F(BandwidthAllocatorTest, SurplusOfAnUnderusingStreamGoesOnceToStreamsBelowTarget) {
  BwAllocStreamInfo underusing = Stream(4, 1000000);
  underusing.type = 4;
  underusing.used_media_bps = 100000;
  underusing.sent_media = 100000;
  underusing.sent_red = 10000;
  // The first wants only 20000 more; the second takes what is left.
  std::vector<BwAllocStreamInfo> streams = {Stream(1, 220000), Stream(2, 1000000), underusing};
  // The shares are 118918, 540540 and 540540. The first stream takes 101082 to reach its target of
  // 220000, and the second gets the rest of the surplus, which still leaves it below 1000000.
  std::vector<BwAllocResult> out = Run(streams, 1200000);
  ASSERT_EQ(out.size(), 3u);
  const int64_t share1 = static_cast<int64_t>(220000.0 / 2220000.0 * 1200000.0);
  const int64_t share2 = static_cast<int64_t>(1000000.0 / 2220000.0 * 1200000.0);
  // The surplus can be recomputed from the giver's results because the allocator leaves them
  // unreduced.
  const int64_t surplus =
      (int64_t{out[2].alloc_media} - 100000) + (int64_t{out[2].alloc_red} - 10000);
  ASSERT_GT(surplus, 220000 - share1);
  EXPECT_EQ(out[0].alloc_media, 220000u);
  EXPECT_EQ(int64_t{out[1].alloc_media}, share2 + surplus - (220000 - share1));
}

// The video stream of kind 1 gets 399 for a target of 100, and audio and kind 4 take no surplus,
// so the pass must end with some of it left over.
TEST_F(BandwidthAllocatorTest, SurplusThatNoStreamCanTakeEndsTheAllocation) {
  BwAllocStreamInfo underusing = Stream(4, 500000);
  underusing.type = 4;
  underusing.used_media_bps = 1000;
  underusing.sent_media = 1000;
  underusing.sent_red = 100;
  BwAllocStreamInfo satisfied = Stream(1, 100);
  std::vector<BwAllocResult> out = Run({underusing, satisfied, Stream(0, 32000)}, 2000000);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_GT(out[0].alloc_media, 0u);
  EXPECT_EQ(out[2].alloc_media, 32000u);
}

TEST_F(BandwidthAllocatorTest, NullAndEmptyAreHarmless) {
  BwAllocStreamInfo s = Stream(1, 1000);
  BandwidthAllocator::Allocate(nullptr, &s, 1, 1000);
  // An empty call must not clear the results; the last check reads the defaults to prove it.
  BandwidthAllocator::Allocate(allocator_, &s, 0, 1000);
  size_t count = 3;
  BwAllocResult out[3];
  BandwidthAllocator::GetAllocations(nullptr, out, &count);
  EXPECT_EQ(count, 0u);
  // The call before stored 0, so the capacity has to be set again. Three is less than the five
  // defaults and caps the copy.
  count = 3;
  BandwidthAllocator::GetAllocations(allocator_, out, &count);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(out[1].alloc_media, 250000u);  // the defaults are still there
  BandwidthAllocator::Destroy(nullptr);
}

}  // namespace
}  // namespace mrtc_qos

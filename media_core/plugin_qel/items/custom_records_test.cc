#include <cstdlib>
#include <memory>

#include "gtest/gtest.h"
#include "media_core/plugin_qel/items/custom_callbacks.h"
#include "media_core/plugin_qel/items/custom_video_frame.h"

namespace avcore {
namespace {

struct Calls {
  int creates = 0;
  int destroys = 0;
  int64_t last_data = 0;
  int32_t last_rotation = 0;
};

TEST(CustomDetectorTest, CallsThroughOnlyWithCompleteCallbacks) {
  CustomDetector detector;
  EXPECT_EQ(0, detector.Process(1, 2, 3, 4, 5, 6));  // nothing set: answers 0
  detector.Create();
  detector.Destroy();

  CustomDetectorCallbacks partial;
  partial.create = [](void* user) { static_cast<Calls*>(user)->creates++; };
  Calls calls;
  EXPECT_EQ(-2, detector.SetCallbacks(partial, &calls));
  EXPECT_EQ(nullptr, detector.user_);

  CustomDetectorCallbacks full = partial;
  full.process = [](int64_t data, int32_t, int32_t, int32_t rotation, int32_t, int64_t,
                    void* user) -> int64_t {
    static_cast<Calls*>(user)->last_data = data;
    static_cast<Calls*>(user)->last_rotation = rotation;
    return 42;
  };
  full.destroy = [](void* user) { static_cast<Calls*>(user)->destroys++; };
  ASSERT_EQ(0, detector.SetCallbacks(full, &calls));
  detector.Create();
  EXPECT_EQ(42, detector.Process(77, 640, 480, 90, 0, 0));
  detector.Destroy();
  EXPECT_EQ(1, calls.creates);
  EXPECT_EQ(1, calls.destroys);
  EXPECT_EQ(77, calls.last_data);
  EXPECT_EQ(90, calls.last_rotation);
}

TEST(CustomFilterTest, ProcessReturnsInputWithoutCallback) {
  CustomFilter filter;
  EXPECT_EQ(5, filter.Process(5, 1, 1, 0));
  CustomFilterCallbacks callbacks;
  callbacks.create = [](void*, void*) {};
  callbacks.process = [](int32_t texture, int32_t, int32_t, int64_t, void*) { return texture + 1; };
  callbacks.destroy = [](void*) {};
  ASSERT_EQ(0, filter.SetCallbacks(callbacks, nullptr));
  EXPECT_EQ(6, filter.Process(5, 1, 1, 0));
}

TEST(CustomVideoFrameTest, FreesHeldBytesButNotTakenOnes) {
  auto frame = std::make_unique<qel::CustomVideoFrame>();
  EXPECT_EQ(kPluginDataRawVideo, frame->type);
  frame->data = static_cast<uint8_t*>(std::malloc(16));
  frame.reset();  // ASan would report a leak otherwise

  auto taken = std::make_unique<qel::CustomVideoFrame>();
  taken->data = static_cast<uint8_t*>(std::malloc(16));
  uint8_t* bytes = taken->TakeData();
  EXPECT_EQ(nullptr, taken->data);
  taken.reset();
  std::free(bytes);  // still ours: no double free
}

}  // namespace
}  // namespace avcore

/*
 * Checks the proxy against a fake UI library whose exported function reports how often buffers
 * were constructed, destroyed, referenced and locked. The counters run on from test to test, so
 * the tests that use them take a count first and compare the difference. The last test exercises
 * the loading helpers without a proxy.
 */
#include "media_core/plugin_qel/video_render/glxx/graphic_buffer.h"

#include <dlfcn.h>

#include <string>

#include "gtest/gtest.h"

namespace avcore {
namespace {

class GraphicBufferProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept loaded across the proxies so that its counters accumulate.
    fake_ = dlopen(QX_FAKE_UI_LIBRARY, RTLD_NOW);
    ASSERT_NE(fake_, nullptr) << dlerror();
    count_ = reinterpret_cast<int (*)(const char*)>(dlsym(fake_, "fake_ui_count"));
    ASSERT_NE(count_, nullptr);
  }
  void TearDown() override {
    if (fake_ != nullptr) dlclose(fake_);
  }

  int Count(const char* what) { return count_(what); }

  void* fake_ = nullptr;
  int (*count_)(const char*) = nullptr;
};

TEST_F(GraphicBufferProxyTest, MissingLibraryGivesNoBuffer) {
  // Relies on the test host having no loadable libui.so.
  GraphicBufferProxy proxy(64, 32, 1, 0x203, "libui.so");
  EXPECT_FALSE(proxy.HasBuffer());
  // Starts non-null to show that Lock clears it even when it returns -1.
  void* address = reinterpret_cast<void*>(1);
  EXPECT_EQ(proxy.Lock(0x203, &address), -1);
  EXPECT_EQ(address, nullptr);
  EXPECT_EQ(proxy.Unlock(), -1);
  EXPECT_EQ(proxy.NativeBuffer(), nullptr);
  EXPECT_EQ(proxy.Stride(), 0);
}

TEST_F(GraphicBufferProxyTest, ExpectedLayoutIsAcceptedReferencedAndDestroyed) {
  const int constructed = Count("constructed");
  const int destroyed = Count("destroyed");
  const int refs = Count("inc_refs");
  {
    GraphicBufferProxy proxy(100, 20, 1, 0x203, QX_FAKE_UI_LIBRARY);
    ASSERT_TRUE(proxy.HasBuffer());
    EXPECT_EQ(Count("inc_refs"), refs + 1);
    // 112 differs from the width of 100, so a proxy that merely returned the width would fail
    // here.
    EXPECT_EQ(proxy.Stride(), 112);
    void* address = nullptr;
    EXPECT_EQ(proxy.Lock(3, &address), 0);
    EXPECT_NE(address, nullptr);
    EXPECT_EQ(proxy.Unlock(), 0);
  }
  EXPECT_EQ(Count("constructed"), constructed + 1);
  EXPECT_EQ(Count("destroyed"), destroyed + 1);
}

// A buffer whose object does not have the layout this code reads, or whose construction failed,
// is given back at once and never used.
TEST_F(GraphicBufferProxyTest, UnexpectedObjectsAreRefused) {
  struct Case {
    uint32_t width;
    const char* message;
  };
  // The width selects the fake's failure: 13 gives a wrong magic, 14 a wrong version and 15 a
  // failing initCheck.
  const Case cases[] = {
      {13, "GraphicBuffer layout unexpected\n"},
      {14, "GraphicBuffer version unexpected\n"},
      {15, "GraphicBuffer ctor failed, initCheck returned -19\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const int destroyed = Count("destroyed");
    const int refs = Count("inc_refs");
    const int locks = Count("locks");
    ::testing::internal::CaptureStderr();
    {
      GraphicBufferProxy proxy(c.width, 8, 1, 0x203, QX_FAKE_UI_LIBRARY);
      EXPECT_FALSE(proxy.HasBuffer());
      void* address = nullptr;
      EXPECT_EQ(proxy.Lock(3, &address), -1);
      EXPECT_EQ(proxy.Stride(), 0);
      EXPECT_EQ(Count("destroyed"), destroyed + 1);  // given back at once
    }
    // The capture spans the proxy's whole life, so the exact match below also shows that no symbol
    // lookup complained and that destruction printed nothing.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.message);
    EXPECT_EQ(Count("inc_refs"), refs);
    EXPECT_EQ(Count("locks"), locks);
    EXPECT_EQ(Count("destroyed"), destroyed + 1);  // and not a second time
  }
}

TEST(DlFunction, MissingSymbolIsReportedOnStderr) {
  // A null path yields a handle to the running program itself, so no library file is needed.
  void* self = DlOpen(nullptr);
  ASSERT_NE(self, nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(DlFunction(self, "qx_no_such_function"), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Failed to get function qx_no_such_function\n");
  DlClose(self);
  // Must do nothing: a proxy whose library failed to load closes a null handle.
  DlClose(nullptr);
}

}  // namespace
}  // namespace avcore

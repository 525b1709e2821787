#include "media_core/QelNetSDK/netsdk/dns/dns_plugin.h"

#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/common/dispatcher.h"
#include "media_core/QelNetSDK/netsdk/common/net_sdk_msgs.h"
#include "tests/support/process_threads.h"

namespace oxunet {
namespace {

struct Answer {
  std::string host;
  int32_t code;
  std::string ip;
};

class EngineStandIn : public Plugin {
 public:
  EngineStandIn() { address_.SetUniqueName("EngineStandIn", this); }
  ~EngineStandIn() override {
    if (state_ == 1) Uninit();
  }
  void OnProcessMsg(Msg* msg) override {
    if (msg->msg_id_ != kMsgIdDnsResult) return;
    const auto* result = static_cast<const DnsResultMsg*>(msg);
    std::lock_guard<std::mutex> hold(mutex_);
    answers_.push_back({result->host_, result->code_, result->ip_});
    cond_.notify_all();
  }
  // The answers once `n` came; waits at most 20 s (a guard against a hang only).
  std::vector<Answer> Wait(size_t n) {
    std::unique_lock<std::mutex> hold(mutex_);
    cond_.wait_for(hold, std::chrono::seconds(20), [&] { return answers_.size() >= n; });
    return answers_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<Answer> answers_;
};

// Threads named "netsdk_dns": the lookup threads and whatever they started. Waits up to 10 s for
// them to end (the system resolver's helpers linger a little after their last request).
int LookupThreadsLeft() {
  return qx::test::ThreadsNamedSettlingAt("netsdk_dns", 0, std::chrono::seconds(10));
}

class DnsPluginTest : public ::testing::Test {
 protected:
  void Start(LocalDns::Resolver resolver = &LocalDns::SystemResolve) {
    dns_ = std::make_unique<DnsPlugin>(std::move(resolver));
    ASSERT_EQ(0, Dispatcher::Instance().RegPlugin(&engine_, "", kPluginThreadInline, 0));
    ASSERT_EQ(0, Dispatcher::Instance().RegPlugin(dns_.get(), "dns", kPluginThreadInline, 0));
    dns_->SetEventAddr(engine_.address());
  }
  void TearDown() override {
    if (dns_) Dispatcher::Instance().UnregPlugin(dns_.get());
    dns_.reset();
    Dispatcher::Instance().UnregPlugin(&engine_);
  }
  int32_t Ask(const std::string& host) {
    return engine_.PostMsgTo(new DnsGetIpMsg(host, 2000), dns_->address());
  }

  EngineStandIn engine_;
  std::unique_ptr<DnsPlugin> dns_;
};

TEST_F(DnsPluginTest, LocalhostResolvesToLoopback) {
  Start();
  ASSERT_EQ(0, Ask("localhost"));
  std::vector<Answer> answers = engine_.Wait(1);
  ASSERT_EQ(1u, answers.size());
  EXPECT_EQ("localhost", answers[0].host);
  EXPECT_EQ(kDnsOk, answers[0].code);
  EXPECT_EQ("127.0.0.1", answers[0].ip);
}

// In a network namespace of its own no query leaves the machine, and a name that is not in the
// hosts file does not resolve: the answer is a failure within the time-out, and the lookup's
// thread is gone afterwards.
TEST_F(DnsPluginTest, UnresolvableNameFailsWithinTheTimeoutAndLeavesNoThread) {
  Start();
  ASSERT_EQ(0, LookupThreadsLeft());
  const int baseline = qx::test::ThreadCountWithoutJvm();
  std::chrono::milliseconds elapsed{0};
  std::thread isolated([&] {
    ASSERT_EQ(0, unshare(CLONE_NEWNET)) << "needs root for a network namespace";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(0, Ask("qx-no-such-host.invalid"));
    engine_.Wait(1);
    elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
  });
  isolated.join();
  std::vector<Answer> answers = engine_.Wait(1);
  ASSERT_EQ(1u, answers.size());
  EXPECT_NE(kDnsOk, answers[0].code);
  EXPECT_TRUE(answers[0].ip.empty());
  // 2000 ms is the time-out; the margin only absorbs a loaded machine.
  EXPECT_LT(elapsed.count(), 2000 + 3000);
  Dispatcher::Instance().UnregPlugin(dns_.get());
  dns_.reset();
  EXPECT_EQ(0, LookupThreadsLeft());
  EXPECT_EQ(baseline, qx::test::ThreadCountWithoutJvm());
}

TEST_F(DnsPluginTest, TimeoutAnswerAndASecondLookupWhileOneIsInFlight) {
  std::mutex mutex;
  std::condition_variable cond;
  bool release = false;
  Start([&](const std::string&, int32_t timeout_ms, std::string*) {
    std::unique_lock<std::mutex> hold(mutex);
    cond.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return release; });
    return release ? kDnsFailed : kDnsTimeout;
  });
  // The lookups of an earlier test of this process end first: their threads would leave the
  // count below its baseline.
  ASSERT_EQ(0, LookupThreadsLeft());
  const int baseline = qx::test::ThreadCountWithoutJvm();
  ASSERT_EQ(0, Ask("slow.example"));
  ASSERT_EQ(0, Ask("second.example"));
  std::vector<Answer> answers = engine_.Wait(2);
  ASSERT_EQ(2u, answers.size());
  EXPECT_EQ("second.example", answers[0].host) << "refused at once";
  EXPECT_EQ(kDnsFailed, answers[0].code);
  EXPECT_EQ("slow.example", answers[1].host);
  EXPECT_EQ(kDnsTimeout, answers[1].code);
  Dispatcher::Instance().UnregPlugin(dns_.get());
  dns_.reset();
  EXPECT_EQ(baseline, qx::test::ThreadCountSettlingAt(baseline));
}

}  // namespace
}  // namespace oxunet

/*
 * Checks connection order, disconnection from either side, changes made during an emit, and
 * copying of receivers. The typed tests run under both locking policies, with receivers that
 * append to a shared list of strings so that order and arguments can be compared in one step. The
 * later tests use the default policy and count calls instead.
 */
#include "media_core/common/mrtc/thread/sigslot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sigslot {
namespace {

template <class mt_policy>
class Receiver : public has_slots<mt_policy> {
 public:
  Receiver(std::vector<std::string>* calls, std::string name)
      : calls_(calls), name_(std::move(name)) {}

  void OnEvent(int event, int result, long long value) {  // NOLINT(runtime/int)
    calls_->push_back(name_ + ":" + std::to_string(event) + "," + std::to_string(result) + "," +
                      std::to_string(value));
  }
  void OnCode(int code) { calls_->push_back(name_ + ":" + std::to_string(code)); }

 private:
  std::vector<std::string>* const calls_;
  const std::string name_;
};

template <class Policy>
class SigslotTest : public testing::Test {};
using Policies = testing::Types<single_threaded, multi_threaded_local>;
TYPED_TEST_SUITE(SigslotTest, Policies);

TYPED_TEST(SigslotTest, EmitCallsReceiversInConnectionOrder) {
  std::vector<std::string> calls;
  Receiver<TypeParam> a(&calls, "a");
  Receiver<TypeParam> b(&calls, "b");
  signal3<int, int, long long, TypeParam> signal;  // NOLINT(runtime/int)
  // b is connected first although a is declared first, so the expected order can come only from
  // the connections.
  signal.connect(&b, &Receiver<TypeParam>::OnEvent);
  signal.connect(&a, &Receiver<TypeParam>::OnEvent);
  // 1LL << 40 is 1099511627776, which needs more than 32 bits, so a narrowed argument would change
  // the recorded string.
  signal(1, -2, 1LL << 40);
  EXPECT_EQ(calls, (std::vector<std::string>{"b:1,-2,1099511627776", "a:1,-2,1099511627776"}));
}

TYPED_TEST(SigslotTest, DisconnectAndDestroyedReceiversAreNotCalled) {
  std::vector<std::string> calls;
  Receiver<TypeParam> a(&calls, "a");
  auto b = std::make_unique<Receiver<TypeParam>>(&calls, "b");
  Receiver<TypeParam> c(&calls, "c");
  signal1<int, TypeParam> signal;
  signal.connect(&a, &Receiver<TypeParam>::OnCode);
  signal.connect(b.get(), &Receiver<TypeParam>::OnCode);
  signal.connect(&c, &Receiver<TypeParam>::OnCode);
  signal.disconnect(&a);
  // Destroying b runs the has_slots destructor, which calls back into the signal to erase the
  // connection.
  b.reset();
  signal(7);
  EXPECT_EQ(calls, (std::vector<std::string>{"c:7"}));
  signal.disconnect_all();
  EXPECT_TRUE(signal.is_empty());
  signal(8);
  EXPECT_EQ(calls.size(), 1u);
}

TYPED_TEST(SigslotTest, SignalDestroyedBeforeReceiver) {
  std::vector<std::string> calls;
  Receiver<TypeParam> a(&calls, "a");
  {
    // The signal leaves scope first; its destructor removes it from a's set of senders, so a has
    // nothing left to call when it is destroyed.
    signal1<int, TypeParam> signal;
    signal.connect(&a, &Receiver<TypeParam>::OnCode);
    signal(1);
  }
  // The receiver's destructor must not reach the dead signal (AddressSanitizer would see it).
  EXPECT_EQ(calls.size(), 1u);
}

// A slot that disconnects itself, and the next receiver, while the signal is being emitted.
class SelfRemover : public has_slots<> {
 public:
  SelfRemover(signal0<>* signal, has_slots_interface* next) : signal_(signal), next_(next) {}
  void OnFire() {
    ++fired;
    // Called while emit holds the signal's lock, which works because the default lock is
    // recursive. Emit has already stepped past this connection; removing next_ moves its position
    // on once more.
    signal_->disconnect(this);
    if (next_) signal_->disconnect(next_);
  }
  int fired = 0;

 private:
  signal0<>* const signal_;
  has_slots_interface* const next_;
};

class Counter : public has_slots<> {
 public:
  void OnFire() { ++fired; }
  int fired = 0;
};

TEST(SigslotEmitTest, SlotsMayDisconnectDuringEmit) {
  signal0<> signal;
  Counter removed_by_other;
  Counter last;
  SelfRemover remover(&signal, &removed_by_other);
  signal.connect(&remover, &SelfRemover::OnFire);
  signal.connect(&removed_by_other, &Counter::OnFire);
  signal.connect(&last, &Counter::OnFire);
  // The first emit calls remover, which drops itself and removed_by_other, and then last; the
  // second finds only last. That gives 1, 0 and 2.
  signal();
  signal();
  EXPECT_EQ(remover.fired, 1);
  EXPECT_EQ(removed_by_other.fired, 0);
  EXPECT_EQ(last.fired, 2);
}

TEST(SigslotEmitTest, CopiedReceiverIsConnectedToo) {
  signal0<> signal;
  Counter original;
  signal.connect(&original, &Counter::OnFire);
  // The copy constructor of has_slots duplicates the connection; the count is copied too, but is
  // still 0 here.
  Counter copy(original);
  signal();
  // Each connection calls the member on its own object.
  EXPECT_EQ(original.fired, 1);
  EXPECT_EQ(copy.fired, 1);
}

}  // namespace
}  // namespace sigslot

/*
 * Checks rtc::MessageQueue through its public calls: dispatch order, due times, payload ownership,
 * cancelling, clearing, logging and teardown. Most tests use a fixture whose queue reads a
 * simulated clock, so a test posts, moves the clock by hand and drains what is due with zero-wait
 * Get calls followed by Dispatch. Payloads count their own destruction and a recording handler
 * notes ids, so ownership and order are compared as plain numbers. The closing tests build their
 * own queues on the real-time clock to cover dying handlers and the process-wide manager, the last
 * of them with a second thread.
 */
#include "media_core/common/mrtc/thread/message_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/common/mrtc/thread/physical_socket_server.h"
#include "tests/support/log_capture.h"

namespace rtc {
namespace {

// A payload that counts its destruction, so double deletes and leaks show as wrong counts (and
// AddressSanitizer reports the former).
class CountedData : public MessageData {
 public:
  // The counter is borrowed, usually a local of the test, while the fixture's queue outlives that
  // local. A test therefore has to see every payload destroyed before it returns, or a late
  // destructor would write to a dead variable.
  explicit CountedData(int* destroyed, int value = 0) : destroyed_(destroyed), value(value) {}
  ~CountedData() override { ++*destroyed_; }

 private:
  int* const destroyed_;

 public:
  const int value;
};

// Records the ids it receives and deletes the payloads, as handlers own them once dispatched.
class RecordingHandler : public MessageHandler {
 public:
  // Messages posted without a payload arrive with a null pdata, for which the delete does nothing.
  void OnMessage(Message* msg) override {
    ids.push_back(msg->message_id);
    delete msg->pdata;
  }
  std::vector<uint32_t> ids;
};

const Location kHere("Poster", "poster.cc:12");

// The test thread is the consumer and time moves only when a test advances the clock: nothing
// here needs a second thread or a real wait.
class MessageQueueTest : public testing::Test {
 protected:
  // The clock is set in microseconds but read in milliseconds, hence the factor: the default start
  // gives NowMs() == 1000000, which leaves room for triggers in the past.
  explicit MessageQueueTest(int64_t start_ms = 1000000)
      : clock_(start_ms * 1000),
        queue_(new MessageQueue(std::unique_ptr<SocketServer>(new PhysicalSocketServer()), true,
                                &clock_)) {}

  int64_t NowMs() const { return clock_.TimeInMilliseconds(); }

  // Dispatches everything due now.
  void DrainDue() {
    // A zero wait makes Get return false as soon as nothing is due, which ends the loop. It also
    // returns false on a quitting queue, so draining one dispatches nothing.
    Message msg;
    while (queue_->Get(&msg, 0)) queue_->Dispatch(&msg);
  }

  // Moves the clock on and dispatches what has become due.
  void AdvanceAndDrain(int64_t ms) {
    // The clock jumps in one step, so messages with different triggers inside that step are all
    // due together and the drain shows how the queue orders them.
    clock_.AdvanceTimeMilliseconds(ms);
    DrainDue();
  }

  // Declared before queue_ because the queue borrows it; members are destroyed in reverse order,
  // so the clock is still there while the queue goes down.
  mrtc::SimulatedClock clock_;
  // Held by pointer so that a test can destroy the queue midway and check what its destructor did.
  std::unique_ptr<MessageQueue> queue_;
  // Declared after queue_, so it dies first and its destructor takes its leftover messages out of
  // a queue that is still alive.
  RecordingHandler handler_;
};

// The same, with the clock's low 32 bits 300 ms before they wrap.
class MessageQueueWrapTest : public MessageQueueTest {
 protected:
  // The low 32 bits start at 2^32 - 300 = 4294966996 and reach 0 after 300 ms, while the 64-bit
  // time just keeps growing.
  MessageQueueWrapTest() : MessageQueueTest((int64_t{5} << 32) - 300) {}
};

// Message 2 is due the moment it is posted, yet it stays in the delayed queue until the consumer
// looks. By then 3 is already in the immediate list, so the order is 1, 3, 2 and not the posting
// order.
TEST_F(MessageQueueTest, DueDelayedMessagesQueueBehindImmediateOnes) {
  queue_->Post(kHere, &handler_, 1);
  queue_->PostDelayed(kHere, 0, &handler_, 2);
  queue_->Post(kHere, &handler_, 3);
  DrainDue();
  EXPECT_EQ(handler_.ids, (std::vector<uint32_t>{1, 3, 2}));
}

// 10 and 11 share a trigger and fall back to posting order, while 9 goes first because its trigger
// is 5 ms earlier. 21 and 20 are posted in reverse of their due times; the steps 9 + 1 and 29 + 1
// land just before and exactly on 10 ms and 40 ms.
TEST_F(MessageQueueTest, DelayedMessagesRunByTriggerThenPostingOrder) {
  const int64_t past = NowMs() - 1000;
  queue_->PostAt(kHere, past, &handler_, 10);
  queue_->PostAt(kHere, past, &handler_, 11);
  queue_->PostAt(kHere, past - 5, &handler_, 9);
  queue_->PostDelayed(kHere, 40, &handler_, 21);
  queue_->PostDelayed(kHere, 10, &handler_, 20);
  DrainDue();
  EXPECT_EQ(handler_.ids, (std::vector<uint32_t>{9, 10, 11}));
  AdvanceAndDrain(9);
  EXPECT_EQ(handler_.ids.size(), 3u);
  AdvanceAndDrain(1);
  EXPECT_EQ(handler_.ids, (std::vector<uint32_t>{9, 10, 11, 20}));
  AdvanceAndDrain(29);
  EXPECT_EQ(handler_.ids.size(), 4u);
  AdvanceAndDrain(1);
  EXPECT_EQ(handler_.ids, (std::vector<uint32_t>{9, 10, 11, 20, 21}));
}

TEST_F(MessageQueueTest, DelayedMessageIsDueAtItsTimeAndNotBefore) {
  queue_->PostDelayed(kHere, 60000, &handler_, 1);
  Message msg;
  EXPECT_FALSE(queue_->Get(&msg, 0));
  EXPECT_EQ(queue_->GetDelay(), 60000);
  clock_.AdvanceTimeMilliseconds(59999);
  EXPECT_EQ(queue_->GetDelay(), 1);
  // One millisecond early is still too early: a message is due when the clock reaches its trigger,
  // not when it comes near.
  EXPECT_FALSE(queue_->Get(&msg, 0));
  clock_.AdvanceTimeMilliseconds(1);
  EXPECT_EQ(queue_->GetDelay(), 0);
  ASSERT_TRUE(queue_->Get(&msg, 0));
  EXPECT_EQ(msg.message_id, 1u);
  EXPECT_EQ(queue_->GetDelay(), MessageQueue::kForever);
}

// A 32-bit trigger is placed relative to now, also where the low 32 bits wrap in between:
// later is later, earlier is due.
TEST_F(MessageQueueWrapTest, PostAtWith32BitTriggerRunsLaterMessagesLater) {
  const uint32_t now32 = static_cast<uint32_t>(NowMs());
  queue_->PostAt(kHere, now32 + 60000u, &handler_, 1);
  queue_->PostAt(kHere, now32 - 1000u, &handler_, 2);
  // 4294966996 + 1000 wraps to 700, numerically far below now32. Comparing the raw 32-bit values
  // would take this message for long overdue and run it in the first drain.
  queue_->PostAt(kHere, now32 + 1000u, &handler_, 3);  // past the wrap
  queue_->PostDelayed(kHere, 500, &handler_, 4);
  DrainDue();
  EXPECT_EQ(handler_.ids, (std::vector<uint32_t>{2}));
  AdvanceAndDrain(499);
  EXPECT_EQ(handler_.ids, (std::vector<uint32_t>{2}));
  AdvanceAndDrain(1);
  EXPECT_EQ(handler_.ids, (std::vector<uint32_t>{2, 4}));
  AdvanceAndDrain(499);
  EXPECT_EQ(handler_.ids, (std::vector<uint32_t>{2, 4}));
  AdvanceAndDrain(1);
  EXPECT_EQ(handler_.ids, (std::vector<uint32_t>{2, 4, 3}));
  // 500 + 500 ms have passed, so message 1, posted for 60000 ms ahead, has 59000 left although its
  // trigger lies beyond the wrap.
  EXPECT_EQ(queue_->GetDelay(), 59000);
  AdvanceAndDrain(59000);
  EXPECT_EQ(handler_.ids, (std::vector<uint32_t>{2, 4, 3, 1}));
}

// The delay is the 32-bit difference read as signed. With the low bits at 16, trigger 0xFFFFFFF0
// gives 0xFFFFFFE0, which is -32; with them at 0xFFFFFFF8, trigger 8 gives +16.
TEST(MessageQueueTriggerTest, ThirtyTwoBitTriggerIsWidenedRelativeToNow) {
  struct Case {
    int64_t now;
    uint32_t trigger;
    int64_t delay;
  };
  const int64_t kAfterWrap = (int64_t{1} << 32) + 16;  // The low 32 bits have wrapped to 16.
  const Case kCases[] = {
      {1000, 1500, 500},
      {1000, 400, -600},
      {kAfterWrap, 40, 24},
      {kAfterWrap, 0xFFFFFFF0u, -32},   // Just before the wrap: in the past.
      {(int64_t{1} << 32) - 8, 8, 16},  // Just after the wrap: in the future.
      {5000, 5000, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "now " << c.now << " trigger " << c.trigger);
    EXPECT_EQ(internal::DelayUntil32(c.trigger, c.now), c.delay);
  }
}

TEST_F(MessageQueueWrapTest, PostAtCancelableWith32BitTriggerCanBeCancelled) {
  int destroyed = 0;
  CountedData* data = new CountedData(&destroyed);
  // The cast matters: uint32_t plus 60000u stays 32 bits wide and picks the 32-bit overload. With
  // an int64_t argument the other overload would be tested instead.
  const int32_t number =
      queue_->PostAtCancelable(kHere, static_cast<uint32_t>(NowMs()) + 60000u, &handler_, 1, data);
  ASSERT_GE(number, 0);
  EXPECT_EQ(queue_->GetDelay(), 60000);
  MessageData* back = nullptr;
  EXPECT_EQ(queue_->CancelDelayed(number, &back), 0);
  EXPECT_EQ(back, data);
  delete back;
  EXPECT_EQ(destroyed, 1);
}

TEST_F(MessageQueueTest, CancelledPayloadBelongsToTheCallerOnly) {
  int destroyed = 0;
  CountedData* data = new CountedData(&destroyed);
  // With delay 0 the message is due at once, but no Get has looked at the queue yet, so it can
  // still be cancelled. CancelResults drains first and gets -2 for the same kind of post.
  const int32_t number = queue_->PostDelayedCancelable(kHere, 0, &handler_, 1, data);
  ASSERT_GE(number, 0);
  MessageData* back = nullptr;
  ASSERT_EQ(queue_->CancelDelayed(number, &back), 0);
  EXPECT_EQ(back, data);
  // The message is gone: it is neither dispatched, nor cleared, nor deleted with the queue.
  DrainDue();
  EXPECT_TRUE(handler_.ids.empty());
  queue_->Clear(nullptr);
  queue_.reset();
  EXPECT_EQ(destroyed, 0);
  delete back;
  EXPECT_EQ(destroyed, 1);
}

// The destruction count follows each payload to its one owner: the handler deletes the first, the
// cancel without an out-parameter the second, Clear the third, and the post refused by the
// quitting queue the fourth.
TEST_F(MessageQueueTest, CancelResults) {
  int destroyed = 0;
  const int32_t ran =
      queue_->PostDelayedCancelable(kHere, 0, &handler_, 1, new CountedData(&destroyed));
  DrainDue();
  ASSERT_EQ(handler_.ids.size(), 1u);
  MessageData* back = nullptr;
  EXPECT_EQ(queue_->CancelDelayed(ran, &back), -2);  // Already due.

  const int32_t twice =
      queue_->PostDelayedCancelable(kHere, 60000, &handler_, 2, new CountedData(&destroyed));
  EXPECT_EQ(queue_->CancelDelayed(twice, nullptr), 0);  // No out-parameter: deleted.
  EXPECT_EQ(queue_->CancelDelayed(twice, &back), -2);
  // Far above any number handed out here but not negative, so the result is -2 for unknown and not
  // -1.
  EXPECT_EQ(queue_->CancelDelayed(twice + 1000, &back), -2);  // Never posted.
  EXPECT_EQ(queue_->CancelDelayed(-5, &back), -1);

  const int32_t cleared =
      queue_->PostDelayedCancelable(kHere, 60000, &handler_, 3, new CountedData(&destroyed));
  queue_->Clear(&handler_, 3);
  EXPECT_EQ(queue_->CancelDelayed(cleared, &back), -2);
  EXPECT_EQ(destroyed, 3);

  queue_->Quit();
  // 0 is a valid number in form, so the -1 comes from the quitting state, which takes precedence
  // over the lookup that would give -2.
  EXPECT_EQ(queue_->CancelDelayed(0, &back), -1);
  EXPECT_EQ(queue_->PostDelayedCancelable(kHere, 0, &handler_, 4, new CountedData(&destroyed)), -1);
  EXPECT_EQ(destroyed, 4);
  // None of the failed cancels has written a pointer, so a caller that starts with null can tell
  // that it owns nothing.
  EXPECT_EQ(back, nullptr);
}

TEST_F(MessageQueueTest, PostsToAQuittingQueueAreDropped) {
  int destroyed = 0;
  queue_->Quit();
  EXPECT_TRUE(queue_->IsQuitting());
  queue_->Post(kHere, &handler_, 1, new CountedData(&destroyed));
  queue_->PostDelayed(kHere, 0, &handler_, 2, new CountedData(&destroyed));
  queue_->PostAt(kHere, NowMs(), &handler_, 3, new CountedData(&destroyed));
  // Each of the three ways of posting has taken its payload and deleted it at once, with no
  // handler involved.
  EXPECT_EQ(destroyed, 3);
  Message msg;
  EXPECT_FALSE(queue_->Get(&msg, 0));
  queue_->Restart();
  EXPECT_FALSE(queue_->IsQuitting());
  queue_->Post(kHere, &handler_, 4);
  DrainDue();
  // Restart only lets new posts in; messages 1 to 3, dropped while quitting, do not come back.
  EXPECT_EQ(handler_.ids, (std::vector<uint32_t>{4}));
}

// Each case posts 2 handlers x 2 ids x 3 kinds of message = 12. Clearing handler_ with id 1
// matches 3 of them, so 3 + 6 = 9 are kept and 12 - 9 = 3 payloads are destroyed by Clear; the
// drain then brings the count to 12.
TEST_F(MessageQueueTest, ClearMatchesHandlerAndId) {
  RecordingHandler other;
  struct Case {
    MessageHandler* handler;
    uint32_t id;
    std::vector<uint32_t> left_for_mine;
    std::vector<uint32_t> left_for_other;
  };
  const std::vector<Case> cases = {
      {&handler_, 1, {2, 2, 2}, {1, 2, 1, 2, 1, 2}},
      {&handler_, MQID_ANY, {}, {1, 2, 1, 2, 1, 2}},
      {nullptr, 2, {1, 1, 1}, {1, 1, 1}},
      {nullptr, MQID_ANY, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << " any handler " << (c.handler == nullptr));
    // The handlers are shared by all cases, so ids left from the previous one would spoil the
    // comparison.
    handler_.ids.clear();
    other.ids.clear();
    int destroyed = 0;
    int posted = 0;
    for (RecordingHandler* h : {&handler_, &other}) {
      for (uint32_t id : {1u, 2u}) {
        queue_->Post(kHere, h, id, new CountedData(&destroyed));
        queue_->PostAt(kHere, NowMs() - 10, h, id, new CountedData(&destroyed));
        queue_->PostDelayedCancelable(kHere, 0, h, id, new CountedData(&destroyed));
        posted += 3;
      }
    }
    // The first message waits as the peeked one, so Clear has to look there too.
    Message peeked;
    // The peeked message is the first post, handler_ with id 1. It matches in every case but the
    // one for id 2, where it has to survive. The queue still owns its payload, so `peeked` must
    // not be used after the Clear.
    ASSERT_TRUE(queue_->Peek(&peeked, 0));
    queue_->Clear(c.handler, c.id);
    const size_t kept = c.left_for_mine.size() + c.left_for_other.size();
    EXPECT_EQ(destroyed, posted - static_cast<int>(kept));
    DrainDue();
    std::vector<uint32_t> mine = handler_.ids;
    std::vector<uint32_t> theirs = other.ids;
    // Only which messages survive is in question here, not their order, so both sides are sorted.
    std::sort(mine.begin(), mine.end());
    std::sort(theirs.begin(), theirs.end());
    std::vector<uint32_t> want_mine = c.left_for_mine;
    std::vector<uint32_t> want_theirs = c.left_for_other;
    std::sort(want_mine.begin(), want_mine.end());
    std::sort(want_theirs.begin(), want_theirs.end());
    EXPECT_EQ(mine, want_mine);
    EXPECT_EQ(theirs, want_theirs);
    EXPECT_EQ(destroyed, posted);
  }
}

// The three posts cover an immediate, a delayed and a cancelable message, so one Clear has to
// collect from every place where a message can wait.
TEST_F(MessageQueueTest, ClearIntoAListHandsOverThePayloads) {
  int destroyed = 0;
  queue_->Post(kHere, &handler_, 1, new CountedData(&destroyed, 10));
  queue_->PostDelayed(kHere, 60000, &handler_, 2, new CountedData(&destroyed, 20));
  queue_->PostDelayedCancelable(kHere, 60000, &handler_, 3, new CountedData(&destroyed, 30));
  MessageList removed;
  queue_->Clear(&handler_, MQID_ANY, &removed);
  EXPECT_EQ(destroyed, 0);
  ASSERT_EQ(removed.size(), 3u);
  std::vector<int> values;
  for (Message& msg : removed) {
    // The cast holds because every payload posted in this test is a CountedData. The value has to
    // be read before the delete below.
    values.push_back(static_cast<CountedData*>(msg.pdata)->value);
    delete msg.pdata;
  }
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<int>{10, 20, 30}));
  queue_.reset();
  // Still 3 after the queue is gone: it kept no pointer to a payload it had handed over.
  EXPECT_EQ(destroyed, 3);
}

TEST_F(MessageQueueTest, PeekedMessageIsReturnedAgainByGet) {
  queue_->Post(kHere, &handler_, 5);
  queue_->Post(kHere, &handler_, 6);
  Message first;
  ASSERT_TRUE(queue_->Peek(&first, 0));
  Message again;
  ASSERT_TRUE(queue_->Peek(&again, 0));
  EXPECT_EQ(again.message_id, 5u);
  Message got;
  ASSERT_TRUE(queue_->Get(&got, 0));
  EXPECT_EQ(got.message_id, 5u);
  ASSERT_TRUE(queue_->Get(&got, 0));
  EXPECT_EQ(got.message_id, 6u);
}

// The dispose message is used up inside Get, which deletes the payload and goes on to the next
// message. The count is therefore 1 without any Dispatch, and the caller never sees the id.
TEST_F(MessageQueueTest, DisposeMessageOnlyDeletesItsPayload) {
  int destroyed = 0;
  queue_->Post(kHere, &handler_, MQID_DISPOSE, new CountedData(&destroyed));
  queue_->Post(kHere, &handler_, 7);
  Message msg;
  ASSERT_TRUE(queue_->Get(&msg, 0));
  EXPECT_EQ(msg.message_id, 7u);
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(handler_.ids.empty());
}

TEST_F(MessageQueueTest, GetDelay) {
  EXPECT_EQ(queue_->GetDelay(), MessageQueue::kForever);
  queue_->PostAt(kHere, NowMs() - 50, &handler_, 1);
  EXPECT_EQ(queue_->GetDelay(), 0);  // Overdue, never negative.
  DrainDue();
  queue_->Post(kHere, &handler_, 2);
  queue_->PostDelayed(kHere, 60000, &handler_, 3);
  // The waiting immediate message decides: the result is 0, not the 60000 ms of the delayed one.
  EXPECT_EQ(queue_->GetDelay(), 0);
}

// Nothing is taken out, so the list length and the post counter rise together and each line shows
// the same number twice. 1000 itself is silent and 1250 stops short of 1300, which leaves the
// lines for 1100 and 1200.
TEST_F(MessageQueueTest, WarnsAboutALongListEveryHundredAfterAThousand) {
  qx::test::LogCapture log(LS_WARNING);
  for (int i = 0; i < 1250; ++i) queue_->Post(kHere, &handler_, 1);
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("[WARNING]"), std::string::npos);
  EXPECT_NE(lines[0].find("MessageQueue msgq_ size seems too large 1100, posted_from: "
                          "Poster@poster.cc:12 msg_ref: 1100\n"),
            std::string::npos);
  EXPECT_NE(lines[1].find("MessageQueue msgq_ size seems too large 1200, posted_from: "
                          "Poster@poster.cc:12 msg_ref: 1200\n"),
            std::string::npos);
}

// A handler that takes its message's id in milliseconds of the clock.
class SlowHandler : public MessageHandler {
 public:
  explicit SlowHandler(mrtc::SimulatedClock* clock) : clock_(clock) {}
  // Moving the clock inside the handler makes the queue measure exactly the id as the dispatch
  // time. The payload is not deleted because this handler is only posted messages without one.
  void OnMessage(Message* msg) override { clock_->AdvanceTimeMilliseconds(msg->message_id); }

 private:
  mrtc::SimulatedClock* const clock_;
};

TEST_F(MessageQueueTest, HandlerTakingFiftyMillisecondsOrMoreIsLogged) {
  SlowHandler slow(&clock_);
  // The slow-dispatch line has INFO level, so capturing from LS_WARNING up, as the other log tests
  // do, would miss it.
  qx::test::LogCapture log(LS_INFO);
  queue_->Post(kHere, &slow, 49);
  DrainDue();
  EXPECT_EQ(log.count(), 0u);
  queue_->Post(kHere, &slow, 50);
  DrainDue();
  ASSERT_EQ(log.count(), 1u);
  const std::string line = log.last();
  EXPECT_NE(line.find("[INFO]"), std::string::npos);
  EXPECT_NE(line.find("Message took 50ms to dispatch. Posted from: Poster@poster.cc:12 msg_id 50 "
                      "gCheckPerformance 0\n"),
            std::string::npos);
}

TEST_F(MessageQueueTest, TimeSensitiveMessageLaterThan150MillisecondsIsReported) {
  qx::test::LogCapture log(LS_WARNING);
  queue_->Post(kHere, &handler_, 8, nullptr, true);
  // Exactly 150 ms late is still accepted; the report needs more than that.
  AdvanceAndDrain(150);
  EXPECT_EQ(log.count(), 0u);
  queue_->Post(kHere, &handler_, 9, nullptr, true);
  AdvanceAndDrain(200);
  ASSERT_EQ(log.count(), 1u);
  EXPECT_NE(log.last().find("Get: id: 9  delay: 200ms"), std::string::npos);
  // Being late is only logged: both messages still reach the handler.
  EXPECT_EQ(handler_.ids, (std::vector<uint32_t>{8, 9}));
}

TEST_F(MessageQueueTest, PostedFunctorRunsOnDispatch) {
  int runs = 0;
  // A unique_ptr makes the functor move-only, so this compiles only as long as PostTask moves the
  // functor all the way into its message and never copies it.
  auto owned = std::make_unique<int>(41);
  queue_->PostTask(kHere, [&runs, p = std::move(owned)] { runs += *p + 1; });
  EXPECT_EQ(runs, 0);
  DrainDue();
  EXPECT_EQ(runs, 42);
}

class DestroyWatcher : public sigslot::has_slots<> {
 public:
  void OnDestroyed() { ++count; }
  int count = 0;
};

TEST_F(MessageQueueTest, DestructionSignalsOnceAndDeletesEveryPayload) {
  DestroyWatcher watcher;
  queue_->SignalQueueDestroyed.connect(&watcher, &DestroyWatcher::OnDestroyed);
  int destroyed = 0;
  queue_->Post(kHere, &handler_, 1, new CountedData(&destroyed));
  queue_->PostDelayed(kHere, 60000, &handler_, 2, new CountedData(&destroyed));
  queue_->PostDelayedCancelable(kHere, 60000, &handler_, 3, new CountedData(&destroyed));
  // Kept only to ask the manager about this address once the queue is gone; it is not dereferenced
  // after the reset.
  MessageQueue* raw = queue_.get();
  EXPECT_TRUE(MessageQueueManager::IsRegistered(raw));
  queue_.reset();
  EXPECT_FALSE(MessageQueueManager::IsRegistered(raw));
  EXPECT_EQ(watcher.count, 1);
  // Two of the three messages were not due for another minute; destruction does not wait for them
  // but deletes their payloads too.
  EXPECT_EQ(destroyed, 3);
}

// The dying handler has an immediate message in one queue and a delayed one in the other, so its
// destructor must reach both queues and both kinds of storage. The survivor's message in the same
// list has to stay.
TEST(MessageHandlerTest, DyingHandlerIsClearedFromEveryQueue) {
  int destroyed = 0;
  MessageQueue a(std::unique_ptr<SocketServer>(new PhysicalSocketServer()), true);
  MessageQueue b(std::unique_ptr<SocketServer>(new PhysicalSocketServer()), true);
  RecordingHandler survivor;
  {
    RecordingHandler dying;
    a.Post(kHere, &dying, 1, new CountedData(&destroyed));
    b.PostDelayed(kHere, 0, &dying, 2, new CountedData(&destroyed));
    a.Post(kHere, &survivor, 3);
  }
  EXPECT_EQ(destroyed, 2);
  Message msg;
  ASSERT_TRUE(a.Get(&msg, 0));
  EXPECT_EQ(msg.phandler, &survivor);
  EXPECT_FALSE(a.Get(&msg, 0));
  EXPECT_FALSE(b.Get(&msg, 0));
}

// A payload whose destructor destroys a handler that has messages in the same queue.
class HandlerOwningData : public MessageData {
 public:
  explicit HandlerOwningData(MessageHandler* handler) : handler_(handler) {}
  // Deleting the handler runs its destructor, which clears it from every queue. The queue that is
  // deleting this payload is thus entered again from inside its own Clear.
  ~HandlerOwningData() override { delete handler_; }

 private:
  MessageHandler* const handler_;
};

TEST(MessageHandlerTest, PayloadMayDestroyAnotherHandlerWhileBeingCleared) {
  int destroyed = 0;
  MessageQueue queue(std::unique_ptr<SocketServer>(new PhysicalSocketServer()), true);
  RecordingHandler first;
  RecordingHandler* second = new RecordingHandler();
  // Posted first so that it stands ahead of the message being cleared: the nested Clear removes a
  // neighbour from the same list the outer Clear is working on.
  queue.Post(kHere, second, 2, new CountedData(&destroyed));
  queue.Post(kHere, &first, 1, new HandlerOwningData(second));
  // Drops the message of `first`; its payload deletes `second`, whose destructor clears the
  // remaining message and its CountedData. From here on `second` dangles.
  queue.Clear(&first);
  EXPECT_EQ(destroyed, 1);
  Message msg;
  EXPECT_FALSE(queue.Get(&msg, 0));
}

// The manager is made with the first queue and deleted with the last; a handler dying on another
// thread meanwhile must find either a live manager or none, never a deleted one.
TEST(MessageQueueManagerTest, ComingAndGoingQueuesRaceDyingHandlersSafely) {
  std::atomic<bool> stop{false};
  std::thread handlers([&stop] {
    while (!stop.load()) {
      // No message is ever posted to it; the point is its destructor, which consults the manager
      // each time.
      RecordingHandler handler;  // Its destructor clears it from every queue.
    }
  });
  for (int i = 0; i < 2000; ++i) {
    // Only one queue of this loop lives at a time, so with no other queue in the process each pass
    // makes the manager and deletes it again.
    MessageQueue queue(std::unique_ptr<SocketServer>(new PhysicalSocketServer()), true);
    // EXPECT and not ASSERT: an early return would destroy a std::thread that is still joinable,
    // which terminates the process.
    EXPECT_TRUE(MessageQueueManager::IsRegistered(&queue));
  }
  // Must come before the join, since the other thread loops until it sees the flag.
  stop = true;
  handlers.join();
}

}  // namespace
}  // namespace rtc

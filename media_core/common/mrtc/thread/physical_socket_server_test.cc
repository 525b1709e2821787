#include "media_core/common/mrtc/thread/physical_socket_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "media_core/common/base/time_utils.h"
#include "tests/support/log_capture.h"

namespace rtc {
namespace {

// A server without epoll, as on a system that lacks it: its I/O waits use select.
class SelectSocketServer : public PhysicalSocketServer {
 public:
  SelectSocketServer() : PhysicalSocketServer(false) {}
};

enum class Mechanism { kEpoll, kSelect, kPoll };

std::string MechanismName(const testing::TestParamInfo<Mechanism>& info) {
  switch (info.param) {
    case Mechanism::kEpoll:
      return "Epoll";
    case Mechanism::kSelect:
      return "Select";
    case Mechanism::kPoll:
      return "Poll";
  }
  return "";
}

class PhysicalSocketServerWaitTest : public testing::TestWithParam<Mechanism> {
 protected:
  PhysicalSocketServerWaitTest()
      : ss_(GetParam() == Mechanism::kSelect ? new SelectSocketServer()
                                             : new PhysicalSocketServer()) {}

  // The poll wait is the one a message queue uses without I/O processing.
  bool process_io() const { return GetParam() != Mechanism::kPoll; }

  // Waits `cms` and reports how long it took; a wait for an empty pipe must last its time-out.
  int64_t TimedWait(int cms) {
    const int64_t start = TimeMillis();
    EXPECT_TRUE(ss_->Wait(cms, process_io()));
    return TimeMillis() - start;
  }

  std::unique_ptr<PhysicalSocketServer> ss_;
};

TEST_P(PhysicalSocketServerWaitTest, ZeroWaitReturnsTrueWithNothingPending) {
  EXPECT_TRUE(ss_->Wait(0, process_io()));
}

TEST_P(PhysicalSocketServerWaitTest, WakeUpBeforeWaitEndsTheNextWaitAndIsConsumed) {
  ss_->WakeUp();
  EXPECT_TRUE(ss_->Wait(SocketServer::kForever, process_io()));
  // The byte was read: the next wait lasts its full time-out (the clock is in whole
  // milliseconds, hence one less).
  EXPECT_GE(TimedWait(40), 39);
}

TEST_P(PhysicalSocketServerWaitTest, RepeatedWakeUpsWriteOneByte) {
  for (int i = 0; i < 10; ++i) ss_->WakeUp();
  EXPECT_TRUE(ss_->Wait(SocketServer::kForever, process_io()));
  EXPECT_GE(TimedWait(40), 39);
}

TEST_P(PhysicalSocketServerWaitTest, WakeUpFromAnotherThreadEndsAnUnlimitedWait) {
  for (int round = 0; round < 20; ++round) {
    std::thread waker([this] { ss_->WakeUp(); });
    EXPECT_TRUE(ss_->Wait(SocketServer::kForever, process_io()));
    waker.join();
  }
}

INSTANTIATE_TEST_SUITE_P(AllMechanisms, PhysicalSocketServerWaitTest,
                         testing::Values(Mechanism::kEpoll, Mechanism::kSelect, Mechanism::kPoll),
                         MechanismName);

// A dispatcher over a pipe of its own, recording what it is told.
class PipeDispatcher : public Dispatcher {
 public:
  explicit PipeDispatcher(PhysicalSocketServer* ss) : ss_(ss) {
    EXPECT_EQ(pipe(fds_), 0);
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~PipeDispatcher() override {
    close(fds_[0]);
    close(fds_[1]);
  }

  void Poke() { ASSERT_EQ(write(fds_[1], "x", 1), 1); }

  uint32_t GetRequestedEvents() override { return DE_READ; }
  void OnPreEvent(uint32_t ff) override { pre_events |= ff; }
  void OnEvent(uint32_t ff, int err) override {
    events |= ff;
    last_error = err;
    ++deliveries;
    char buf[16];
    while (read(fds_[0], buf, sizeof(buf)) > 0) {
    }
    if (remove_on_event) ss_->Remove(this);
  }
  int GetDescriptor() override { return fds_[0]; }
  bool IsDescriptorClosed() override { return false; }

  uint32_t pre_events = 0;
  uint32_t events = 0;
  int last_error = -1;
  int deliveries = 0;
  bool remove_on_event = false;

 private:
  PhysicalSocketServer* const ss_;
  int fds_[2] = {-1, -1};
};

class PhysicalSocketServerIoTest : public testing::TestWithParam<Mechanism> {
 protected:
  PhysicalSocketServerIoTest()
      : ss_(GetParam() == Mechanism::kSelect ? new SelectSocketServer()
                                             : new PhysicalSocketServer()) {}
  std::unique_ptr<PhysicalSocketServer> ss_;
};

TEST_P(PhysicalSocketServerIoTest, ReadableDescriptorIsDeliveredAsRead) {
  PipeDispatcher dispatcher(ss_.get());
  ss_->Add(&dispatcher);
  dispatcher.Poke();
  // Only a wake-up ends the wait early; the dispatcher's event is delivered on the way.
  EXPECT_TRUE(ss_->Wait(30, true));
  EXPECT_EQ(dispatcher.pre_events, static_cast<uint32_t>(DE_READ));
  EXPECT_EQ(dispatcher.events, static_cast<uint32_t>(DE_READ));
  EXPECT_EQ(dispatcher.last_error, 0);
  ss_->Remove(&dispatcher);
}

TEST_P(PhysicalSocketServerIoTest, WaitWithoutIoIgnoresOtherDispatchers) {
  PipeDispatcher dispatcher(ss_.get());
  ss_->Add(&dispatcher);
  dispatcher.Poke();
  EXPECT_TRUE(ss_->Wait(20, false));
  EXPECT_EQ(dispatcher.deliveries, 0);
  ss_->Remove(&dispatcher);
}

TEST_P(PhysicalSocketServerIoTest, DispatcherRemovingItselfDuringDeliveryGetsNoMoreEvents) {
  qx::test::LogCapture log(LS_WARNING);
  PipeDispatcher dispatcher(ss_.get());
  dispatcher.remove_on_event = true;
  ss_->Add(&dispatcher);
  dispatcher.Poke();
  EXPECT_TRUE(ss_->Wait(30, true));
  EXPECT_EQ(dispatcher.deliveries, 1);
  dispatcher.Poke();
  EXPECT_TRUE(ss_->Wait(30, true));
  EXPECT_EQ(dispatcher.deliveries, 1);
  // The removal took effect once; a second one is reported.
  EXPECT_EQ(log.count(), 0u);
  ss_->Remove(&dispatcher);
  ASSERT_EQ(log.count(), 1u);
  EXPECT_NE(log.last().find("PhysicalSocketServer asked to remove a unknown dispatcher, "
                            "potentially from a duplicate call to Add."),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(IoMechanisms, PhysicalSocketServerIoTest,
                         testing::Values(Mechanism::kEpoll, Mechanism::kSelect), MechanismName);

// A dispatcher whose descriptor is not open.
class DeadDispatcher : public Dispatcher {
 public:
  explicit DeadDispatcher(int fd) : fd_(fd) {}
  uint32_t GetRequestedEvents() override { return DE_READ; }
  void OnPreEvent(uint32_t) override {}
  void OnEvent(uint32_t, int) override {}
  int GetDescriptor() override { return fd_; }
  bool IsDescriptorClosed() override { return true; }

 private:
  const int fd_;
};

// A descriptor number that was open a moment ago and is closed now: within the process's
// descriptor table (select ignores numbers beyond it) but not open.
int ClosedDescriptor() {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  close(fds[1]);
  close(fds[0]);
  return fds[0];
}

TEST(PhysicalSocketServerSelectTest, RepeatingSelectErrorIsLoggedOncePer90Seconds) {
  SelectSocketServer ss;
  const int fd = ClosedDescriptor();
  ASSERT_NE(fd, -1);
  DeadDispatcher dead(fd);
  ss.Add(&dead);
  qx::test::LogCapture log(LS_ERROR);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(ss.Wait(10, true));
  int select_errors = 0;
  for (const std::string& line : log.lines()) {
    if (line.find("[ERROR]") != std::string::npos &&
        line.find("): select : ") != std::string::npos) {
      ++select_errors;
    }
  }
  EXPECT_EQ(select_errors, 1);
  ss.Remove(&dead);
}

TEST(PhysicalSocketServerEpollTest, RegistrationFailuresAreLogged) {
  PhysicalSocketServer ss;
  const int fd = ClosedDescriptor();
  ASSERT_NE(fd, -1);
  DeadDispatcher dead(fd);
  qx::test::LogCapture log(LS_VERBOSE);
  ss.Add(&dead);
  ss.Update(&dead);
  ss.Remove(&dead);
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("[ERROR]"), std::string::npos);
  EXPECT_NE(lines[0].find("epoll_ctl EPOLL_CTL_ADD"), std::string::npos);
  EXPECT_NE(lines[1].find("epoll_ctl EPOLL_CTL_MOD"), std::string::npos);
  // EBADF, not ENOENT: still an error.
  EXPECT_NE(lines[2].find("[ERROR]"), std::string::npos);
  EXPECT_NE(lines[2].find("epoll_ctl EPOLL_CTL_DEL"), std::string::npos);
}

TEST(PhysicalSocketServerTest, SocketMakersAreNotProvided) {
  PhysicalSocketServer ss;
  EXPECT_EQ(ss.CreateSocket(1), nullptr);
  EXPECT_EQ(ss.CreateSocket(2, 1), nullptr);
  EXPECT_EQ(ss.CreateAsyncSocket(1), nullptr);
  EXPECT_EQ(ss.CreateAsyncSocket(2, 1), nullptr);
  EXPECT_EQ(ss.WrapSocket(0), nullptr);
  EXPECT_FALSE(ss.SetPosixSignalHandler(SIGUSR1, [](int) {}));
}

}  // namespace
}  // namespace rtc

// Start-up and single instance with real processes: this test program
// re-executes itself as the aurivo start-up (AURIVO_STARTUP_HELPER=instance)
// with a host whose command target writes every call it receives to a
// shared log file, one "<pid> <call>" line each. Also the instance server
// in this process against real peers: malformed messages, a stalled peer,
// and a peer of another user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/CommandLineMessage.h"
#include "app/InstanceServer.h"
#include "app/core/NotifyCodes.h"
#include "app/RecordingTarget.h"
#include "app/Startup.h"
#include "platform/LocalSocket.h"
#include "platform/RuntimeFolder.h"
#include "support/TempDir.h"

extern char** environ;

namespace aurivo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kHelperVariable = "AURIVO_STARTUP_HELPER";
constexpr const char* kLogVariable = "AURIVO_HELPER_LOG";
constexpr const char* kSocketVariable = "AURIVO_HELPER_SOCKET";
constexpr uint32_t kNobody = 65534;

// --- the helper process ---

class LoggingTarget final : public test::RecordingTarget {
public:
  LoggingTarget(LNotifyQueue& queue, std::string logPath) : queue_(queue), logPath_(std::move(logPath)) {}
  void CloseNow() override {
    RecordingTarget::CloseNow();
    queue_.PostQuit(0);
  }
  void DispatchFor(int32_t ms) override {
    RecordingTarget::DispatchFor(ms);
    queue_.PumpUntil([] { return false; }, ms);
  }
  void Record(const std::string& call) override {
    const std::string line = std::to_string(getpid()) + " " + call + "\n";
    const int fd = open(logPath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    [[maybe_unused]] ssize_t n = write(fd, line.data(), line.size());  // one write: lines never interleave
    close(fd);
  }

private:
  LNotifyQueue& queue_;
  std::string logPath_;
};

class HelperHost final : public LQueueStartupHost {
public:
  explicit HelperHost(const std::string& logPath) : target_(Queue(), logPath) {}
  LCommandTarget* CreateMainWindow() override {
    target_.Record("created");
    return &target_;
  }
  int RunMessageLoop() override {
    target_.Record("loop");
    return LQueueStartupHost::RunMessageLoop();
  }
  void DestroyMainWindow() override { target_.Record("destroyed"); }

private:
  LoggingTarget target_;
};

// Connects to AURIVO_HELPER_SOCKET as user nobody and forwards the command
// line: 0 accepted, 1 ignored, 2 no answer, 3 no connection, 4 no user change.
int ForwardAsNobody(std::span<const std::string> strings) {
  const char* path = std::getenv(kSocketVariable);
  if (!path || setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
      setresuid(kNobody, kNobody, kNobody) != 0)
    return 4;
  LLocalSocket socket;
  if (ConnectLocal(path, 1000, &socket) != ConnectResult::Connected) return 3;
  switch (ForwardCommandLine(socket, strings, 5000)) {
    case ForwardResult::Accepted: return 0;
    case ForwardResult::Ignored: return 1;
    default: return 2;
  }
}

std::vector<std::string> HelperArguments() {
  std::vector<std::string> strings;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string argument;
  while (std::getline(cmdline, argument, '\0')) strings.push_back(argument);
  return strings;
}

// Runs before the test framework when the process was started as a helper;
// _exit keeps the framework (and the leak checker, which cannot follow a
// user change) out of it.
int RunHelperIfAsked() {
  const char* role = std::getenv(kHelperVariable);
  if (!role) return 0;
  const std::vector<std::string> strings = HelperArguments();
  int code = 99;
  if (std::strcmp(role, "instance") == 0) {
    const char* log = std::getenv(kLogVariable);
    HelperHost host(log ? log : "/dev/null");
    code = RunStartup(strings, host);
  } else if (std::strcmp(role, "nobody") == 0) {
    code = ForwardAsNobody(strings);
  }
  std::fflush(nullptr);
  _exit(code);
}

[[maybe_unused]] const int kHelperRan = RunHelperIfAsked();

// --- the test side ---

pid_t Spawn(const std::string& role, const std::vector<std::string>& arguments) {
  std::vector<std::string> strings = {"/proc/self/exe"};
  strings.insert(strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  setenv(kHelperVariable, role.c_str(), 1);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ);
  unsetenv(kHelperVariable);
  return error == 0 ? pid : -1;
}

// The exit code, or -1 when the process did not end in time (it is killed).
int WaitExit(pid_t pid, std::chrono::milliseconds limit = 20s) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0 || Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(5ms);
  }
}

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

class StartupTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) oldRuntime_ = old;
    runtime_ = temp_.File("run");
    ASSERT_EQ(mkdir(runtime_.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    log_ = temp_.File("calls.log");
    setenv(kLogVariable, log_.c_str(), 1);
  }
  void TearDown() override {
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (oldRuntime_.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    unsetenv(kLogVariable);
  }

  pid_t StartInstance(const std::vector<std::string>& arguments = {}) {
    const pid_t pid = Spawn("instance", arguments);
    if (pid > 0) children_.push_back(pid);
    return pid;
  }
  int Finish(pid_t pid) {
    const int code = WaitExit(pid);
    std::erase(children_, pid);
    return code;
  }
  // A second start that must forward and end with 0.
  void SecondStart(const std::vector<std::string>& arguments) {
    const pid_t pid = StartInstance(arguments);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Finish(pid), 0);
    EXPECT_TRUE(CallsOf(pid).empty()) << "a second start made a window";
  }

  std::vector<std::string> CallsOf(pid_t pid) const {
    std::ifstream file(log_);
    const std::string prefix = std::to_string(pid) + " ";
    std::vector<std::string> calls;
    for (std::string line; std::getline(file, line);)
      if (line.rfind(prefix, 0) == 0) calls.push_back(line.substr(prefix.size()));
    return calls;
  }
  // Waits until `pid` has logged `call` `times` times.
  bool WaitForCall(pid_t pid, const std::string& call, size_t times = 1) const {
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
      const std::vector<std::string> calls = CallsOf(pid);
      if (static_cast<size_t>(std::count(calls.begin(), calls.end(), call)) >= times) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  test::TempDir temp_;
  std::string runtime_;
  std::string log_;
  std::string oldRuntime_;
  std::vector<pid_t> children_;
};

TEST_F(StartupTest, SecondStartsForwardTheirCommandLines) {
  const pid_t first = StartInstance();
  ASSERT_GT(first, 0);
  ASSERT_TRUE(WaitForCall(first, "loop"));
  struct stat folder {};
  ASSERT_EQ(lstat(InstanceFolder().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u) << "other users must not reach the instance socket";
  EXPECT_TRUE(IsInstanceRunning("Aurivo"));
  EXPECT_FALSE(IsInstanceRunning("Framecatch"));

  SecondStart({"-start"});
  SecondStart({"-start"});  // already on: stays on
  SecondStart({"-stop"});
  SecondStart({});          // bare: raise
  // 200 arguments: string 127 (the last forwarded) switches on, the -stop
  // options after it never arrive.
  std::vector<std::string> many(199, "-stop");
  for (size_t i = 0; i < 126; ++i) many[i] = "pad" + std::to_string(i);
  many[126] = "-start";
  SecondStart(many);
  SecondStart({"-shutdown"});

  EXPECT_EQ(Finish(first), 0);
  const std::vector<std::string> expected = {"created", "loop",      "toggle on", "toggle off", "raise",
                                             "toggle on", "close", "destroyed"};
  EXPECT_EQ(CallsOf(first), expected);
  EXPECT_FALSE(Exists(InstanceSocketPath())) << "the instance socket outlived the instance";
  EXPECT_FALSE(IsInstanceRunning("Aurivo"));
}

TEST_F(StartupTest, FirstStartCarriesOutItsOwnCommandLine) {
  const pid_t first = StartInstance({"-launch", "https://radio.example", "-m", "-shutdown"});
  ASSERT_GT(first, 0);
  EXPECT_EQ(Finish(first), 0);
  const std::vector<std::string> expected = {
      "created", "log 마이크에서 녹음이 전환됨 켜기.", "mic on", "toggle on", "open https://radio.example",
      "close",   "loop",                                 "destroyed"};
  EXPECT_EQ(CallsOf(first), expected);
}

// "-stop" and "-shutdown" are for a running instance: without one the start
// ends at once instead of becoming a recorder.
TEST_F(StartupTest, StopOrShutdownWithoutAnInstanceStartsNone) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-stop"}, {"-shutdown"}, {"--headless", "-Stop", "-shutdown"}}) {
    const pid_t start = StartInstance(arguments);
    ASSERT_GT(start, 0);
    EXPECT_EQ(Finish(start), 0) << arguments[0];
    EXPECT_TRUE(CallsOf(start).empty()) << arguments[0];
    EXPECT_FALSE(Exists(InstanceSocketPath())) << arguments[0];
  }
  // With an instance the same command line reaches it.
  const pid_t first = StartInstance({"-start"});
  ASSERT_GT(first, 0);
  ASSERT_TRUE(WaitForCall(first, "loop"));
  SecondStart({"-stop"});
  EXPECT_TRUE(WaitForCall(first, "toggle off"));
  SecondStart({"-shutdown"});
  EXPECT_EQ(Finish(first), 0);
}

TEST_F(StartupTest, LauncherLearnsTheInstanceProcessId) {
  LLocalListener launcher;
  ASSERT_EQ(launcher.Listen(LauncherPipePath()), ListenResult::Listening);
  const pid_t first = StartInstance();
  ASSERT_GT(first, 0);
  ASSERT_TRUE(WaitForCall(first, "loop"));
  const pid_t second = StartInstance({"-start"});

  // Accept the second start's connection and read the 4-byte id.
  LLocalSocket connection;
  const auto deadline = Clock::now() + 10s;
  while (!connection.IsOpen() && Clock::now() < deadline) {
    connection = launcher.Accept();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(connection.IsOpen());
  uint8_t bytes[4] = {};
  size_t received = 0;
  EXPECT_EQ(connection.Receive(bytes, &received, 5000), SocketIo::Done);
  const uint32_t pid = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  EXPECT_EQ(pid, static_cast<uint32_t>(first));

  EXPECT_EQ(Finish(second), 0);
  EXPECT_TRUE(WaitForCall(first, "toggle on"));
  SecondStart({"-shutdown"});
  EXPECT_EQ(Finish(first), 0);
}

TEST_F(StartupTest, KilledInstanceLeavesASocketTheNextStartTakesOver) {
  const pid_t dead = StartInstance();
  ASSERT_GT(dead, 0);
  ASSERT_TRUE(WaitForCall(dead, "loop"));
  kill(dead, SIGKILL);
  Finish(dead);
  ASSERT_TRUE(Exists(InstanceSocketPath()));

  const pid_t next = StartInstance();
  ASSERT_GT(next, 0);
  ASSERT_TRUE(WaitForCall(next, "loop"));
  SecondStart({"-start"});
  EXPECT_TRUE(WaitForCall(next, "toggle on"));
  SecondStart({"-shutdown"});
  EXPECT_EQ(Finish(next), 0);
}

TEST_F(StartupTest, SimultaneousStartsMakeExactlyOneInstance) {
  constexpr int kStarts = 4;
  std::vector<pid_t> pids;
  for (int i = 0; i < kStarts; ++i) {
    const pid_t pid = StartInstance({"-launch", "addr" + std::to_string(i)});
    ASSERT_GT(pid, 0);
    pids.push_back(pid);
  }
  // Every start but the instance forwards and ends; the instance gets all
  // four addresses, its own included.
  pid_t instance = -1;
  const auto deadline = Clock::now() + 20s;
  while (instance < 0 && Clock::now() < deadline) {
    for (pid_t pid : pids)
      if (!CallsOf(pid).empty()) instance = pid;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(instance, 0);
  for (pid_t pid : pids) {
    if (pid != instance) {
      EXPECT_EQ(Finish(pid), 0);
    }
  }
  for (int i = 0; i < kStarts; ++i) EXPECT_TRUE(WaitForCall(instance, "open addr" + std::to_string(i)));
  size_t created = 0;
  for (pid_t pid : pids) {
    const std::vector<std::string> calls = CallsOf(pid);
    created += static_cast<size_t>(std::count(calls.begin(), calls.end(), "created"));
  }
  EXPECT_EQ(created, 1u);
  SecondStart({"-shutdown"});
  EXPECT_EQ(Finish(instance), 0);
}

// --- the instance server in this process ---

class InstanceServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    path_ = temp_.File("instance");
    ASSERT_EQ(listener_.Listen(path_), ListenResult::Listening);
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override { server_.Stop(); }

  // Sends raw bytes as a second start would and returns the answer byte (-1: none).
  int SendRaw(std::span<const uint8_t> bytes) {
    LLocalSocket client;
    if (ConnectLocal(path_, 1000, &client) != ConnectResult::Connected) return -2;
    // A peer that sends too much may find the connection closed under it;
    // the answer is still waiting to be read.
    [[maybe_unused]] const SocketIo sent = client.Send(bytes, 5000);
    client.EndSending();
    uint8_t answer = 0;
    size_t received = 0;
    [[maybe_unused]] const SocketIo io = client.Receive(std::span<uint8_t>(&answer, 1), &received, 5000);
    return received == 1 ? answer : -1;
  }

  test::TempDir temp_;
  std::string path_;
  LNotifyQueue queue_;
  test::RecordingTarget target_;
  LUrlDispatcher urls_;
  LCommandLineReceiver receiver_{queue_, target_, &urls_};
  LLocalListener listener_;
  LInstanceServer server_{listener_, receiver_};
};

TEST_F(InstanceServerTest, OnlyExactWellFormedMessagesAreQueued) {
  const std::vector<uint8_t> good = BuildCommandLineMessage(std::vector<std::string>{"aurivo", "-start"});
  std::vector<uint8_t> longer = good;
  longer.push_back(1);
  std::vector<uint8_t> countZero = good;
  countZero[0] = 0;
  std::vector<uint8_t> count129 = good;
  count129[0] = 129;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case refused[] = {
      {"nothing", {}},
      {"short", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
      {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"one byte long", longer},
      {"twice the size", std::vector<uint8_t>(2 * good.size(), 1)},
      {"count 0", countZero},
      {"count 129", count129},
  };
  for (const Case& c : refused) EXPECT_EQ(SendRaw(c.bytes), kForwardIgnored) << c.what;
  EXPECT_EQ(server_.RejectedMessages(), std::size(refused));
  EXPECT_EQ(queue_.Pending(), 0u);

  EXPECT_EQ(SendRaw(good), kForwardAccepted);
  EXPECT_EQ(server_.Accepted(), 1u);
  // Delivered on the pumping thread, not the server's.
  EXPECT_TRUE(target_.calls.empty());
  EXPECT_TRUE(queue_.PumpUntil([&] { return !target_.calls.empty(); }, 5000));
  EXPECT_EQ(target_.calls, std::vector<std::string>{"toggle on"});
}

TEST_F(InstanceServerTest, ForwardedUrlReachesTheListener) {
  test::RecordingUrlListener listener;
  urls_.Add(listener);
  LLocalSocket client;
  ASSERT_EQ(ConnectLocal(path_, 1000, &client), ConnectResult::Connected);
  EXPECT_EQ(ForwardCommandLine(client, std::vector<std::string>{"aurivo", "orvel.aurivo:oauth?code=녹음"}),
            ForwardResult::Accepted);
  EXPECT_TRUE(queue_.PumpUntil([&] { return !listener.urls.empty(); }, 5000));
  EXPECT_EQ(listener.urls, std::vector<std::string>{"orvel.aurivo:oauth?code=녹음"});
  EXPECT_TRUE(target_.calls.empty());
  urls_.Remove(listener);
}

TEST_F(InstanceServerTest, StalledPeerDoesNotHoldUpStop) {
  LLocalSocket stalled;
  ASSERT_EQ(ConnectLocal(path_, 1000, &stalled), ConnectResult::Connected);
  const std::vector<uint8_t> half(1000, 0);
  ASSERT_EQ(stalled.Send(half, 1000), SocketIo::Done);
  std::this_thread::sleep_for(50ms);  // the server is now waiting for the rest
  const auto before = Clock::now();
  server_.Stop();
  EXPECT_LT(Clock::now() - before, 2s);
}

TEST_F(InstanceServerTest, PeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "changing to another user needs root";
  // Let nobody reach the socket, so that only the credentials check stands
  // in the way (the real instance folder is private as well).
  ASSERT_EQ(chmod(temp_.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(path_.c_str(), 0666), 0);
  setenv(kSocketVariable, path_.c_str(), 1);
  const pid_t peer = Spawn("nobody", {"-start"});
  unsetenv(kSocketVariable);
  ASSERT_GT(peer, 0);
  EXPECT_EQ(WaitExit(peer), 2);  // connected, but no answer
  EXPECT_EQ(server_.RefusedPeers(), 1u);
  EXPECT_EQ(server_.Accepted(), 0u);
  queue_.Pump();
  EXPECT_TRUE(target_.calls.empty());

  // The same message from this user is taken.
  LLocalSocket client;
  ASSERT_EQ(ConnectLocal(path_, 1000, &client), ConnectResult::Connected);
  EXPECT_EQ(ForwardCommandLine(client, std::vector<std::string>{"aurivo", "-start"}), ForwardResult::Accepted);
}

}  // namespace
}  // namespace aurivo

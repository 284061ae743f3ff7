// The running instance's end of the instance channel.
//
// A second start connects to the instance socket, sends one command-line
// message (app/CommandLineMessage.h), ends its side and waits for a one-byte
// answer: kForwardAccepted once the command line is queued for the
// user-interface thread, kForwardIgnored when the message was refused.
//
// LInstanceServer is the worker that listens: it refuses peers of another
// user (their credentials come from the kernel), reads exactly one message
// within kReceiveTimeoutMs, and posts it as message 1030 to an
// LCommandLineReceiver, which hands it to the command target on the
// user-interface thread. Connections are served one after another.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/core/Notify.h"
#include "app/core/WorkerThread.h"
#include "platform/LocalSocket.h"

namespace aurivo {

inline constexpr uint8_t kForwardIgnored = 0;
inline constexpr uint8_t kForwardAccepted = 1;

// The strings of a forwarded command line: the payload of message 1030,
// owned by the receiver. The message's word holds the count.
class LCommandLinePayload final : public LNotifyPayload {
public:
  explicit LCommandLinePayload(std::vector<std::string> strings) : strings(std::move(strings)) {}
  std::vector<std::string> strings;
};

// Created, used and destroyed on the user-interface thread; the target (and
// the dispatcher, when given) outlive it.
class LCommandLineReceiver final : public LNotifyTarget {
public:
  LCommandLineReceiver(LNotifyLoop& loop, LCommandTarget& target, LUrlDispatcher* urls);

private:
  void OnMessage(LNotifyMessage& message) override;
  LCommandTarget& target_;
  LUrlDispatcher* urls_;
};

class LInstanceServer final : public LWorkerThread {
public:
  // A second start sends at once; this bounds a peer that connects and stalls.
  static constexpr int32_t kReceiveTimeoutMs = 10000;
  static constexpr int32_t kAnswerTimeoutMs = 1000;

  // Serves a listener that is already listening. Both `listener` and
  // `receiver` outlive the server, which is stopped first.
  LInstanceServer(LLocalListener& listener, LNotifyTarget& receiver);
  ~LInstanceServer() override;

  // Counts for diagnostics and tests.
  [[nodiscard]] uint32_t Accepted() const { return accepted_.load(); }
  [[nodiscard]] uint32_t RefusedPeers() const { return refusedPeers_.load(); }
  [[nodiscard]] uint32_t RejectedMessages() const { return rejectedMessages_.load(); }

private:
  void Run() override;
  void Serve(LLocalSocket& connection);

  LLocalListener& listener_;
  LNotifyTarget& receiver_;
  std::vector<uint8_t> buffer_;  // one byte more than a message, to notice a longer one
  std::atomic<uint32_t> accepted_{0};
  std::atomic<uint32_t> refusedPeers_{0};
  std::atomic<uint32_t> rejectedMessages_{0};
};

}  // namespace aurivo

#include "app/InstanceServer.h"

#include "app/CommandLineMessage.h"
#include "app/core/NotifyCodes.h"

namespace aurivo {

namespace {
constexpr int32_t kAcceptRetryMs = 50;
}  // namespace

// --- LCommandLineReceiver ---

LCommandLineReceiver::LCommandLineReceiver(LNotifyLoop& loop, LCommandTarget& target, LUrlDispatcher* urls)
    : LNotifyTarget(loop), target_(target), urls_(urls) {}

void LCommandLineReceiver::OnMessage(LNotifyMessage& message) {
  if (message.message != kCommandLineMessage) return;
  const auto* payload = dynamic_cast<const LCommandLinePayload*>(message.payload.get());
  if (!payload || payload->strings.empty()) return;
  HandleCommandLine(payload->strings, true, target_, urls_);
}

// --- LInstanceServer ---

LInstanceServer::LInstanceServer(LLocalListener& listener, LNotifyTarget& receiver)
    : LWorkerThread("instance"), listener_(listener), receiver_(receiver), buffer_(kCommandLineMessageSize + 1) {}

LInstanceServer::~LInstanceServer() { Stop(); }

void LInstanceServer::Run() {
  while (WaitStopOr(listener_.Handle()) == kWaitHandle) {
    LLocalSocket connection = listener_.Accept();
    if (!connection.IsOpen()) {
      // Out of descriptors leaves the listener readable: pause rather than spin.
      if (WaitStop(kAcceptRetryMs)) break;
      continue;
    }
    Serve(connection);
  }
}

void LInstanceServer::Serve(LLocalSocket& connection) {
  // Only this user's own programs may steer the recorder; anyone else is
  // dropped before a byte of theirs is read.
  if (!connection.PeerIsSameUser()) {
    refusedPeers_.fetch_add(1);
    return;
  }
  size_t received = 0;
  const SocketIo io = connection.Receive(buffer_, &received, kReceiveTimeoutMs, StopHandle());
  if (io == SocketIo::Cancelled) return;

  // The message must end exactly at its size: a peer that is still sending,
  // or sent more, is refused like a short one.
  std::vector<std::string> strings;
  uint8_t answer = kForwardIgnored;
  if (io == SocketIo::Closed && received == kCommandLineMessageSize &&
      ParseCommandLineMessage(std::span<const uint8_t>(buffer_.data(), received), &strings)) {
    const uint64_t count = strings.size();
    if (receiver_.PostMessage(kCommandLineMessage, count, 0,
                              std::make_unique<LCommandLinePayload>(std::move(strings))))
      answer = kForwardAccepted;
  }
  (answer == kForwardAccepted ? accepted_ : rejectedMessages_).fetch_add(1);
  [[maybe_unused]] const SocketIo sent =
      connection.Send(std::span<const uint8_t>(&answer, 1), kAnswerTimeoutMs, StopHandle());
}

}  // namespace aurivo

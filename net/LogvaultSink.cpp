/*
 * Streams a recording to a Logvault server as GSM frames, falling back to a WAV file. The
 * session's Write copies samples into a ring and advances written_. A worker thread connects to
 * one of the listed servers, sends a greeting with the access code and then the recording name,
 * sends one message per encoded frame, and advances read_. Both counters only grow, and their
 * difference is the ring's fill. When the worker fails or the ring overflows, TakeOver stops the
 * worker, opens the fallback file and flushes the unsent samples into it, and from then on Write
 * goes to that file.
 */
#include "net/LogvaultSink.h"

#include <algorithm>
#include <cstring>

#include "platform/Utf16.h"

namespace aurivo {

namespace {

constexpr uint8_t kGreetingTag = 0x1B;
constexpr uint8_t kAnswerTag = 0x3C;
constexpr uint8_t kStatusAccepted = 0;
constexpr uint8_t kStatusRefused = 3;
constexpr uint8_t kNameTag = 0xFF;
constexpr uint8_t kFrameTag = 0x80;
constexpr size_t kCodeFieldBytes = 64;
constexpr size_t kMaxNameBytes = 255;
// A frame message is the tag byte, a length byte, then the packed frame.
constexpr size_t kFrameMessageBytes = 2 + kGsmFrameBytes;
constexpr size_t kFrameSamples = kGsmFrameSamples;

// Where the next recording starts in the server list.
std::atomic<size_t> gNextServer{0};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Commas separate items; double quotes group text that may hold commas and blanks, and "" inside
// quotes is a literal quote. Outside quotes, blanks before an item's first character are skipped
// and trailing blanks are trimmed, and empty items are dropped. For ` a , "b, c " ,,` the result
// is "a" and "b, c ": the blank after the closing quote is trimmed back to keep (5), and ",," adds
// nothing.
std::vector<std::string> SplitLogvaultServers(std::string_view list) {
  std::vector<std::string> items;
  std::string item;
  size_t keep = 0;  // item length that trailing-blank trimming may not cut (quoted text)
  bool quoted = false;
  auto finish = [&] {
    size_t end = item.size();
    while (end > keep && IsBlank(item[end - 1])) --end;
    item.resize(end);
    if (!item.empty()) items.push_back(item);
    item.clear();
    keep = 0;
  };
  for (size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    if (quoted) {
      if (c != '"') {
        item += c;
      } else if (i + 1 < list.size() && list[i + 1] == '"') {
        item += '"';
        ++i;
      } else {
        quoted = false;
      }
      // Moves the trim limit past quoted text, so blanks inside the quotes survive finish().
      keep = item.size();
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      finish();
    } else if (!(item.empty() && IsBlank(c))) {
      item += c;
    }
  }
  finish();
  return items;
}

std::array<uint8_t, 66> LogvaultGreeting(std::string_view accessCode) {
  std::array<uint8_t, 66> greeting{};
  greeting[0] = kGreetingTag;
  greeting[1] = 0x00;
  // At most 63 bytes are copied, so the 64-byte code field always ends in a zero byte, and the
  // zero-initialised array pads shorter codes. A 70-byte code sends its first 63 bytes, and
  // greeting[65] stays 0.
  const size_t bytes = std::min(accessCode.size(), kCodeFieldBytes - 1);
  std::memcpy(greeting.data() + 2, accessCode.data(), bytes);
  return greeting;
}

size_t LLogvaultSink::NextServerIndex() { return gNextServer.load(); }

LLogvaultSink::LLogvaultSink(std::string_view serverList, std::string_view accessCode,
                             std::string_view recordingName, LOutputLogFunction log,
                             LLogvaultFallbackOpener fallback)
    : LSoundSink(kSampleRate, 1),
      LWorkerThread("logvault"),
      serverList_(CutToUtf16Units(serverList, kTextUnits)),
      accessCode_(CutToUtf16Units(accessCode, kTextUnits)),
      name_(recordingName),
      log_(std::move(log)),
      fallbackOpener_(std::move(fallback)),
      ring_(new float[kRingSamples]) {
  // Without a worker nothing would empty the ring, so the sink is marked failed at once and the
  // first Write calls TakeOver.
  if (!Start(ThreadPriority::Normal)) {
    outcome_.store(kFailed, std::memory_order_release);  // the first push turns to the file
    finished_.store(true, std::memory_order_release);
  }
}

LLogvaultSink::~LLogvaultSink() {
  if (!fallbackActive_) {
    // Let the connection deliver what the ring still holds, briefly.
    ending_.store(true, std::memory_order_release);
    dataEvent_.Set();
    finishedEvent_.Wait(kDrainLimitMs);
    Stop();
    // Compared only after Stop, so the worker can no longer advance read_. Samples still pending
    // after an undelivered stream go to the fallback file.
    const bool unsent = written_.load(std::memory_order_relaxed) > read_.load(std::memory_order_acquire);
    if (outcome_.load(std::memory_order_acquire) != kDelivered && unsent) TakeOver(false);
  }
  Stop();
  fallback_.Release();  // finishes the file
}

void LLogvaultSink::Log(std::string_view line, bool error) const {
  if (log_) log_(line, error);
}

// --- the session's side ---

void LLogvaultSink::Write(const float* samples, int32_t count) {
  if (!samples || count <= 0) return;
  // Counts every sample, including those that go to the file.
  framesWritten_ += count;
  if (!fallbackActive_) {
    if (outcome_.load(std::memory_order_acquire) == kFailed) {
      TakeOver(false);
    } else {
      const uint64_t read = read_.load(std::memory_order_acquire);
      const size_t n = static_cast<size_t>(count);
      // writtenLocal_ - read is the number of samples not yet sent. The push fits only if that
      // number plus n is at most kRingSamples; otherwise TakeOver keeps all of them.
      if (writtenLocal_ - read + n <= kRingSamples) {
        const size_t at = static_cast<size_t>(writtenLocal_ % kRingSamples);
        // A push that reaches the ring's end is split: the first part fills up to the end and the
        // rest starts at index 0. With no wrap, n - first is 0 and the second copy copies nothing.
        const size_t first = std::min(n, kRingSamples - at);
        std::memcpy(ring_.get() + at, samples, first * sizeof(float));
        std::memcpy(ring_.get(), samples + first, (n - first) * sizeof(float));
        writtenLocal_ += n;
        // The release store publishes the copied samples before the worker can see the new count.
        written_.store(writtenLocal_, std::memory_order_release);
        dataEvent_.Set();
        return;
      }
      TakeOver(true);  // the server fell more than the ring behind
    }
  }
  // Once the file has failed, later samples are dropped, and the session has been told through
  // SetFailed.
  if (!fallback_->Failed()) {
    fallback_->Write(samples, count);
    if (fallback_->Failed()) SetFailed();
  }
}

void LLogvaultSink::TakeOver(bool overflow) {
  // The worker is stopped before FlushRing reads read_, so the two never move it at the same time.
  Stop();  // every wait of the worker watches the stop event
  fallbackActive_ = true;
  if (fallbackOpener_) fallback_ = fallbackOpener_(fallbackPath_);
  if (fallback_->Failed()) {
    fallbackPath_.clear();
    Log(logvault_text::kFallbackFailed, true);
    SetFailed();  // the session reports it like any output that cannot be written
    return;
  }
  Log(std::string(overflow ? logvault_text::kFallbackOverflow : logvault_text::kFallback) + fallbackPath_, false);
  FlushRing();
}

// Copies the unsent span in at most two pieces: from the read position to the ring's end, then
// from index 0.
void LLogvaultSink::FlushRing() {
  uint64_t read = read_.load(std::memory_order_acquire);
  const uint64_t written = written_.load(std::memory_order_relaxed);
  while (read < written && !fallback_->Failed()) {
    const size_t at = static_cast<size_t>(read % kRingSamples);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(written - read, kRingSamples - at));
    fallback_->Write(ring_.get() + at, static_cast<int32_t>(n));
    read += n;
  }
  // Stored so that the destructor's unsent check sees the flushed samples as taken.
  read_.store(read, std::memory_order_release);
  if (fallback_->Failed()) SetFailed();
}

// --- the worker ---

void LLogvaultSink::Run() {
  const bool delivered = Stream();
  // finishedEvent_ ends the destructor's wait early.
  outcome_.store(delivered ? kDelivered : kFailed, std::memory_order_release);
  finished_.store(true, std::memory_order_release);
  finishedEvent_.Set();
}

bool LLogvaultSink::Stream() {
  const LCancel cancel{StopHandle()};
  LSocket socket;
  if (!ConnectToAServer(socket, cancel)) return false;
  if (!Greet(socket, cancel)) return false;
  return SendFrames(socket, cancel);
}

bool LLogvaultSink::ConnectToAServer(LSocket& socket, const LCancel& cancel) {
  const std::vector<std::string> servers = SplitLogvaultServers(serverList_);
  if (servers.empty()) return false;
  // Consecutive recordings start with different servers.
  size_t first = gNextServer.load();
  while (!gNextServer.compare_exchange_weak(first, (first + 1) % servers.size())) {
  }
  first %= servers.size();
  for (size_t attempt = 0; attempt < servers.size(); ++attempt) {
    const std::string& server = servers[(first + attempt) % servers.size()];
    LResolvedAddress address;
    // A name that neither resolves nor is cancelled falls through to the log line and the next
    // server.
    const ResolveResult resolved = Resolve(server, kDefaultPort, &address, kResolveLimitMs, cancel);
    if (resolved == ResolveResult::Cancelled) return false;
    if (resolved == ResolveResult::Resolved) {
      const SocketIo connected = socket.Connect(address, kConnectLimitMs, cancel);
      if (connected == SocketIo::Done) return true;
      if (connected == SocketIo::Cancelled) return false;
    }
    Log(std::string(logvault_text::kCannotConnect) + server, false);
  }
  return false;
}

bool LLogvaultSink::Greet(LSocket& socket, const LCancel& cancel) {
  const std::array<uint8_t, 66> greeting = LogvaultGreeting(accessCode_);
  SocketIo io = socket.Send(greeting, kTransferLimitMs, cancel);
  if (io != SocketIo::Done) {
    if (io != SocketIo::Cancelled) Log(logvault_text::kBroken, true);
    return false;
  }
  std::array<uint8_t, 2> answer{};
  size_t received = 0;
  io = socket.ReceiveExact(answer, &received, kTransferLimitMs, cancel);
  if (io != SocketIo::Done) {
    if (io != SocketIo::Cancelled) Log(logvault_text::kNoAnswer, true);
    return false;
  }
  // The answer must be the tag followed by the accepted or the refused status; any other pair is
  // logged as invalid.
  if (answer[0] != kAnswerTag || (answer[1] != kStatusAccepted && answer[1] != kStatusRefused)) {
    Log(logvault_text::kInvalidAnswer, false);
    return false;
  }
  if (answer[1] == kStatusRefused) {
    Log(logvault_text::kCodeRefused, false);
    return false;
  }
  // The length travels in one byte, so the name is cut to 255 bytes, and only 2 + n bytes are
  // sent.
  const size_t n = std::min(name_.size(), kMaxNameBytes);
  std::array<uint8_t, 2 + kMaxNameBytes> message{};
  message[0] = kNameTag;
  message[1] = static_cast<uint8_t>(n);
  std::memcpy(message.data() + 2, name_.data(), n);
  io = socket.Send(std::span<const uint8_t>(message.data(), 2 + n), kTransferLimitMs, cancel);
  if (io != SocketIo::Done) {
    if (io != SocketIo::Cancelled) Log(logvault_text::kBroken, true);
    return false;
  }
  return true;
}

bool LLogvaultSink::SendFrames(LSocket& socket, const LCancel& cancel) {
  std::array<float, kFrameSamples> samples;
  std::array<uint8_t, kFrameMessageBytes> message{};
  message[0] = kFrameTag;
  message[1] = static_cast<uint8_t>(kGsmFrameBytes);
  LGsmFrameParams params;
  uint64_t read = read_.load(std::memory_order_relaxed);
  for (;;) {
    dataEvent_.Reset();  // before looking, so a push after the look wakes the wait
    uint64_t written = written_.load(std::memory_order_acquire);
    if (written - read < kFrameSamples && ending_.load(std::memory_order_acquire)) {
      written = written_.load(std::memory_order_acquire);  // the last push came before the end
      if (written - read < kFrameSamples) return true;  // a tail under one frame is not sent
    }
    if (written - read < kFrameSamples) {
      if (WaitStopOr(dataEvent_.Handle(), kDataWaitMs) == kWaitStopped) return false;
      continue;
    }
    // Copies one frame out of the ring, wrapping with the modulo.
    for (size_t i = 0; i < kFrameSamples; ++i) samples[i] = ring_[(read + i) % kRingSamples];
    encoder_.EncodeFrame(samples.data(), params);
    PackGsmFrame(params, message.data() + 2);
    // The server never talks while it listens: anything readable is its end.
    uint8_t stray[16];
    size_t strayBytes = 0;
    SocketIo io = socket.ReceiveSome(stray, &strayBytes, 0, cancel);
    if (io == SocketIo::Closed || io == SocketIo::Failed) {
      Log(logvault_text::kBroken, true);
      return false;
    }
    if (io == SocketIo::Cancelled) return false;
    io = socket.Send(message, kTransferLimitMs, cancel);
    if (io != SocketIo::Done) {
      if (io != SocketIo::Cancelled) Log(logvault_text::kBroken, true);
      return false;
    }
    // read_ advances only after a frame's send has succeeded, so a frame whose send failed is
    // still pending for the fallback file. spaceEvent_ is signalled after each sent frame.
    read += kFrameSamples;
    read_.store(read, std::memory_order_release);
    spaceEvent_.Set();
  }
}

}  // namespace aurivo

/*
 * Sends HTTP/1.0 and HTTP/1.1 requests over an LHttpConnection and reads the answers into memory
 * or a file, reporting progress and honouring cancel. Each public call first runs Started to reset
 * status and failure, then Begin parses the URL and connects. It sends a hand-built head, and
 * ReadHead and ReadBody then fill a Sink that is bounded when it writes to memory.
 * FinishConnection records proxy use and the first failure, then closes. The streamed request
 * keeps its connection in streaming_ across Request, RequestBody and RequestFinish, which must be
 * called in that order.
 */
#include "net/HttpClient.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/File.h"

namespace aurivo {
namespace {

// The size of each block SendBody reads from a file and writes to the connection.
constexpr size_t kUploadBlockBytes = 32768;
// Body pieces are read this large; progress still counts the 8192-byte
// pieces the display steps by.
constexpr size_t kReceivePieceBytes = 65536;
constexpr uint64_t kProgressPieceBytes = 8192;
// Without a Content-Length, the GET progress assumes this many bytes.
constexpr uint64_t kAssumedBodyBytes = 104857600;
// Uploads this large show their KB counts in the status text.
constexpr uint64_t kCountedUploadBytes = 65537;

// Adapts the progress object to the plain function-and-context cancel hook that the connection
// polls.
bool AskProgress(void* context) { return static_cast<LHttpProgress*>(context)->IsCancelled(); }

bool IsSuccess(int status) { return status >= 200 && status <= 299; }
bool IsRedirect(int status) { return status >= 300 && status <= 399; }
// RFC 9112 section 6.3: these answers never carry a body.
bool HasNoBody(int status) { return (status >= 100 && status <= 199) || status == 204 || status == 304; }

// Adds the line break that ends the caller's last header, so extraHeaders is passed without one;
// an empty block stays empty so no blank line ends the head early.
std::string HeaderBlock(std::string_view extraHeaders) {
  return extraHeaders.empty() ? std::string() : std::string(extraHeaders) + "\r\n";
}

}  // namespace

// Where a body goes: memory (bounded) or a file.
struct LHttpClient::Sink {
  std::string* memory = nullptr;
  LFile* file = nullptr;
  std::string fileName;
  // Counts every byte offered, including those of a refused piece; ReadBody's progress fraction is
  // computed from it.
  uint64_t written = 0;
  // Checked only for a memory sink; file sinks pass 0 and are unbounded.
  uint64_t limit = kHttpMaxMemoryBodyBytes;

  // The limit is checked before appending, so an over-long answer fails with kTooLarge without
  // growing memory past the limit; with neither memory nor file set, bytes are counted and
  // dropped.
  HttpResult Take(LHttpConnection& connection, std::span<const uint8_t> bytes) {
    written += bytes.size();
    if (memory) {
      if (written > limit)
        return connection.Fail(HttpFailure::kTooLarge, "the answer is larger than " + std::to_string(limit) + " bytes");
      memory->append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } else if (file && file->Write(bytes.data(), bytes.size()) != bytes.size()) {
      return connection.Fail(HttpFailure::kFile, "cannot write " + fileName);
    }
    return HttpResult::kDone;
  }
};

// The stretch of the progress bar a body fills, and the length it assumes
// when the answer gives none.
struct LHttpClient::Stage {
  double from = 0.0;
  double to = 1.0;
  uint64_t assumedLength = kAssumedBodyBytes;
};

// Keeps the open connection, and the body bytes still owed, between Request, RequestBody and
// RequestFinish.
struct LHttpClient::Streaming {
  explicit Streaming(const LCancel& cancel) : connection(cancel) {}
  LHttpConnection connection;
  uint64_t remaining = 0;
};

// cancel_ points at progress_, so every blocking connection step stops when the progress window
// reports a cancel.
LHttpClient::LHttpClient(LHttpProgress& progress) : progress_(progress) {
  cancel_.isCancelled = &AskProgress;
  cancel_.context = &progress_;
}

LHttpClient::~LHttpClient() = default;

// Records the client's own failure; FinishConnection then keeps it rather than the connection's.
HttpResult LHttpClient::Fail(HttpFailure failure, std::string text) {
  failure_ = failure;
  failureText_ = std::move(text);
  return HttpResult::kFailed;
}

// Runs at the start of each public request so that status, failure and proxy use describe that
// request only.
void LHttpClient::Started() {
  status_ = 0;
  failure_ = HttpFailure::kNone;
  failureText_.clear();
  usedProxy_ = false;
}

// Keeps the first reason: one already set here wins, and the connection's is copied only when none
// was recorded. The connection is closed whatever the result.
HttpResult LHttpClient::FinishConnection(LHttpConnection& connection, HttpResult result) {
  usedProxy_ = usedProxy_ || connection.ThroughProxy();
  if (result == HttpResult::kFailed && failure_ == HttpFailure::kNone) {
    failure_ = connection.Failure();
    failureText_ = connection.FailureText();
  }
  connection.Close();
  return result;
}

// simple selects SplitSimpleUrl over SplitUrl. Cancel is checked before connecting, so a request
// cancelled beforehand opens no connection.
HttpResult LHttpClient::Begin(LHttpConnection& connection, std::string_view url, bool simple, int32_t connectMs,
                              LHttpUrl* parsed) {
  if (!(simple ? SplitSimpleUrl(url, parsed) : SplitUrl(url, parsed)))
    return connection.Fail(HttpFailure::kBadUrl, "not a usable URL: " + std::string(url));
  if (progress_.IsCancelled()) return HttpResult::kCancelled;
  return connection.Open(*parsed, connectMs, limits_.handshakeMs);
}

// statusMs bounds the wait for the status line; lineMs bounds each header line.
HttpResult LHttpClient::ReadHead(LHttpConnection& connection, int32_t statusMs, int32_t lineMs,
                                 LHttpHeaders* headers) {
  std::string line;
  for (;;) {
    HttpResult result = connection.ReadLine(&line, statusMs);
    if (result != HttpResult::kDone) return result;
    if (!ParseStatusLine(line, &status_)) {
      status_ = 0;
      return connection.Fail(HttpFailure::kProtocol, "the server did not answer with an HTTP status line");
    }
    *headers = LHttpHeaders{};
    for (;;) {
      result = connection.ReadLine(&line, lineMs);
      if (result != HttpResult::kDone) return result;
      if (line.empty()) break;
      if (!TakeHeaderLine(line, headers))
        return connection.Fail(HttpFailure::kProtocol, "the server sent an oversized or malformed header");
    }
    // An interim answer (100 Continue) is followed by the real one.
    if (status_ >= 200 || status_ < 100) return HttpResult::kDone;
  }
}

// linesWithoutLength selects the line-by-line reading for answers with neither a length nor
// chunking; without it, such a body is read to the end of the connection.
HttpResult LHttpClient::ReadBody(LHttpConnection& connection, const LHttpHeaders& headers, bool linesWithoutLength,
                                 int32_t pieceMs, Sink& sink, const Stage& stage) {
  // 1xx, 204 and 304 answers end here without reading, even if they announced a length.
  if (HasNoBody(status_)) return HttpResult::kDone;
  const uint64_t expected = headers.hasLength ? headers.contentLength : stage.assumedLength;
  // The +1 keeps the divisor at least one for bodies under 8192 bytes. For a Content-Length of
  // 81920, pieces is 11; after 40960 bytes, done is 5/11, and with the stage 0.15 to 0.95 the bar
  // shows 0.15 + 0.8 × 0.4545 ≈ 0.51.
  const double pieces = static_cast<double>(expected / kProgressPieceBytes + 1);
  auto report = [&] {
    const double done = std::min(1.0, static_cast<double>(sink.written) / kProgressPieceBytes / pieces);
    // Capped at 0.95, or at the stage's start when that is higher, so the bar never shows
    // completion while the body is still arriving; a stage of 0.95 to 0.95 holds it still.
    progress_.SetProgress(std::min(stage.from + (stage.to - stage.from) * done, std::max(stage.from, 0.95)));
  };
  std::vector<uint8_t> piece(kReceivePieceBytes);
  // Reads `count` bytes (or, with count UINT64_MAX, up to the end) into the sink.
  auto copy = [&](uint64_t count) -> HttpResult {
    while (count > 0) {
      size_t got = 0;
      bool ended = false;
      // At most 65536 bytes per read, and never more than the bytes still expected.
      const size_t ask = static_cast<size_t>(std::min<uint64_t>(count, piece.size()));
      const HttpResult result = connection.ReadSome(std::span(piece.data(), ask), &got, &ended, pieceMs);
      if (result != HttpResult::kDone) return result;
      // A closed connection is the normal end only when reading to the end; with a known count, it
      // means a truncated body.
      if (ended) {
        if (count == UINT64_MAX) return HttpResult::kDone;
        return connection.Fail(HttpFailure::kConnection, "the server closed the connection " +
                                                             std::to_string(count) + " bytes before the end");
      }
      if (const HttpResult taken = sink.Take(connection, std::span(piece.data(), got)); taken != HttpResult::kDone)
        return taken;
      // Counts down only for a known length; UINT64_MAX stays as the to-the-end marker.
      if (count != UINT64_MAX) count -= got;
      report();
    }
    return HttpResult::kDone;
  };

  if (headers.chunked) {
    std::string line;
    for (;;) {
      uint64_t size = 0;
      HttpResult result = connection.ReadLine(&line, pieceMs);
      if (result != HttpResult::kDone) return result;
      if (!ParseChunkSize(line, &size))
        return connection.Fail(HttpFailure::kProtocol, "the server sent a bad or oversized chunk size");
      // A zero size marks the last chunk, after which only trailers follow.
      if (size == 0) break;
      if ((result = copy(size)) != HttpResult::kDone) return result;
      // A chunk's data must be followed directly by an empty line; any other text means the chunk
      // held more than its size.
      if ((result = connection.ReadLine(&line, pieceMs)) != HttpResult::kDone) return result;
      if (!line.empty()) return connection.Fail(HttpFailure::kProtocol, "a chunk ran past its size");
    }
    // Trailer lines up to the empty one; a server that just closes is forgiven.
    LHttpHeaders trailers;
    // Trailers are checked with TakeHeaderLine and then discarded.
    for (;;) {
      bool ended = false;
      const HttpResult result = connection.ReadLine(&line, pieceMs, &ended);
      if (result != HttpResult::kDone) return result;
      if (ended || line.empty()) return HttpResult::kDone;
      if (!TakeHeaderLine(line, &trailers))
        return connection.Fail(HttpFailure::kProtocol, "the server sent oversized trailers");
    }
  }
  // With a Content-Length, exactly that many bytes are required; an early close fails.
  if (headers.hasLength) return copy(headers.contentLength);
  if (!linesWithoutLength) return copy(UINT64_MAX);
  // Without framing, an HTTP/1.1 answer is taken line by line up to an
  // empty line or the end of the connection.
  std::string line;
  for (;;) {
    bool ended = false;
    const HttpResult result = connection.ReadLine(&line, pieceMs, &ended);
    if (result != HttpResult::kDone) return result;
    if (ended || line.empty()) return HttpResult::kDone;
    line += '\n';
    if (const HttpResult taken = sink.Take(connection, std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
        taken != HttpResult::kDone)
      return taken;
  }
}

// Only 2xx counts; a 3xx that reaches here because redirects are not followed fails with kStatus.
HttpResult LHttpClient::CheckStatus() {
  if (IsSuccess(status_)) return HttpResult::kDone;
  return Fail(HttpFailure::kStatus, "the server answered with status " + std::to_string(status_));
}

// The answer's body into `response`, then its status; a transport failure
// leaves `response` empty, a refused status keeps the body it came with.
HttpResult LHttpClient::ReadAnswerIntoMemory(LHttpConnection& connection, const LHttpHeaders& headers,
                                             HttpResult result, bool linesWithoutLength, int32_t pieceMs,
                                             const Stage& stage, std::string* response) {
  if (result == HttpResult::kDone) {
    // A memory sink bounded by limits_.maxMemoryBodyBytes.
    Sink sink{response, nullptr, {}, 0, limits_.maxMemoryBodyBytes};
    result = ReadBody(connection, headers, linesWithoutLength, pieceMs, sink, stage);
  }
  if (result == HttpResult::kDone) result = CheckStatus();
  if (result != HttpResult::kDone && failure_ != HttpFailure::kStatus) response->clear();
  return result;
}

// --- GET ---

// Connects, sends the GET request and reads the answer's head.
HttpResult LHttpClient::StartGet(LHttpConnection& connection, std::string_view url, std::string_view extraHeaders,
                                 std::string_view query, LHttpHeaders* headers) {
  LHttpUrl parsed;
  HttpResult result = Begin(connection, url, false, limits_.getConnectMs, &parsed);
  if (result == HttpResult::kDone) {
    progress_.SetProgress(0.05);
    // HTTP/1.0 makes the connection end with the answer, so an unframed body can be read to its
    // close. The query is joined with '?' only when one is given.
    result = connection.Send("GET " + parsed.target + (query.empty() ? "" : "?") + std::string(query) +
                                 " HTTP/1.0\r\nHost: " + parsed.host + "\r\n" + HeaderBlock(extraHeaders) + "\r\n",
                             limits_.getLineMs);
  }
  if (result == HttpResult::kDone) progress_.SetProgress(0.1);
  if (result == HttpResult::kDone) result = ReadHead(connection, limits_.getLineMs, limits_.getLineMs, headers);
  return result;
}

HttpResult LHttpClient::Get(std::string_view url, std::string_view extraHeaders, std::string_view query,
                            std::string* response) {
  Started();
  response->clear();
  LHttpConnection connection(cancel_);
  LHttpHeaders headers;
  HttpResult result = StartGet(connection, url, extraHeaders, query, &headers);
  if (result == HttpResult::kDone) progress_.SetProgress(0.15);
  // Called even after a failed start; ReadAnswerIntoMemory then skips the body and clears
  // response.
  result = ReadAnswerIntoMemory(connection, headers, result, false, limits_.getPieceMs, Stage{0.15, 0.95}, response);
  return FinishConnection(connection, result);
}

HttpResult LHttpClient::GetToFile(std::string_view url, std::string_view extraHeaders, std::string_view query,
                                  const std::string& fileName, bool followRedirects) {
  Started();
  LHttpConnection connection(cancel_);
  LHttpHeaders headers;
  HttpResult result = StartGet(connection, url, extraHeaders, query, &headers);
  if (result != HttpResult::kDone) return FinishConnection(connection, result);
  progress_.SetProgress(0.15);
  // The redirect goes to DownloadHop, which sends a plain GET without extraHeaders or the query;
  // hops starts at 1 because this request was the first.
  if (IsRedirect(status_) && followRedirects) {
    usedProxy_ = connection.ThroughProxy();
    connection.Close();
    if (headers.location.empty()) return Fail(HttpFailure::kProtocol, "a redirect without a Location");
    return DownloadHop(ResolveRedirect(url, headers.location), fileName, true, 1);
  }
  // Checked before the file is created, so a refused answer, or a redirect not followed, leaves an
  // existing file untouched.
  if (!IsSuccess(status_)) return FinishConnection(connection, CheckStatus());
  LFile file;
  if (!file.Open(fileName, LFileMode::kCreateTruncate))
    return FinishConnection(connection, Fail(HttpFailure::kFile, "cannot create " + fileName));
  // Writing to a file needs no limit; 0 is unused for a file sink.
  Sink sink{nullptr, &file, fileName, 0, 0};
  return FinishConnection(connection,
                          ReadBody(connection, headers, false, limits_.getPieceMs, sink, Stage{0.15, 0.95}));
}

HttpResult LHttpClient::Download(std::string_view url, const std::string& fileName, bool followRedirects) {
  Started();
  return DownloadHop(url, fileName, followRedirects, 0);
}

// Recursive: each redirect closes this connection and opens a new one. The call fails once hops
// reaches kHttpMaxRedirects, so at most that many redirects are followed.
HttpResult LHttpClient::DownloadHop(std::string_view url, const std::string& fileName, bool followRedirects,
                                    int hops) {
  LHttpConnection connection(cancel_);
  LHttpUrl parsed;
  HttpResult result = Begin(connection, url, true, limits_.downloadConnectMs, &parsed);
  LHttpHeaders headers;
  if (result == HttpResult::kDone)
    result = connection.Send("GET " + parsed.target + " HTTP/1.0\r\nHost: " + parsed.host + "\r\n\r\n",
                             limits_.downloadLineMs);
  if (result == HttpResult::kDone)
    result = ReadHead(connection, limits_.downloadStatusMs, limits_.downloadLineMs, &headers);
  if (result != HttpResult::kDone) return FinishConnection(connection, result);
  if (IsRedirect(status_) && followRedirects) {
    usedProxy_ = usedProxy_ || connection.ThroughProxy();
    connection.Close();
    if (headers.location.empty()) return Fail(HttpFailure::kProtocol, "a redirect without a Location");
    if (hops >= kHttpMaxRedirects) return Fail(HttpFailure::kProtocol, "too many redirects");
    return DownloadHop(ResolveRedirect(url, headers.location), fileName, true, hops + 1);
  }
  if (!IsSuccess(status_)) return FinishConnection(connection, CheckStatus());
  LFile file;
  if (!file.Open(fileName, LFileMode::kCreateTruncate))
    return FinishConnection(connection, Fail(HttpFailure::kFile, "cannot create " + fileName));
  Sink sink{nullptr, &file, fileName, 0, 0};
  return FinishConnection(connection,
                          ReadBody(connection, headers, false, limits_.downloadLineMs, sink, Stage{0.0, 1.0}));
}

// --- requests with a body ---

HttpResult LHttpClient::SendBody(LHttpConnection& connection, const LHttpBody& body, uint64_t size) {
  // An empty fileName means the body is in body.memory; no file is opened then, and the block
  // buffer stays empty.
  LFile file;
  if (!body.fileName.empty() && !file.Open(body.fileName, LFileMode::kRead))
    return Fail(HttpFailure::kFile, "cannot read " + body.fileName);
  std::vector<uint8_t> block(body.fileName.empty() ? 0 : kUploadBlockBytes);
  const uint64_t totalKb = size / 1024;
  uint64_t sent = 0;
  // Nothing is sent for size 0; each pass sends at most 32768 bytes, read from the file at
  // fileOffset + sent.
  while (sent < size) {
    // Bodies of 65537 bytes and more show the sent and total KB; for 100000 bytes, totalKb is 97.
    if (size >= kCountedUploadBytes) {
      char text[96];
      std::snprintf(text, sizeof text, "파일 업로딩... [%llu KB의 %llu]", static_cast<unsigned long long>(sent / 1024),
                    static_cast<unsigned long long>(totalKb));
      progress_.SetText(text, false);
    } else {
      progress_.SetText("파일 업로딩...", false);
    }
    const size_t count = static_cast<size_t>(std::min<uint64_t>(kUploadBlockBytes, size - sent));
    std::span<const uint8_t> bytes;
    if (body.fileName.empty()) {
      bytes = std::span(reinterpret_cast<const uint8_t*>(body.memory.data()) + sent, count);
    } else {
      if (file.ReadAt(body.fileOffset + sent, block.data(), count) != count)
        return Fail(HttpFailure::kFile, "cannot read " + body.fileName);
      bytes = std::span(block.data(), count);
    }
    if (const HttpResult result = connection.Send(bytes, limits_.sendBlockMs); result != HttpResult::kDone)
      return result;
    sent += count;
    // Sending fills 0.1 to 0.95 of the bar; halfway through, it shows 0.1 + 0.85 × 0.5 = 0.525.
    progress_.SetProgress(0.1 + 0.85 * static_cast<double>(sent) / static_cast<double>(size));
  }
  return HttpResult::kDone;
}

HttpResult LHttpClient::Send(std::string_view url, std::string_view method, std::string_view extraHeaders,
                             std::string_view prefixText, const LHttpBody& body, std::string_view contentType,
                             std::string* response) {
  Started();
  response->clear();
  // The size is settled before connecting because it goes into Content-Length.
  uint64_t size = body.memory.size();
  if (!body.fileName.empty()) {
    LFile file;
    if (!file.Open(body.fileName, LFileMode::kRead)) return Fail(HttpFailure::kFile, "cannot read " + body.fileName);
    const uint64_t fileSize = file.Size();
    if (body.fileOffset > fileSize) return Fail(HttpFailure::kFile, body.fileName + " is shorter than the offset");
    // fileLength is clipped to what the file holds past the offset: a 1000-byte file with offset
    // 400 and fileLength 1000 sends 600 bytes.
    size = std::min(body.fileLength, fileSize - body.fileOffset);
  }
  LHttpConnection connection(cancel_);
  LHttpUrl parsed;
  HttpResult result = Begin(connection, url, false, limits_.sendConnectMs, &parsed);
  if (result == HttpResult::kDone) {
    progress_.SetProgress(0.05);
    // Only POST and PUT with a non-empty type get a Content-Type header, so a DELETE sent through
    // Delete carries none.
    const bool typed = (method == "POST" || method == "PUT") && !contentType.empty();
    // The prefix goes out right after the head with its own CRLF, before the body.
    const std::string prefix = prefixText.empty() ? std::string() : std::string(prefixText) + "\r\n";
    // The length counts what follows the head: the prefix text and the body.
    result = connection.Send(std::string(method) + " " + parsed.target + " HTTP/1.1\r\nHost: " + parsed.host +
                                 "\r\n" + HeaderBlock(extraHeaders) +
                                 (typed ? "Content-Type: " + std::string(contentType) + "\r\n" : std::string()) +
                                 "Content-Length: " + std::to_string(size + prefix.size()) + "\r\n\r\n" + prefix,
                             limits_.sendBlockMs);
  }
  if (result == HttpResult::kDone) {
    progress_.SetProgress(0.1);
    progress_.Reset();
    result = SendBody(connection, body, size);
  }
  LHttpHeaders headers;
  if (result == HttpResult::kDone) result = ReadHead(connection, limits_.sendStatusMs, limits_.sendLineMs, &headers);
  // true lets an HTTP/1.1 answer without framing be read line by line; the stage holds the bar at
  // 0.95 while the answer arrives.
  result = ReadAnswerIntoMemory(connection, headers, result, true, limits_.sendLineMs, Stage{0.95, 0.95}, response);
  return FinishConnection(connection, result);
}

HttpResult LHttpClient::Post(std::string_view url, std::string_view extraHeaders, std::string_view prefixText,
                             const LHttpBody& body, std::string_view contentType, std::string* response) {
  return Send(url, "POST", extraHeaders, prefixText, body, contentType, response);
}

HttpResult LHttpClient::Delete(std::string_view url, std::string_view extraHeaders, std::string* response) {
  // The empty body gives Content-Length: 0.
  return Send(url, "DELETE", extraHeaders, "", LHttpBody{}, "application/x-www-form-urlencoded", response);
}

// Reads only the status line: the answer's headers and body are left unread, and only a 2xx status
// succeeds.
HttpResult LHttpClient::PostForm(std::string_view url, std::string_view body) {
  Started();
  LHttpConnection connection(cancel_);
  LHttpUrl parsed;
  HttpResult result = Begin(connection, url, true, limits_.sendConnectMs, &parsed);
  if (result == HttpResult::kDone)
    result = connection.Send("POST " + parsed.target + " HTTP/1.0\r\nHost: " + parsed.host +
                                 "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + std::string(body),
                             limits_.sendBlockMs);
  std::string line;
  if (result == HttpResult::kDone) result = connection.ReadLine(&line, limits_.sendLineMs);
  if (result == HttpResult::kDone && !ParseStatusLine(line, &status_))
    result = connection.Fail(HttpFailure::kProtocol, "the server did not answer with an HTTP status line");
  if (result == HttpResult::kDone) result = CheckStatus();
  return FinishConnection(connection, result);
}

HttpResult LHttpClient::PostTyped(std::string_view url, std::string_view contentType, std::string_view body,
                                  std::string_view extraHeaders, std::string* response) {
  Started();
  response->clear();
  LHttpConnection connection(cancel_);
  LHttpUrl parsed;
  HttpResult result = Begin(connection, url, false, limits_.sendConnectMs, &parsed);
  // Unlike Send, this always writes Content-Type and places the extra headers after the length.
  if (result == HttpResult::kDone)
    result = connection.Send("POST " + parsed.target + " HTTP/1.0\r\nHost: " + parsed.host +
                                 "\r\nContent-Type: " + std::string(contentType) +
                                 "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                                 HeaderBlock(extraHeaders) + "\r\n" + std::string(body),
                             limits_.sendBlockMs);
  LHttpHeaders headers;
  if (result == HttpResult::kDone) result = ReadHead(connection, limits_.sendLineMs, limits_.sendLineMs, &headers);
  result = ReadAnswerIntoMemory(connection, headers, result, false, limits_.sendLineMs, Stage{0.15, 0.95}, response);
  return FinishConnection(connection, result);
}

// --- a streamed request ---

HttpResult LHttpClient::Request(std::string_view method, std::string_view url, uint64_t length,
                                std::string_view extraHeaders, std::string_view version) {
  // Opens a request whose body follows through RequestBody; a RequestBody or RequestFinish without
  // an open request fails with kProtocol.
  Started();
  streaming_ = std::make_unique<Streaming>(cancel_);
  LHttpConnection& connection = streaming_->connection;
  LHttpUrl parsed;
  HttpResult result = Begin(connection, url, true, limits_.sendConnectMs, &parsed);
  if (result == HttpResult::kDone)
    result = connection.Send(std::string(method) + " " + parsed.target + " " + std::string(version) + "\r\nHost: " +
                                 parsed.host + "\r\nContent-Length: " + std::to_string(length) + "\r\n" +
                                 HeaderBlock(extraHeaders) + "\r\n",
                             limits_.sendBlockMs);
  // The announced length, which RequestBody counts down and RequestFinish expects to be zero.
  streaming_->remaining = length;
  // On failure, the connection is closed and the state dropped, so a following RequestBody fails
  // with "no request is open".
  if (result != HttpResult::kDone) {
    FinishConnection(connection, result);
    streaming_.reset();
  }
  return result;
}

HttpResult LHttpClient::RequestBody(std::span<const uint8_t> bytes) {
  if (!streaming_) return Fail(HttpFailure::kProtocol, "no request is open");
  // Excess bytes are refused before any are sent, so the body never exceeds the Content-Length
  // already announced.
  if (bytes.size() > streaming_->remaining) return Fail(HttpFailure::kProtocol, "more body than the length announced");
  const HttpResult result = streaming_->connection.Send(bytes, limits_.sendBlockMs);
  streaming_->remaining -= bytes.size();
  if (result != HttpResult::kDone) {
    FinishConnection(streaming_->connection, result);
    streaming_.reset();
  }
  return result;
}

HttpResult LHttpClient::RequestFinish(std::string* response) {
  response->clear();
  if (!streaming_) return Fail(HttpFailure::kProtocol, "no request is open");
  LHttpConnection& connection = streaming_->connection;
  // A body shorter than announced fails without reading any answer.
  HttpResult result = streaming_->remaining == 0
                          ? HttpResult::kDone
                          : connection.Fail(HttpFailure::kProtocol, "the body is shorter than the length announced");
  LHttpHeaders headers;
  if (result == HttpResult::kDone) result = ReadHead(connection, limits_.sendStatusMs, limits_.sendLineMs, &headers);
  result = ReadAnswerIntoMemory(connection, headers, result, false, limits_.sendLineMs, Stage{0.95, 0.95}, response);
  result = FinishConnection(connection, result);
  // The state is dropped in every case, so each streamed request starts with a new Request.
  streaming_.reset();
  return result;
}

}  // namespace aurivo

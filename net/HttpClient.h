// The HTTP/1.x client: each operation opens its own connection (plain or
// TLS, direct or through the environment's proxy tunnel), sends one request,
// reads the answer and closes the connection before returning.
//
// Operations run on the calling thread and block it; the caller's
// LHttpProgress is asked IsCancelled() at least every 200 ms and drives the
// progress display. Results: kDone (0), kCancelled (1), kFailed (2: time-out,
// connection or protocol error, or a status outside 200-299). After a
// failure, Failure()/FailureText() say why and Status() holds the status
// when one arrived.
//
// Memory is bounded whatever the server sends: lines, headers and chunk
// sizes are limited (net/HttpText.h) and a body read into memory may not
// exceed kHttpMaxMemoryBodyBytes. File bodies are streamed.
//
// Header texts (`extraHeaders`) are "Name: value" lines joined by "\r\n",
// without a line end after the last one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "net/HttpConnection.h"
#include "net/HttpProgress.h"

namespace aurivo {

inline constexpr uint64_t kHttpMaxMemoryBodyBytes = uint64_t{256} << 20;
inline constexpr uint64_t kHttpWholeFile = UINT64_MAX;
// Redirect hops followed before a chain counts as a loop.
inline constexpr int kHttpMaxRedirects = 10;

// Time limits in milliseconds. The defaults are the client's; tests shorten them.
struct LHttpLimits {
  int32_t getConnectMs = 20000;
  int32_t getLineMs = 20000;        // status line and each header line
  int32_t getPieceMs = 40000;       // each body piece
  int32_t sendConnectMs = 40000;
  int32_t sendStatusMs = 1200000;   // the server may process a large upload first
  int32_t sendLineMs = 40000;
  int32_t sendBlockMs = 120000;     // each upload block
  int32_t downloadConnectMs = 60000;
  int32_t downloadStatusMs = 180000;  // the server may prepare the file first
  int32_t downloadLineMs = 60000;
  int32_t handshakeMs = 60000;
  uint64_t maxMemoryBodyBytes = kHttpMaxMemoryBodyBytes;  // an answer body read into memory
};

// A request body: a block of memory, or a stretch of a file.
struct LHttpBody {
  std::string_view memory;   // used when fileName is empty
  std::string fileName;
  uint64_t fileOffset = 0;
  uint64_t fileLength = kHttpWholeFile;  // bytes from fileOffset; kHttpWholeFile: to the end
};

class LHttpClient {
public:
  explicit LHttpClient(LHttpProgress& progress);
  ~LHttpClient();
  LHttpClient(const LHttpClient&) = delete;
  LHttpClient& operator=(const LHttpClient&) = delete;

  [[nodiscard]] LHttpLimits& Limits() { return limits_; }

  // GET (HTTP/1.0) of `url`, "?" and `query` appended when `query` is not
  // empty; the body into `response`. A status outside 200-299 fails after
  // the body has been read (the body stays in `response`); other failures
  // leave `response` empty.
  [[nodiscard]] HttpResult Get(std::string_view url, std::string_view extraHeaders, std::string_view query,
                               std::string* response);
  // The same into a new file `fileName`, created only once a 2xx status
  // arrived. A 3xx status with `followRedirects` fetches its Location as a
  // Download into the same file.
  [[nodiscard]] HttpResult GetToFile(std::string_view url, std::string_view extraHeaders, std::string_view query,
                                     const std::string& fileName, bool followRedirects);

  // `method` (HTTP/1.1) with a body: "Content-Type" only for POST and PUT
  // with a non-empty `contentType`; `prefixText` (and "\r\n") goes before
  // the body. The body is sent in 32768-byte blocks with progress; the
  // answer's body goes into `response` (see Get for failures).
  [[nodiscard]] HttpResult Send(std::string_view url, std::string_view method, std::string_view extraHeaders,
                                std::string_view prefixText, const LHttpBody& body, std::string_view contentType,
                                std::string* response);
  [[nodiscard]] HttpResult Post(std::string_view url, std::string_view extraHeaders, std::string_view prefixText,
                                const LHttpBody& body, std::string_view contentType, std::string* response);
  [[nodiscard]] HttpResult Delete(std::string_view url, std::string_view extraHeaders, std::string* response);

  // POST (HTTP/1.0) of a form body; only the status line is read.
  [[nodiscard]] HttpResult PostForm(std::string_view url, std::string_view body);
  // POST (HTTP/1.0) of `body` with `contentType`; the answer into `response`.
  [[nodiscard]] HttpResult PostTyped(std::string_view url, std::string_view contentType, std::string_view body,
                                     std::string_view extraHeaders, std::string* response);

  // GET (HTTP/1.0) of `url` into the file `fileName`, written piece by
  // piece as it arrives; redirects followed when `followRedirects`. The
  // file is created once a 2xx status arrived and stays, possibly
  // incomplete, when the transfer fails later.
  [[nodiscard]] HttpResult Download(std::string_view url, const std::string& fileName, bool followRedirects = true);

  // A request whose body the caller streams: Request opens the connection
  // and sends the head with Content-Length `length`; RequestBody sends the
  // body's bytes (all of them, `length` in total); RequestFinish reads the
  // answer into `response` and checks its status. `version` is the request
  // line's protocol ("HTTP/1.0" or "HTTP/1.1").
  [[nodiscard]] HttpResult Request(std::string_view method, std::string_view url, uint64_t length,
                                   std::string_view extraHeaders, std::string_view version = "HTTP/1.0");
  [[nodiscard]] HttpResult RequestBody(std::span<const uint8_t> bytes);
  [[nodiscard]] HttpResult RequestFinish(std::string* response);

  // The status of the last answer (0 when none arrived).
  [[nodiscard]] int Status() const { return status_; }
  [[nodiscard]] HttpFailure Failure() const { return failure_; }
  [[nodiscard]] const std::string& FailureText() const { return failureText_; }
  // Whether the last connection went through the proxy tunnel.
  [[nodiscard]] bool UsedProxy() const { return usedProxy_; }

private:
  struct Sink;
  struct Stage;

  HttpResult Begin(LHttpConnection& connection, std::string_view url, bool simple, int32_t connectMs,
                   LHttpUrl* parsed);
  HttpResult ReadHead(LHttpConnection& connection, int32_t statusMs, int32_t lineMs, LHttpHeaders* headers);
  HttpResult StartGet(LHttpConnection& connection, std::string_view url, std::string_view extraHeaders,
                      std::string_view query, LHttpHeaders* headers);
  HttpResult ReadBody(LHttpConnection& connection, const LHttpHeaders& headers, bool linesWithoutLength,
                      int32_t pieceMs, Sink& sink, const Stage& stage);
  HttpResult ReadAnswerIntoMemory(LHttpConnection& connection, const LHttpHeaders& headers, HttpResult result,
                                  bool linesWithoutLength, int32_t pieceMs, const Stage& stage, std::string* response);
  HttpResult SendBody(LHttpConnection& connection, const LHttpBody& body, uint64_t size);
  HttpResult CheckStatus();
  HttpResult DownloadHop(std::string_view url, const std::string& fileName, bool followRedirects, int hops);
  HttpResult FinishConnection(LHttpConnection& connection, HttpResult result);
  HttpResult Fail(HttpFailure failure, std::string text);
  void Started();

  LHttpProgress& progress_;
  LCancel cancel_;
  LHttpLimits limits_;
  int status_ = 0;
  HttpFailure failure_ = HttpFailure::kNone;
  std::string failureText_;
  bool usedProxy_ = false;
  // The connection of a Request in progress.
  struct Streaming;
  std::unique_ptr<Streaming> streaming_;
};

}  // namespace aurivo

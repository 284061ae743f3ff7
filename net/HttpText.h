// The text side of HTTP/1.x (RFC 9112) that needs no connection: request
// targets from URLs, redirect targets, and the response's status line,
// header lines and chunk-size lines. Pure functions over bytes, so the
// fuzzer and the tests drive them directly.
//
// Every size read from a peer is bounded here: a line longer than
// kHttpMaxLineBytes, more header bytes than kHttpMaxHeaderBytes, or a chunk
// larger than kHttpMaxChunkBytes is refused, so a hostile server cannot make
// the client hold unbounded memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace aurivo {

inline constexpr size_t kHttpMaxLineBytes = 16 * 1024;
inline constexpr size_t kHttpMaxHeaderBytes = 256 * 1024;
inline constexpr uint64_t kHttpMaxChunkBytes = uint64_t{1} << 30;

struct LHttpUrl {
  bool secure = false;  // the scheme is "https" in any case
  std::string host;
  uint16_t port = 80;
  std::string target;  // the path with its query, "/" when the URL has none
};

// Scheme-aware splitting: the scheme before "://"; the host up to the first
// of "/", ":" or "?"; a ":" brings a decimal port (1..65535), otherwise 80,
// or 443 for https. False for no scheme, an empty host or a bad port.
[[nodiscard]] bool SplitUrl(std::string_view url, LHttpUrl* out);

// Simple splitting: the host is the text after "//" up to the next "/" (at
// most 259 characters), optionally with ":port" (default 80); the rest is
// the target. "https:" in front selects TLS and port 443 by default.
[[nodiscard]] bool SplitSimpleUrl(std::string_view url, LHttpUrl* out);

// Resolves a Location value against the URL it came from: an absolute URL
// (containing "://") is taken as it is; one beginning with "/" replaces the
// path; otherwise each leading "../" drops the last path segment, each "./"
// is dropped, and the rest is joined to the remaining path with "/".
// Leading blanks of the value are skipped.
[[nodiscard]] std::string ResolveRedirect(std::string_view currentUrl, std::string_view location);

// "HTTP/1.x NNN reason": the status number. False for anything else.
[[nodiscard]] bool ParseStatusLine(std::string_view line, int* status);

// What the header lines say that the client acts on.
struct LHttpHeaders {
  bool hasLength = false;
  uint64_t contentLength = 0;
  bool chunked = false;
  std::string location;
  size_t bytes = 0;  // header bytes seen, for the limit
};

// Takes one header line (without its line end). False when the line breaks
// a limit or holds a Content-Length that is not a decimal number.
[[nodiscard]] bool TakeHeaderLine(std::string_view line, LHttpHeaders* headers);

// A chunk-size line: hexadecimal digits, optionally followed by blanks or a
// ";" and extensions. False for no digits or a size over kHttpMaxChunkBytes.
[[nodiscard]] bool ParseChunkSize(std::string_view line, uint64_t* size);

// Collects one line from received bytes: Add() takes bytes up to and
// including a line feed and reports how many it took; a carriage return
// before the line feed is dropped. Refuses (Failed()) a line over
// kHttpMaxLineBytes.
class LHttpLine {
public:
  size_t Add(std::string_view bytes);
  [[nodiscard]] bool Complete() const { return complete_; }
  [[nodiscard]] bool Failed() const { return failed_; }
  [[nodiscard]] std::string_view Text() const { return text_; }
  void Clear();

private:
  std::string text_;
  bool complete_ = false;
  bool failed_ = false;
};

}  // namespace aurivo

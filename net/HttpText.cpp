/*
 * Splits URLs into host, port and request target, resolves redirect locations, and reads the
 * status, header and chunk-size lines of a response, each as a function over a string view. The
 * header and chunk readers refuse input that breaks the size limits rather than cutting it.
 * LHttpLine gathers one line across reads, so the other readers only see whole lines without their
 * CR LF. A caller feeds received bytes to Add until Complete or Failed, passes Text to
 * ParseStatusLine or TakeHeaderLine, and calls Clear before the next line.
 */
#include "net/HttpText.h"

#include <algorithm>
#include <cstring>

namespace aurivo {
namespace {

// Longest host SplitSimpleUrl accepts, in bytes, counted while any ":port" is still attached.
constexpr size_t kMaxSimpleHost = 259;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // ASCII-only folding: OR-ing 0x20 maps 'A' to 'a', and a pair that matches only after
           // folding counts only when x is a letter, so '@' (0x40) and '`' (0x60) stay unequal.
           return (x | 0x20) == (y | 0x20) && ((x >= 'A' && x <= 'Z') || (x >= 'a' && x <= 'z') || x == y);
         });
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Decimal digits only, at most five, with a value in 1..65535; "", "0" and "65536" are refused,
// and *port is written only on success.
bool ReadPort(std::string_view digits, uint16_t* port) {
  if (digits.empty() || digits.size() > 5) return false;
  uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

bool SplitUrl(std::string_view url, LHttpUrl* out) {
  const size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) return false;
  LHttpUrl parsed;
  parsed.secure = EqualsNoCase(url.substr(0, schemeEnd), "https");
  parsed.port = parsed.secure ? 443 : 80;
  std::string_view rest = url.substr(schemeEnd + 3);
  const size_t hostEnd = std::min(rest.find_first_of("/:?"), rest.size());
  parsed.host = std::string(rest.substr(0, hostEnd));
  if (parsed.host.empty()) return false;
  rest = rest.substr(hostEnd);
  if (!rest.empty() && rest.front() == ':') {
    const size_t portEnd = std::min(rest.find_first_of("/?"), rest.size());
    if (!ReadPort(rest.substr(1, portEnd - 1), &parsed.port)) return false;
    rest = rest.substr(portEnd);
  }
  // What is left here is empty or starts with "/" or "?", so the target always begins with "/".
  parsed.target = rest.empty() ? "/" : rest.front() == '?' ? "/" + std::string(rest) : std::string(rest);
  *out = std::move(parsed);
  return true;
}

bool SplitSimpleUrl(std::string_view url, LHttpUrl* out) {
  const size_t slashes = url.find("//");
  if (slashes == std::string_view::npos) return false;
  LHttpUrl parsed;
  // Any other scheme, or none at all before "//", counts as plain HTTP.
  parsed.secure = StartsNoCase(url, "https:");
  parsed.port = parsed.secure ? 443 : 80;
  std::string_view rest = url.substr(slashes + 2);
  const size_t hostEnd = std::min(rest.find('/'), rest.size());
  std::string_view host = rest.substr(0, hostEnd);
  if (host.size() > kMaxSimpleHost) return false;
  // The last ":" starts the port unless the host holds "]", so "[::1]" keeps its colons and the
  // default port.
  if (const size_t colon = host.rfind(':'); colon != std::string_view::npos && host.find(']') == std::string_view::npos) {
    if (!ReadPort(host.substr(colon + 1), &parsed.port)) return false;
    host = host.substr(0, colon);
  }
  if (host.empty()) return false;
  parsed.host = std::string(host);
  parsed.target = hostEnd < rest.size() ? std::string(rest.substr(hostEnd)) : "/";
  *out = std::move(parsed);
  return true;
}

std::string ResolveRedirect(std::string_view currentUrl, std::string_view location) {
  while (!location.empty() && (location.front() == ' ' || location.front() == '\t')) location.remove_prefix(1);
  if (location.find("://") != std::string_view::npos) return std::string(location);
  const size_t schemeEnd = currentUrl.find("://");
  // Without "://" the search for the path starts at the beginning of the current URL.
  const size_t authorityStart = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
  const size_t pathStart = std::min(currentUrl.find('/', authorityStart), currentUrl.size());
  const std::string_view origin = currentUrl.substr(0, pathStart);
  if (!location.empty() && location.front() == '/') return std::string(origin) + std::string(location);
  // The directory of the current path: up to its last "/", query dropped.
  std::string_view path = currentUrl.substr(pathStart);
  path = path.substr(0, std::min(path.find('?'), path.size()));
  path = path.substr(0, path.empty() ? 0 : path.rfind('/'));
  for (;;) {
    if (location.substr(0, 3) == "../") {
      location.remove_prefix(3);
      // Once no "/" is left the path stays empty, so extra "../" steps cannot climb above the
      // origin.
      path = path.substr(0, std::min(path.rfind('/'), path.size()));
    } else if (location.substr(0, 2) == "./") {
      location.remove_prefix(2);
    } else {
      break;
    }
  }
  return std::string(origin) + std::string(path) + "/" + std::string(location);
}

bool ParseStatusLine(std::string_view line, int* status) {
  constexpr std::string_view kPrefix = "HTTP/1.";
  if (line.size() < kPrefix.size() + 1 || line.substr(0, kPrefix.size()) != kPrefix) return false;
  // Skips "HTTP/1." and the single minor-version character after it, whatever it is; a space must
  // follow.
  line.remove_prefix(kPrefix.size() + 1);
  if (line.empty() || line.front() != ' ') return false;
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  int value = 0;
  size_t digits = 0;
  // Up to four digits are read so that a fourth one is seen and refused: "200" and "200 OK" give
  // 200, while "2000" and "20" fail.
  for (; digits < line.size() && digits < 4 && line[digits] >= '0' && line[digits] <= '9'; ++digits)
    value = value * 10 + (line[digits] - '0');
  if (digits != 3 || (digits < line.size() && line[digits] != ' ')) return false;
  *status = value;
  return true;
}

bool TakeHeaderLine(std::string_view line, LHttpHeaders* headers) {
  // Each line counts with its CR LF, as on the wire, and the count grows even for a line that then
  // fails.
  headers->bytes += line.size() + 2;
  if (line.size() > kHttpMaxLineBytes || headers->bytes > kHttpMaxHeaderBytes) return false;
  if (StartsNoCase(line, "Content-Length:")) {
    std::string_view value = line.substr(15);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // At most 19 digits: 9999999999999999999 is below 2^64, so the sum below cannot wrap.
    if (value.empty() || value.size() > 19) return false;
    uint64_t length = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return false;
      length = length * 10 + static_cast<uint64_t>(c - '0');
    }
    headers->hasLength = true;
    headers->contentLength = length;
  } else if (StartsNoCase(line, "Transfer-Encoding:")) {
    std::string_view value = line.substr(18);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    // The flag is overwritten on every such line, and only a value beginning with "chunked" sets
    // it.
    headers->chunked = StartsNoCase(value, "chunked");
  } else if (StartsNoCase(line, "Location:")) {
    // The raw value after "Location:" with its leading blanks removed; trailing blanks stay.
    headers->location = std::string(line.substr(9));
    const size_t start = headers->location.find_first_not_of(" \t");
    headers->location.erase(0, std::min(start, headers->location.size()));
  }
  return true;
}

bool ParseChunkSize(std::string_view line, uint64_t* size) {
  uint64_t value = 0;
  size_t digits = 0;
  for (; digits < line.size(); ++digits) {
    const char c = line[digits];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') digit = (c | 0x20) - 'a' + 10;
    else break;
    value = value * 16 + static_cast<uint64_t>(digit);
    if (value > kHttpMaxChunkBytes) return false;  // checked per digit, so no overflow
  }
  if (digits == 0) return false;
  const std::string_view rest = line.substr(digits);
  // Only ";", a blank or the end may follow the digits, so "1a;name=v" gives 26 and "1g" fails.
  if (!rest.empty() && rest.front() != ';' && rest.front() != ' ' && rest.front() != '\t') return false;
  *size = value;
  return true;
}

// Takes bytes up to and including the first line feed and returns how many, so the caller passes
// the rest on; after Complete or Failed it takes nothing until Clear.
size_t LHttpLine::Add(std::string_view bytes) {
  if (complete_ || failed_) return 0;
  const size_t feed = bytes.find('\n');
  const size_t take = feed == std::string_view::npos ? bytes.size() : feed + 1;
  // Counts the stored text plus this piece, its CR LF included: a 16384-byte line plus "\r\n"
  // makes 16386 and still fits.
  if (text_.size() + take > kHttpMaxLineBytes + 2) {
    failed_ = true;
    // Even a refused piece is reported as taken, so the caller's offset moves past it.
    return take;
  }
  text_.append(bytes.substr(0, feed == std::string_view::npos ? take : feed));
  if (feed != std::string_view::npos) {
    // The CR may have come in an earlier Add, so it is removed from the collected text rather than
    // from this piece.
    if (!text_.empty() && text_.back() == '\r') text_.pop_back();
    complete_ = true;
  }
  return take;
}

void LHttpLine::Clear() {
  text_.clear();
  complete_ = false;
  failed_ = false;
}

}  // namespace aurivo

// libFuzzer harness for the HTTP response text: the bytes are cut into lines
// as a connection would deliver them; the first is a status line, then
// header lines up to an empty one, then chunk-size lines. Limits must hold
// whatever arrives, and redirect resolution must take any Location.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzTemplate.h"
#include "net/HttpText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  aurivo::LHttpLine line;
  aurivo::LHttpHeaders headers;
  int stage = 0;  // 0 status, 1 headers, 2 chunk sizes
  // Feed in uneven pieces, as reads would.
  size_t piece = 1;
  while (!bytes.empty()) {
    const std::string_view part = bytes.substr(0, piece);
    const size_t taken = line.Add(part);
    AURIVO_FUZZ_CHECK(taken <= part.size());
    bytes.remove_prefix(taken == 0 ? part.size() : taken);
    piece = piece % 7 + 1;
    AURIVO_FUZZ_CHECK(line.Text().size() <= aurivo::kHttpMaxLineBytes + 2);
    if (line.Failed()) return 0;
    if (!line.Complete()) continue;
    const std::string_view text = line.Text();
    if (stage == 0) {
      int status = 0;
      if (aurivo::ParseStatusLine(text, &status)) AURIVO_FUZZ_CHECK(status >= 0 && status <= 999);
      stage = 1;
    } else if (stage == 1) {
      if (text.empty()) {
        stage = 2;
        if (!headers.location.empty()) (void)aurivo::ResolveRedirect("http://h/p/q", headers.location);
      } else if (!aurivo::TakeHeaderLine(text, &headers)) {
        AURIVO_FUZZ_CHECK(headers.bytes > 0);
      }
      AURIVO_FUZZ_CHECK(headers.location.size() <= aurivo::kHttpMaxLineBytes + 2);
    } else {
      uint64_t chunk = 0;
      if (aurivo::ParseChunkSize(text, &chunk)) AURIVO_FUZZ_CHECK(chunk <= aurivo::kHttpMaxChunkBytes);
      aurivo::LHttpUrl url;
      if (aurivo::SplitUrl(text, &url)) AURIVO_FUZZ_CHECK(!url.host.empty() && url.port != 0 && !url.target.empty());
      if (aurivo::SplitSimpleUrl(text, &url)) AURIVO_FUZZ_CHECK(!url.host.empty() && url.port != 0);
    }
    line.Clear();
  }
  return 0;
}

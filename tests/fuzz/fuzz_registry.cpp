// libFuzzer harness for the registry file's text form: any input either is
// refused or parses to a document that formats and parses back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/RegistryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  aurivo::LRegistryDocument document;
  if (!aurivo::ParseRegistryText(text, &document)) return 0;
  const std::string formatted = aurivo::FormatRegistryText(document);
  aurivo::LRegistryDocument again;
  if (!aurivo::ParseRegistryText(formatted, &again)) std::abort();
  if (aurivo::FormatRegistryText(again) != formatted) std::abort();
  return 0;
}

// The mail exchangers of a domain: an MX query through the system resolver
// (res_query), answered by our own reader of the DNS message (RFC 1035
// section 4.1, names with compression pointers per section 4.1.4).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Socket.h"

namespace aurivo {

struct LMailExchanger {
  uint16_t preference = 0;  // lower is tried first
  std::string host;         // the exchange name, without the final dot

  bool operator==(const LMailExchanger&) const = default;
};

// Reads the MX records of a DNS answer message, in the order they appear.
// False for a message that is cut short, malformed (a name pointer loop, a
// label past the end), or that reports an error code; records of other types
// are skipped.
[[nodiscard]] bool ParseMxAnswer(std::span<const uint8_t> message, std::vector<LMailExchanger>* exchangers);

// Orders exchangers by preference, keeping the answer's order among equals.
void SortByPreference(std::vector<LMailExchanger>* exchangers);

enum class MxLookupResult : uint8_t { kFound, kNone, kCancelled, kTimedOut };

// Asks the system resolver for the MX records of `domain`, sorted by
// preference. The query runs on a thread of its own so that `ms` and the
// stop request end the wait (within 200 ms) even when the resolver is slow.
// kNone when the domain has no MX record or the query failed.
[[nodiscard]] MxLookupResult LookUpMailExchangers(std::string_view domain, std::vector<LMailExchanger>* exchangers,
                                                  int32_t ms, const LCancel& cancel = {});

}  // namespace aurivo

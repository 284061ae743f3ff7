/*
 * Looks up a domain's mail exchangers through the system resolver and decodes the DNS reply
 * directly. LookUpMailExchangers runs res_nquery on a detached thread and polls the query's event,
 * together with an optional cancel handle, in steps until the query is done, cancelled or out of
 * time. The query state sits in a shared_ptr, so whichever side finishes last frees it.
 * ParseMxAnswer reads the header, skips the questions and keeps only MX records of class IN,
 * reading compressed names through Reader; SortByPreference then orders them.
 */
#include "platform/MailExchange.h"

#include <arpa/nameser.h>
#include <netinet/in.h>
#include <poll.h>
#include <resolv.h>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/Event.h"
#include "platform/Thread.h"

namespace aurivo {

namespace {

// The header holds an ID, the flags and four 16-bit counts.
constexpr size_t kHeaderBytes = 12;
constexpr uint16_t kTypeMx = 15;
constexpr uint16_t kClassInternet = 1;
constexpr size_t kMaxNameBytes = 255;
constexpr int kMaxPointers = 32;  // more jumps than any real name needs: a loop

class Reader {
public:
  explicit Reader(std::span<const uint8_t> message) : message_(message) {}

  // Values are big-endian: the bytes 0x00 0x0A give 10.
  bool U16(size_t* at, uint16_t* value) const {
    if (*at + 2 > message_.size()) return false;
    *value = static_cast<uint16_t>(message_[*at] << 8 | message_[*at + 1]);
    *at += 2;
    return true;
  }

  // Reads the name at *at (moving *at past it); `text` may be null to skip.
  bool Name(size_t* at, std::string* text) const {
    size_t position = *at;
    bool jumped = false;
    int pointers = 0;
    std::string name;
    for (;;) {
      if (position >= message_.size()) return false;
      const uint8_t length = message_[position];
      // The two top bits set mark a pointer whose 14 low bits are an offset from the message
      // start: 0xC0 0x0C points to offset 12, just past the header.
      if ((length & 0xC0) == 0xC0) {
        if (position + 1 >= message_.size() || ++pointers > kMaxPointers) return false;
        const size_t target = static_cast<size_t>(length & 0x3F) << 8 | message_[position + 1];
        // Only the first jump moves *at, because the name's own bytes end at that pointer; later
        // labels are read elsewhere.
        if (!jumped) *at = position + 2;
        jumped = true;
        position = target;
        continue;
      }
      if ((length & 0xC0) != 0) return false;  // reserved label types
      if (length == 0) {
        if (!jumped) *at = position + 1;
        break;
      }
      if (position + 1 + length > message_.size()) return false;
      if (!name.empty()) name += '.';
      name.append(reinterpret_cast<const char*>(message_.data() + position + 1), length);
      if (name.size() > kMaxNameBytes) return false;
      position += 1 + length;
    }
    // The root name yields an empty string.
    if (text) *text = std::move(name);
    return true;
  }

private:
  std::span<const uint8_t> message_;
};

}  // namespace

bool ParseMxAnswer(std::span<const uint8_t> message, std::vector<LMailExchanger>* exchangers) {
  exchangers->clear();
  if (message.size() < kHeaderBytes) return false;
  const Reader reader(message);
  // Skips the two-byte ID; the authority and additional counts are never read.
  size_t at = 2;
  uint16_t flags = 0, questions = 0, answers = 0;
  if (!reader.U16(&at, &flags) || !reader.U16(&at, &questions) || !reader.U16(&at, &answers)) return false;
  // Checks the response bit and the low four result-code bits: flags 0x8180 pass, while 0x8183
  // (name does not exist) is rejected.
  if ((flags & 0x8000) == 0 || (flags & 0x000F) != 0) return false;  // not a response, or an error code
  at = kHeaderBytes;
  for (uint16_t i = 0; i < questions; ++i) {
    uint16_t type = 0, klass = 0;
    if (!reader.Name(&at, nullptr) || !reader.U16(&at, &type) || !reader.U16(&at, &klass)) return false;
  }
  for (uint16_t i = 0; i < answers; ++i) {
    // The TTL halves are read only to move past them.
    uint16_t type = 0, klass = 0, ttlHigh = 0, ttlLow = 0, length = 0;
    if (!reader.Name(&at, nullptr) || !reader.U16(&at, &type) || !reader.U16(&at, &klass) ||
        !reader.U16(&at, &ttlHigh) || !reader.U16(&at, &ttlLow) || !reader.U16(&at, &length)) {
      return false;
    }
    // Moving at to end after each record skips any record type, including non-MX ones.
    const size_t end = at + length;
    if (end > message.size()) return false;
    if (type == kTypeMx && klass == kClassInternet) {
      LMailExchanger exchanger;
      size_t field = at;
      // The exchanger's name may point back into earlier parts of the message, so it is read
      // against the whole message; field > end rejects in-place bytes that overrun the record.
      if (!reader.U16(&field, &exchanger.preference) || !reader.Name(&field, &exchanger.host) || field > end) {
        return false;
      }
      exchangers->push_back(std::move(exchanger));
    }
    at = end;
  }
  return true;
}

void SortByPreference(std::vector<LMailExchanger>* exchangers) {
  // A stable sort keeps equal preferences in answer order.
  std::stable_sort(exchangers->begin(), exchangers->end(),
                   [](const LMailExchanger& a, const LMailExchanger& b) { return a.preference < b.preference; });
}

namespace {

// Shared by the caller and the query thread; the last owner frees it.
struct MxQuery {
  std::string domain;
  LEvent done;
  std::vector<uint8_t> answer;
  // Stays -1 when res_ninit fails; otherwise it holds res_nquery's result, the answer's byte count
  // or -1.
  int length = -1;
};

void RunQuery(void* context) {
  // The thread takes the heap-allocated shared_ptr and drops its reference on return, which frees
  // the query if the caller has already left.
  std::unique_ptr<std::shared_ptr<MxQuery>> owner(static_cast<std::shared_ptr<MxQuery>*>(context));
  MxQuery& query = **owner;
  query.answer.resize(NS_MAXMSG);
  struct __res_state state {};
  // A private resolver state keeps this thread off the global resolver state; res_nclose releases
  // it.
  if (res_ninit(&state) == 0) {
    query.length = res_nquery(&state, query.domain.c_str(), ns_c_in, ns_t_mx, query.answer.data(),
                              static_cast<int>(query.answer.size()));
    res_nclose(&state);
  }
  // Set comes after length is written, so the caller reads length only once done is readable.
  query.done.Set();
}

}  // namespace

MxLookupResult LookUpMailExchangers(std::string_view domain, std::vector<LMailExchanger>* exchangers, int32_t ms,
                                    const LCancel& cancel) {
  exchangers->clear();
  // A name with an embedded NUL would be cut short by c_str, so it is refused without querying,
  // like an empty or overlong name.
  if (domain.empty() || domain.size() > kMaxNameBytes || domain.find('\0') != std::string_view::npos) {
    return MxLookupResult::kNone;
  }
  if (cancel.Requested()) return MxLookupResult::kCancelled;
  auto query = std::make_shared<MxQuery>();
  query->domain = std::string(domain);
  // RunQuery owns this copy once the thread starts; it is deleted here only when the start fails.
  auto* threadOwner = new std::shared_ptr<MxQuery>(query);
  LNativeThread thread;
  if (!thread.Start(RunQuery, threadOwner, ThreadPriority::Normal)) {
    delete threadOwner;
    return MxLookupResult::kNone;
  }
  // Detached so that a timeout or cancel can return while res_nquery still runs; the shared query
  // keeps the buffer alive.
  thread.Detach();
  int32_t waited = 0;
  for (;;) {
    // The last step is shortened to the time left, ms - waited; waited grows by the whole step on
    // each pass.
    const int32_t step = ms < 0 ? kSocketWaitStepMs : std::min(kSocketWaitStepMs, ms - waited);
    std::array<pollfd, 2> fds{pollfd{query->done.Handle(), POLLIN, 0}, pollfd{cancel.handle, POLLIN, 0}};
    const int ready = poll(fds.data(), cancel.handle >= 0 ? 2 : 1, std::max(step, 0));
    // The done event is checked before cancel, so a finished query wins over a cancel seen at the
    // same time.
    if (ready > 0 && (fds[0].revents & POLLIN)) break;
    if (cancel.Requested()) return MxLookupResult::kCancelled;
    waited += step;
    if (ms >= 0 && waited >= ms) return MxLookupResult::kTimedOut;
  }
  // A failed or empty query gives kNone.
  if (query->length <= 0) return MxLookupResult::kNone;
  const std::span<const uint8_t> answer(query->answer.data(), static_cast<size_t>(query->length));
  // A malformed answer yields kNone rather than a partial list.
  if (!ParseMxAnswer(answer, exchangers)) exchangers->clear();
  SortByPreference(exchangers);
  return exchangers->empty() ? MxLookupResult::kNone : MxLookupResult::kFound;
}

}  // namespace aurivo

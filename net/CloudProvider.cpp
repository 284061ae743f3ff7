/*
 * Shared plumbing for the cloud storage providers: a factory that picks the provider by kind, and
 * base-class helpers that turn failures and HTTP results into the kCloud* result codes. Failed is
 * where a failure message is stored in message_ and shown through the progress; FromHttp and
 * WaitForBrowser send their failures through it. A browser sign-in calls WaitForBrowser, which
 * registers a redirect listener before opening the browser and then polls for either the redirect
 * or a cancel. The free functions are text helpers the providers build requests and read answers
 * with: URL encoding and decoding, query lookup, JSON member reading and header-safe JSON.
 */
#include "net/CloudProvider.h"

#include <chrono>
#include <thread>

#include "net/CloudRedirect.h"
#include "platform/File.h"
#include "platform/FileFacts.h"
#include "platform/Shell.h"
#include "platform/Utf16.h"

namespace aurivo {

std::unique_ptr<LCloudProvider> MakeDropboxProvider(const LSettingsStore& store);
std::unique_ptr<LCloudProvider> MakeGoogleDriveProvider(const LSettingsStore& store);
std::unique_ptr<LCloudProvider> MakeOneDriveProvider(const LSettingsStore& store);

// Returns nullptr for a kind value outside the three enumerators, such as one cast from a stored
// number, so callers must check the result.
std::unique_ptr<LCloudProvider> MakeCloudProvider(LCloudKind kind, const LSettingsStore& store) {
  switch (kind) {
    case LCloudKind::kDropbox: return MakeDropboxProvider(store);
    case LCloudKind::kGoogleDrive: return MakeGoogleDriveProvider(store);
    case LCloudKind::kOneDrive: return MakeOneDriveProvider(store);
  }
  return nullptr;
}

// An empty view for a value outside the enumerators.
std::string_view CloudName(LCloudKind kind) {
  switch (kind) {
    case LCloudKind::kDropbox: return "Dropbox";
    case LCloudKind::kGoogleDrive: return "Google Drive";
    case LCloudKind::kOneDrive: return "OneDrive";
  }
  return {};
}

// store_ is held by reference, so the settings store must outlive the provider; redirects_ points
// at the program-wide listener set until SetRedirects replaces it.
LCloudProvider::LCloudProvider(const LSettingsStore& store)
    : store_(store), redirects_(&LRedirectListeners::Shared()) {}

// Failure paths end here so the message is both kept for LastMessage and shown once; the
// kCloudFailed return lets callers write return Failed(...).
int LCloudProvider::Failed(LCloudProgress& progress, std::string_view message) {
  message_ = std::string(message);
  progress.ShowMessage(message_);
  return kCloudFailed;
}

// A cancel passes through without any message; every other non-done result shows `message`.
int LCloudProvider::FromHttp(HttpResult result, LCloudProgress& progress, std::string_view message) {
  if (result == HttpResult::kDone) return kCloudDone;
  if (result == HttpResult::kCancelled) return kCloudCancelled;
  return Failed(progress, message);
}

int LCloudProvider::WaitForBrowser(const std::string& url, std::string_view listenerName,
                                   std::string_view waitingText, LCloudProgress& progress, std::string* rest) {
  // Without browser permission the sign-in fails before any listener is registered.
  if (!allowBrowser_) return Failed(progress, kCloudNotSignedIn);
  // Registered before the browser opens, so a redirect that comes back quickly still finds it; the
  // listener unregisters itself when this function returns.
  const std::unique_ptr<LRedirectListener> listener = redirects_->Register(listenerName);
  if (!OpenWithDesktop(url)) return Failed(progress, kCloudNoBrowser);
  progress.SetText(std::string(waitingText), false);
  progress.SetText(std::string(kCloudCancelHintText), true);
  // Waits in 100 ms slices, so a cancel in the progress window is noticed within about a tenth of
  // a second.
  while (!listener->Arrived().Wait(100)) {
    if (progress.IsCancelled()) return kCloudCancelled;
  }
  const std::string address = listener->Url();
  std::string_view after;
  // An address that does not name the listener after the scheme yields an empty rest, not a
  // failure.
  if (!RedirectRest(address, listenerName, &after)) after = {};
  *rest = std::string(after);
  return kCloudDone;
}

bool LCloudProvider::OpenLocal(const std::string& path, uint64_t* size, LCloudProgress& progress) {
  // With kCloudOpenRetryMs at 3000 and a 100 ms step, a locked file is tried about 30 times before
  // giving up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloudOpenRetryMs);
  for (;;) {
    LFile file;
    if (file.Open(path, LFileMode::kRead)) {
      *size = file.Size();
      return true;
    }
    LFileFacts facts;
    // Stops at once when ReadFileFacts fails, so only a file that exists but cannot be opened is
    // retried.
    if (!ReadFileFacts(path, &facts) || std::chrono::steady_clock::now() >= deadline || progress.IsCancelled())
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kCloudOpenRetryStepMs));
  }
}

// Keeps A–Z, a–z, 0–9 and -_.~ and writes every other byte as %XX in uppercase hex. A space gives
// %20; the byte 0xC3 gives %C3 (0xC3 >> 4 is 12, 'C'; 0xC3 & 15 is 3). reserve allows for the
// worst case of three characters per byte.
std::string UrlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_' ||
        u == '.' || u == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

// Encodes each segment between slashes and puts the slashes back unchanged: "/Music/a b.wav"
// becomes "/Music/a%20b.wav", with the leading slash giving an empty first segment.
std::string UrlEncodePath(std::string_view text) {
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t slash = text.find('/', start);
    out += UrlEncode(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

// Turns '+' into a space and a valid %XX into its byte; a '%' not followed by two hex digits is
// copied as it is, so "%zz" stays "%zz".
std::string UrlDecode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Scans the &-separated pairs in order and returns the first whose name matches exactly, case
// included. A pair with no '=' counts as present with an empty value. For "code=a%2Fb&state=1" and
// the name "code", the value is "a/b".
bool QueryValue(std::string_view query, std::string_view name, std::string* value) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const size_t equals = pair.find('=');
    if (pair.substr(0, equals) == name) {
      *value = equals == std::string_view::npos ? std::string() : UrlDecode(pair.substr(equals + 1));
      return true;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return false;
}

std::string JsonForHeader(std::string_view json) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  const std::u16string wide = Utf8ToUtf16(json);
  for (const char16_t unit : wide) {
    if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 15];
    }
  }
  return out;
}

// Fails on a parse error and also on valid JSON that is not an object, such as an array or a bare
// string.
bool ParseCloudAnswer(std::string_view text, LJsonValue* value) {
  return value->Parse(text) == kJsonOk && value->Type() == LJsonType::kObject;
}

// Only integers are turned into text; a fractional number, boolean, null, array or object gives an
// empty string, the same as a missing member.
std::string JsonMemberText(const LJsonValue& object, std::string_view name) {
  const LJsonValue* member = object.Member(name);
  if (!member) return {};
  if (member->Type() == LJsonType::kString) return std::string(member->Text());
  if (member->Type() == LJsonType::kNumber && member->NumberKind() == LJsonNumberKind::kInteger)
    return std::to_string(member->Integer());
  return {};
}

bool JsonMemberSize(const LJsonValue& object, std::string_view name, uint64_t* value) {
  const std::string text = JsonMemberText(object, name);
  // At most 19 digits means at most 9999999999999999999, below the uint64 maximum of
  // 18446744073709551615, so stoull cannot overflow; a sign, a fraction or empty text is refused.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = std::stoull(text);
  return true;
}

// Uses system_clock, so the value follows changes made to the computer's clock.
int64_t CloudNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace aurivo

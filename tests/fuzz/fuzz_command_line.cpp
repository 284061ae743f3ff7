// libFuzzer harness for the command-line message a second start sends: any
// bytes are either refused or give 1 … 128 well-formed strings within the
// length limit that build into a message parsing back to the same strings;
// the strings then run through the command-line handling.
//
// Inputs shorter than a message are also read zero-padded to its size, so
// small inputs reach the slot parsing as well as the size check.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzTemplate.h"
#include "app/CommandLine.h"
#include "app/CommandLineMessage.h"
#include "platform/Utf8.h"

namespace {

class NullTarget final : public aurivo::LCommandTarget {
public:
  bool IsRecordingModeOn() const override { return on_; }
  void ToggleRecordingMode() override { on_ = !on_; }
  void SetMicrophoneMixing(bool) override {}
  void OpenAddress(const std::string& address) override {
    AURIVO_FUZZ_CHECK(aurivo::Utf16Length(address) <= aurivo::kMaxCommandLineUnits);
  }
  void CloseNow() override {}
  void Raise() override {}
  void DispatchFor(int32_t) override {}
  void Log(const std::string&) override {}

private:
  bool on_ = false;
};

void Check(const std::vector<uint8_t>& message) {
  std::vector<std::string> strings;
  if (!aurivo::ParseCommandLineMessage(message, &strings)) {
    AURIVO_FUZZ_CHECK(strings.empty());
    return;
  }
  AURIVO_FUZZ_CHECK(message.size() == aurivo::kCommandLineMessageSize);
  AURIVO_FUZZ_CHECK(!strings.empty() && strings.size() <= aurivo::kMaxForwardedStrings);
  for (const std::string& text : strings) {
    AURIVO_FUZZ_CHECK(aurivo::IsValidUtf8(text));
    AURIVO_FUZZ_CHECK(aurivo::Utf16Length(text) <= aurivo::kMaxCommandLineUnits);
  }
  std::vector<std::string> again;
  AURIVO_FUZZ_CHECK(aurivo::ParseCommandLineMessage(aurivo::BuildCommandLineMessage(strings), &again));
  AURIVO_FUZZ_CHECK(again == strings);

  NullTarget target;
  aurivo::LUrlDispatcher urls;
  aurivo::HandleCommandLine(strings, true, target, &urls);
}

}  // namespace

AURIVO_FUZZ_BYTES([](std::unique_ptr<aurivo::LByteSource> bytes) {
  std::vector<uint8_t> message(static_cast<size_t>(bytes->Size()));
  if (!message.empty() && !bytes->ReadExact(message.data(), message.size())) return;
  Check(message);
  if (message.size() < aurivo::kCommandLineMessageSize) {
    message.resize(aurivo::kCommandLineMessageSize, 0);
    Check(message);
  }
})

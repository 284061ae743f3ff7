/*
 * Encodes and decodes the fixed-size command-line message as a count followed by UTF-16LE slots.
 * BuildCommandLineMessage starts from an all-zero buffer, so unused slots and terminators need no
 * writing. ParseCommandLineMessage checks the size and count before touching any slot. It then
 * reads each slot up to its first zero unit and converts the units back to UTF-8.
 */
#include "app/CommandLineMessage.h"

#include <algorithm>

#include "platform/Utf16.h"

namespace aurivo {

namespace {

void PutLe32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

int32_t GetLe32(const uint8_t* at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
  return static_cast<int32_t>(value);
}

// Slot 0 starts at byte 4, slot 1 at 524 and slot 127 at 66044, ending exactly at 66564.
size_t SlotOffset(size_t index) { return kCommandLineCountBytes + index * kCommandLineSlotBytes; }

}  // namespace

std::vector<uint8_t> BuildCommandLineMessage(std::span<const std::string> strings) {
  std::vector<uint8_t> message(kCommandLineMessageSize, 0);
  // Strings past the 128th are dropped, and an empty list writes count 0.
  const size_t count = std::min(strings.size(), kMaxForwardedStrings);
  PutLe32(message.data(), static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const std::u16string wide = Utf8ToUtf16(strings[i]);
    // At most 259 units are kept, so the 260th unit of every slot stays zero.
    const std::u16string_view kept = Utf16Prefix(wide, kMaxCommandLineUnits);
    uint8_t* slot = message.data() + SlotOffset(i);
    for (size_t k = 0; k < kept.size(); ++k) {
      slot[2 * k] = static_cast<uint8_t>(kept[k]);
      slot[2 * k + 1] = static_cast<uint8_t>(kept[k] >> 8);
    }
    // The terminator is already there: the slot was zeroed.
  }
  return message;
}

bool ParseCommandLineMessage(std::span<const uint8_t> message, std::vector<std::string>* strings) {
  strings->clear();
  if (message.size() != kCommandLineMessageSize) return false;
  const int32_t count = GetLe32(message.data());
  // The count is read as signed, so a negative value is refused here along with zero and anything
  // above 128.
  if (count < 1 || static_cast<size_t>(count) > kMaxForwardedStrings) return false;

  strings->reserve(static_cast<size_t>(count));
  std::u16string units;
  units.reserve(kCommandLineSlotUnits);
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    const uint8_t* slot = message.data() + SlotOffset(i);
    units.clear();
    // Reading stops at the first zero unit or at the slot's end.
    for (size_t k = 0; k < kCommandLineSlotUnits; ++k) {
      const auto unit = static_cast<char16_t>(slot[2 * k] | (slot[2 * k + 1] << 8));
      if (unit == 0) break;
      units += unit;
    }
    // The second cut keeps an unterminated slot to 259 units without splitting a surrogate pair.
    strings->push_back(Utf16ToUtf8(Utf16Prefix(units, kMaxCommandLineUnits)));
  }
  return true;
}

}  // namespace aurivo

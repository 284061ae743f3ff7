/*
 * Both notifiers post through their LNotifyTarget base and act in OnMessage on the loop thread.
 * LTQN posts a bare kNotifyMessage and calls its owner's Notify. The data handler either copies
 * bytes into an LNotifyBlock payload or carries a value inside the message itself.
 */
#include "app/core/Notifiers.h"

#include <cstring>

namespace aurivo {

LTQN::LTQN(LNotifyLoop& loop, LTQNOwner& owner) : LNotifyTarget(loop), owner_(owner) {}

bool LTQN::Post() { return PostMessage(kNotifyMessage); }

void LTQN::OnMessage(LNotifyMessage& message) {
  if (message.message == kNotifyMessage) owner_.Notify();
}

LNotifyBlock::LNotifyBlock(const void* data, uint32_t length)
    : block_(new uint8_t[sizeof(uint32_t) + static_cast<size_t>(length)]) {
  // The length prefix goes in with memcpy, so the byte block needs no alignment; 5 bytes of data
  // make a 9-byte block.
  std::memcpy(block_.get(), &length, sizeof length);
  if (length > 0) std::memcpy(block_.get() + sizeof length, data, length);
}

uint32_t LNotifyBlock::Length() const {
  uint32_t length;
  std::memcpy(&length, block_.get(), sizeof length);
  return length;
}

LQueuedNotifyDataHandler::LQueuedNotifyDataHandler(LNotifyLoop& loop, LQueuedNotifyDataOwner& owner)
    : LNotifyTarget(loop), owner_(owner) {}

bool LQueuedNotifyDataHandler::Post(uint32_t length, uint64_t code, const void* data) {
  // Checking the length first also bounds each allocation, to at most 50004 bytes.
  if (!data || length > kMaxDataLength) return false;
  return PostMessage(kNotifyMessage, code, 0, std::make_unique<LNotifyBlock>(data, length));
}

bool LQueuedNotifyDataHandler::PostValue(uint64_t code, int64_t value) {
  return PostMessage(kNotifyValueMessage, code, value);
}

void LQueuedNotifyDataHandler::OnMessage(LNotifyMessage& message) {
  if (message.message == kNotifyMessage) {
    // Only blocks made by Post() are delivered; anything else posted under
    // this number is dropped with its payload.
    if (const auto* block = dynamic_cast<const LNotifyBlock*>(message.payload.get()))
      owner_.OnData(message.word, block->Bytes(), block->Length());
  } else if (message.message == kNotifyValueMessage) {
    // A value post has no payload: the value travels in message.value and arrives as the length
    // argument, with null data.
    owner_.OnData(message.word, nullptr, message.value);
  }
}

}  // namespace aurivo

// The two small notifiers workers use to reach the user-interface thread.
//
// Both are created and destroyed on the user-interface thread (the thread
// that pumps their LNotifyLoop); Post() may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "app/core/Notify.h"
#include "app/core/NotifyCodes.h"

namespace aurivo {

// --- LTQN: "something changed, come and look" ---

class LTQNOwner {
public:
  // User-interface thread, once per delivered post.
  virtual void Notify() = 0;

protected:
  ~LTQNOwner() = default;
};

class LTQN final : public LNotifyTarget {
public:
  LTQN(LNotifyLoop& loop, LTQNOwner& owner);

  // Any thread; allocates nothing, so a capture loop may call it per block.
  // False when the queue is full.
  [[nodiscard]] bool Post();

private:
  void OnMessage(LNotifyMessage& message) override;
  LTQNOwner& owner_;
};

// --- LQueuedNotifyDataHandler: a code with a copied block of bytes ---

// A copy of posted bytes, kept in one block: a 32-bit length, then the bytes.
class LNotifyBlock final : public LNotifyPayload {
public:
  LNotifyBlock(const void* data, uint32_t length);
  [[nodiscard]] uint32_t Length() const;
  [[nodiscard]] const uint8_t* Bytes() const { return block_.get() + sizeof(uint32_t); }

private:
  std::unique_ptr<uint8_t[]> block_;
};

class LQueuedNotifyDataOwner {
public:
  // User-interface thread. For a data post `data` holds `length` bytes, valid
  // during the call only (the block is freed after it); for a value post
  // `data` is null and `length` is the posted value.
  virtual void OnData(uint64_t code, const uint8_t* data, int64_t length) = 0;

protected:
  ~LQueuedNotifyDataOwner() = default;
};

class LQueuedNotifyDataHandler final : public LNotifyTarget {
public:
  // Larger posts are refused: notifications carry texts and small records.
  static constexpr uint32_t kMaxDataLength = 50000;

  LQueuedNotifyDataHandler(LNotifyLoop& loop, LQueuedNotifyDataOwner& owner);

  // Any thread. Copies `length` bytes of `data`; null data or more than
  // kMaxDataLength bytes is refused (false), as is a full queue.
  [[nodiscard]] bool Post(uint32_t length, uint64_t code, const void* data);
  // Any thread. Delivers OnData(code, nullptr, value).
  [[nodiscard]] bool PostValue(uint64_t code, int64_t value);

private:
  void OnMessage(LNotifyMessage& message) override;
  LQueuedNotifyDataOwner& owner_;
};

}  // namespace aurivo

/*
 * Implements the atomically counted source handles and the silent source that stands in for empty
 * ones. One process-wide silent instance fills default, null, moved-from and released handles.
 * AddRef and Drop skip that instance, so it is never counted or deleted. Error sources from
 * MakeErrorSource are separate silent instances, counted like any other source.
 */
#include "engine/SoundSource.h"

#include <cstring>

namespace aurivo {

LSoundSource::LSoundSource(int32_t sampleRate, int channels, float resolution)
    : sampleRate_(sampleRate <= 0 ? 44100 : sampleRate),
      channels_(static_cast<uint8_t>(channels <= 0 ? 1 : channels)),
      resolution_(resolution) {
  if (sampleRate <= 0 || channels <= 0) flags_ = kSourceInvalid;
}

LSilentSource::LSilentSource(int32_t sampleRate, int channels, uint8_t flags)
    : LSoundSource(sampleRate, channels) {
  // This replaces whatever the base set, so an error source built at a valid rate carries exactly
  // the given code.
  flags_ = flags;
}

void LSilentSource::Read(float* out, int32_t frameCount) {
  if (!out || frameCount <= 0) return;
  std::memset(out, 0, sizeof(float) * static_cast<size_t>(frameCount) * channels_);
  position_ += frameCount;
}

LSilentSource* LSilentSource::Shared() {
  // Deliberately leaked: handles may be released during static destruction.
  static LSilentSource* const shared = new LSilentSource(11025, 1, kSourceInvalid);
  return shared;
}

LSoundSourceRef MakeErrorSource(uint8_t code) {
  return MakeSource<LSilentSource>(11025, 1, code);
}

LSoundSourceRef::LSoundSourceRef() : source_(LSilentSource::Shared()) {}

LSoundSourceRef::LSoundSourceRef(LSoundSource* source)
    : source_(source ? source : LSilentSource::Shared()) {
  AddRef(source_);
}

LSoundSourceRef::LSoundSourceRef(const LSoundSourceRef& other) : source_(other.source_) { AddRef(source_); }

// The count does not change here: the reference moves over, and the shared instance left behind is
// not counted.
LSoundSourceRef::LSoundSourceRef(LSoundSourceRef&& other) noexcept : source_(other.source_) {
  other.source_ = LSilentSource::Shared();
}

LSoundSourceRef& LSoundSourceRef::operator=(const LSoundSourceRef& other) {
  Assign(other.source_);
  return *this;
}

LSoundSourceRef& LSoundSourceRef::operator=(LSoundSourceRef&& other) noexcept {
  if (this != &other) {
    Assign(other.source_);
    other.Release();
  }
  return *this;
}

LSoundSourceRef::~LSoundSourceRef() { Drop(source_); }

void LSoundSourceRef::Assign(LSoundSource* source) {
  if (!source) source = LSilentSource::Shared();
  AddRef(source);
  LSoundSource* old = source_;
  source_ = source;
  Drop(old);
}

void LSoundSourceRef::Release() { Assign(nullptr); }

void LSoundSourceRef::AddRef(LSoundSource* source) {
  if (source != LSilentSource::Shared()) source->refCount_.fetch_add(1, std::memory_order_relaxed);
}

void LSoundSourceRef::Drop(LSoundSource* source) {
  if (source == LSilentSource::Shared()) return;
  // Only the handle that takes the count from 1 to 0 deletes the source. Acquire-release ordering
  // makes other threads' earlier use of the source happen before the delete.
  if (source->refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete source;
}

}  // namespace aurivo

/*
 * Implements the counted sink handles. Each handle adds one to its sink's plain count, and the
 * handle whose drop reaches zero deletes the sink. A null pointer, a move or a release leaves the
 * handle holding its own new LNullSink.
 */
#include "engine/SoundSink.h"

namespace aurivo {

LSoundSink::LSoundSink(int32_t sampleRate, int channels)
    : sampleRate_(sampleRate), channels_(static_cast<uint8_t>(channels <= 0 ? 1 : channels)) {
  if (channels <= 0) SetFailed();
}

LNullSink::LNullSink() : LSoundSink(44100, 1) { SetFailed(); }

LSoundSinkRef::LSoundSinkRef() : sink_(new LNullSink) { AddRef(sink_); }

LSoundSinkRef::LSoundSinkRef(LSoundSink* sink) : sink_(sink ? sink : new LNullSink) { AddRef(sink_); }

LSoundSinkRef::LSoundSinkRef(const LSoundSinkRef& other) : sink_(other.sink_) { AddRef(sink_); }

LSoundSinkRef::LSoundSinkRef(LSoundSinkRef&& other) noexcept : sink_(other.sink_) {
  // The moved-from handle must not be empty either.
  other.sink_ = new LNullSink;
  AddRef(other.sink_);
}

LSoundSinkRef& LSoundSinkRef::operator=(const LSoundSinkRef& other) {
  Assign(other.sink_);
  return *this;
}

LSoundSinkRef& LSoundSinkRef::operator=(LSoundSinkRef&& other) noexcept {
  if (this != &other) {
    Assign(other.sink_);
    other.Release();
  }
  return *this;
}

LSoundSinkRef::~LSoundSinkRef() { Drop(sink_); }

// The new sink is counted before the old one is dropped, so self-assignment keeps the sink alive:
// a count of 1 goes to 2, then back to 1.
void LSoundSinkRef::Assign(LSoundSink* sink) {
  if (!sink) sink = new LNullSink;
  AddRef(sink);
  LSoundSink* old = sink_;
  sink_ = sink;
  Drop(old);
}

void LSoundSinkRef::Release() { Assign(nullptr); }

void LSoundSinkRef::Drop(LSoundSink* sink) {
  if (--sink->refCount_ <= 0) delete sink;
}

}  // namespace aurivo

// What a running capture device can say about audio on its way.
//
// A reader that polls a recorder's ring sees an empty ring both when the
// device has nothing to deliver (nothing plays) and when audio is merely
// late: the sound server or one of our threads did not get the processor in
// time, and the frames are still in the server, the socket or the device.
// Only the device can tell the two apart. Devices that can implement this
// beside LCaptureDevice; the recorder asks for it with a dynamic_cast, so
// devices without it (scripted test devices) keep the plain behaviour.
#pragma once

#include <cstdint>

namespace aurivo {

// A capture that delivers nothing for this long has stalled, whatever it
// says: far beyond the scheduling delays of a busy machine (about 100 ms
// seen), well within what the server buffers for a late reader.
inline constexpr int64_t kCaptureLateLimitMs = 2000;

class LCaptureDelivery {
public:
  // Any thread, without waiting. True while the device is started and
  // frames are due from it: a plain input always, the streaming entry while
  // a playback stream runs on the monitored output; false once the device
  // failed or delivered nothing for kCaptureLateLimitMs.
  [[nodiscard]] virtual bool AudioDue() const = 0;

protected:
  ~LCaptureDelivery() = default;
};

}  // namespace aurivo

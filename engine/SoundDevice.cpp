/*
 * Stores a capture selection by display name, not index, so loading matches it against the current
 * list through SelectByName and saving turns the index back into a name.
 */
#include "engine/SoundDevice.h"

namespace aurivo {

LSoundDeviceSpec LoadDeviceSelection(LCaptureDevice& device, const LSettingsStore& store,
                                     const LDeviceSetting& setting) {
  const LSoundDeviceChoice choice = Get(store, setting);
  return device.SelectByName(choice.name, choice.channel);
}

bool SaveDeviceSelection(LCaptureDevice& device, const LSettingsStore& store, const LDeviceSetting& setting,
                         const LSoundDeviceSpec& spec) {
  // An index out of range stores an empty name, and that loads back as the default input.
  return Set(store, setting, {device.DisplayName(spec.index), spec.channel});
}

}  // namespace aurivo

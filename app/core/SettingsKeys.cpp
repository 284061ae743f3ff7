/*
 * Builds the table of every settings key and the typed Get and Set overloads that turn a key
 * constant into a store call carrying its section, key and default. Each Describe overload
 * flattens one kind of constant into an LSettingInfo row at compile time, kTable collects the
 * rows, and AllSettings hands the table out as a span. Get for text keys chooses among three read
 * paths: a computed default, a short read with a fixed default, or a long read. Every Set passes
 * the value straight to the store and returns the store's success.
 */
#include "app/core/SettingsKeys.h"

#include <array>

#include "platform/Folders.h"

namespace aurivo {

namespace {

constexpr LSettingInfo Describe(const LIntSetting& s) { return {s.section, s.key, LSettingType::kInt, s.defaultValue}; }
// A row has one numeric default, so a bool default is kept there as 1 or 0.
constexpr LSettingInfo Describe(const LBoolSetting& s) {
  return {s.section, s.key, LSettingType::kBool, s.defaultValue ? 1 : 0};
}
// The longText flag picks the row type. A computedDefault is not recorded, so the
// kRecordingsFolder row shows an empty text default.
constexpr LSettingInfo Describe(const LTextSetting& s) {
  return {s.section, s.key, s.longText ? LSettingType::kLongText : LSettingType::kText, 0, s.defaultValue};
}
// Only the name's default goes into the row. The "Channel" companion value has no row of its own.
constexpr LSettingInfo Describe(const LDeviceSetting& s) {
  return {s.section, s.key, LSettingType::kDevice, 0, s.defaultName};
}
// Protected keys have no default, so the row keeps numberDefault 0 and an empty textDefault.
constexpr LSettingInfo Describe(const LProtectedSetting& s) {
  return {s.section, s.key, s.longText ? LSettingType::kProtectedLong : LSettingType::kProtected};
}

using namespace settings;

// std::to_array sizes the array from this list, so a key constant reaches AllSettings only once it
// is listed here. The RecentURL section appears as a single kRecentList row named after its count
// value.
constexpr auto kTable = std::to_array<LSettingInfo>({
    Describe(kRecordingFormat), Describe(kRecordingsFolder), Describe(kRecordToLogvault),
    Describe(kLogvaultServer), Describe(kLogvaultCode), Describe(kRecordFromMic), Describe(kRecordInDevice),
    Describe(kSoundInDevice), Describe(kAurivoRunTimes), Describe(kEmailTo), Describe(kFindPlaySort),
    Describe(kMainWindowX), Describe(kMainWindowY), Describe(kMainWindowWidth), Describe(kMainWindowHeight),
    Describe(kMainWindowMaximized),
    Describe(kUseRecordFolder), Describe(kRecordFolder), Describe(kDefaultRecordFolder), Describe(kRecordingFolder),
    Describe(kSlowSpeed), Describe(kFastSpeed), Describe(kCurrentSpeed), Describe(kPlayOffset), Describe(kSaveFolder),
    Describe(kFindWindowTab),
    Describe(kFilterSearch), Describe(kFilterFindWhat), Describe(kFilterFindIn), Describe(kFilterDate),
    Describe(kFilterFrom), Describe(kFilterTo), Describe(kFilterDuration), Describe(kFilterHours),
    Describe(kFilterMins), Describe(kFilterSecs),
    Describe(kAutotrim), Describe(kPlayerDevice), Describe(kPlayerVolumeDb),
    Describe(kWavPreset), Describe(kWavCodecIndex), Describe(kWavFormatIndex), Describe(kWavFormatAuto),
    Describe(kWavSampleRateAuto), Describe(kWavChansAuto),
    Describe(kMp3ConstantBitRate), Describe(kMp3CbrBitRate), Describe(kMp3HighQuality), Describe(kMp3VbrMinBitRate),
    Describe(kMp3VbrMaxBitRate), Describe(kMp3VbrQuality), Describe(kMp3ErrorProtection), Describe(kMp3ChannelMode),
    Describe(kMp3Quality), Describe(kMp3BitRateControlMethod), Describe(kMp3Lowpass), Describe(kMp3AbrBitRate),
    Describe(kUseMapi), Describe(kUseSmtpHost), Describe(kSendDirect), Describe(kSmtpDownSend),
    Describe(kMailSmtpHost), Describe(kSmtpUserName), Describe(kSmtpPassword), Describe(kReplyToEmail),
    Describe(kUseSsl), Describe(kSetViewed), Describe(kDefaultsSet),
    Describe(kBackupCompressCd), Describe(kBackupCompressFolder), Describe(kBackupCompression),
    Describe(kBackupHideMessage),
    Describe(kCloudFileFormat), Describe(kDropboxToken), Describe(kGoogleAccessToken), Describe(kGoogleRefreshToken),
    Describe(kGoogleAccessTokenExpires), Describe(kMicrosoftAccessToken), Describe(kMicrosoftRefreshToken),
    Describe(kMicrosoftAccessTokenExpires), Describe(kGoogleGrantedScopes), Describe(kDropboxAuthHost),
    Describe(kDropboxApiHost), Describe(kDropboxContentHost), Describe(kGoogleAccountsHost), Describe(kGoogleApiHost),
    Describe(kMicrosoftLoginHost), Describe(kMicrosoftGraphHost), Describe(kDropboxAppKey), Describe(kGoogleClientId),
    Describe(kMicrosoftAppId),
    {kRecentUrlSection, "Count", LSettingType::kRecentList},
});

}  // namespace

// Returns the path whether or not CreateFolderPath succeeded.
std::string DefaultRecordingsFolder() {
  std::string folder = RecordingsFolder();
  // A folder that cannot be made now is still the right answer; the writer
  // reports the failure when it opens a file there.
  [[maybe_unused]] const bool created = CreateFolderPath(folder);
  return folder;
}

// The span views static storage, so it stays valid for the whole run.
std::span<const LSettingInfo> AllSettings() { return kTable; }

int32_t Get(const LSettingsStore& store, const LIntSetting& s) {
  return store.GetInt(s.section, s.key, s.defaultValue);
}

bool Get(const LSettingsStore& store, const LBoolSetting& s) {
  return store.GetBool(s.section, s.key, s.defaultValue);
}

std::string Get(const LSettingsStore& store, const LTextSetting& s) {
  // For kRecordingsFolder, an absent value, a stored "" or a value too long for the short read all
  // reach here as "". Each of these yields DefaultRecordingsFolder(), which also tries to create
  // that folder.
  if (s.computedDefault) {
    // An empty folder is no usable folder either: take the computed default.
    std::string text = store.GetText(s.section, s.key, "");
    return text.empty() ? s.computedDefault() : text;
  }
  // A short read that is absent, not text, or too long returns defaultValue.
  if (!s.longText) return store.GetText(s.section, s.key, s.defaultValue);
  // A long read has no length limit and returns "" when the value is absent.
  std::string text = store.GetLongText(s.section, s.key);
  // The default is used only when the value does not exist at all. A value stored explicitly as ""
  // stays "", and keys with an empty default always return the stored text.
  if (text.empty() && !s.defaultValue.empty() && !store.Exists(s.section, s.key)) return std::string(s.defaultValue);
  return text;
}

LSoundDeviceChoice Get(const LSettingsStore& store, const LDeviceSetting& s) {
  return store.GetDevice(s.section, s.key, s.defaultName);
}

// Returns nullopt when the value is absent, not binary, or cannot be unprotected. The short kind
// is also cut to kProtectedTextBytes bytes.
std::optional<std::string> Get(const LSettingsStore& store, const LProtectedSetting& s) {
  return s.longText ? store.GetProtectedLong(s.section, s.key) : store.GetProtected(s.section, s.key);
}

// Each Set returns the store's write result, and nothing is cached here.
bool Set(const LSettingsStore& store, const LIntSetting& s, int32_t value) {
  return store.SetInt(s.section, s.key, value);
}

bool Set(const LSettingsStore& store, const LBoolSetting& s, bool value) {
  return store.SetBool(s.section, s.key, value);
}

bool Set(const LSettingsStore& store, const LTextSetting& s, std::string_view value) {
  return store.SetText(s.section, s.key, value);
}

// Writes both the name and the "Channel" value, and returns true only if both writes succeed.
bool Set(const LSettingsStore& store, const LDeviceSetting& s, const LSoundDeviceChoice& value) {
  return store.SetDevice(s.section, s.key, value);
}

// The short kind is cut to kProtectedTextBytes before it is stored. Text that is not valid UTF-8
// is refused, and the call returns false without writing.
bool Set(const LSettingsStore& store, const LProtectedSetting& s, std::string_view value) {
  return s.longText ? store.SetProtectedLong(s.section, s.key, value) : store.SetProtected(s.section, s.key, value);
}

}  // namespace aurivo

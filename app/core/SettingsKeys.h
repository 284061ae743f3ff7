// The program's settings keys, with their types and defaults, in one place.
//
// Each key is a typed constant (section, key, default); Get/Set with a
// constant read or write it through a settings store with the right type and
// default, so no caller repeats a section name or a default. Keys whose
// default depends on the caller (window placement, a stored device that has
// no choice yet) carry the neutral default 0 / empty, and the owning code
// passes its own default to the store directly where it needs another.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/core/SettingsStore.h"

namespace aurivo {

enum class LSettingType : uint8_t { kInt, kBool, kText, kLongText, kDevice, kProtected, kProtectedLong, kRecentList };

struct LIntSetting {
  std::string_view section;
  std::string_view key;
  int32_t defaultValue = 0;
};

struct LBoolSetting {
  std::string_view section;
  std::string_view key;
  bool defaultValue = false;
};

struct LTextSetting {
  std::string_view section;
  std::string_view key;
  std::string_view defaultValue = {};
  // A default that must be computed (a folder), used instead of defaultValue.
  std::string (*computedDefault)() = nullptr;
  // Read without the 259-unit limit (values such as access tokens).
  bool longText = false;
};

struct LDeviceSetting {
  std::string_view section;
  std::string_view key;  // the name; the channel is under key + "Channel"
  std::string_view defaultName = {};
};

struct LProtectedSetting {
  std::string_view section;
  std::string_view key;  // stored as "_" + key
  bool longText = false;
};

// A row of the table of all keys, for listing and checking.
struct LSettingInfo {
  std::string_view section;
  std::string_view key;
  LSettingType type;
  int32_t numberDefault = 0;          // int and bool keys
  std::string_view textDefault = {};  // text and device keys
};

// The default recordings folder, <program data base>/Recordings, created
// (with each missing level) when it does not exist yet.
std::string DefaultRecordingsFolder();

namespace settings {

// Section "Settings".
inline constexpr std::string_view kSettingsSection = "Settings";
inline constexpr int32_t kRecordingFormatWav = 0;
inline constexpr int32_t kRecordingFormatMp3 = 1;
inline constexpr LIntSetting kRecordingFormat{kSettingsSection, "RecordingFormat", kRecordingFormatWav};
inline constexpr LTextSetting kRecordingsFolder{kSettingsSection, "RecordingsFolder", {}, &DefaultRecordingsFolder};
inline constexpr LBoolSetting kRecordToLogvault{kSettingsSection, "RecordToLogvault", false};
inline constexpr LTextSetting kLogvaultServer{kSettingsSection, "LogvaultServer"};
inline constexpr LTextSetting kLogvaultCode{kSettingsSection, "LogvaultCode"};
inline constexpr LBoolSetting kRecordFromMic{kSettingsSection, "RecordFromMic", false};
inline constexpr LDeviceSetting kRecordInDevice{kSettingsSection, "RecordInDeviceName", "SoundIn"};
inline constexpr LDeviceSetting kSoundInDevice{kSettingsSection, "SoundInDevice"};
inline constexpr LIntSetting kAurivoRunTimes{kSettingsSection, "AurivoRunTimes", 0};
inline constexpr LTextSetting kEmailTo{kSettingsSection, "EmailTo"};
inline constexpr LIntSetting kFindPlaySort{kSettingsSection, "findPlay", 0};  // sort column; "%sAscend" holds the direction
inline constexpr std::string_view kAscendSuffix = "Ascend";

// Window placement: the main window's section, and the same five keys in a
// section of its own name for other windows.
inline constexpr std::string_view kMainWindowSection = "MainWindow";
inline constexpr std::string_view kPlacementX = "X";
inline constexpr std::string_view kPlacementY = "Y";
inline constexpr std::string_view kPlacementWidth = "Width";
inline constexpr std::string_view kPlacementHeight = "Height";
inline constexpr std::string_view kPlacementMaximized = "Maximized";
inline constexpr LIntSetting kMainWindowX{kMainWindowSection, kPlacementX};
inline constexpr LIntSetting kMainWindowY{kMainWindowSection, kPlacementY};
inline constexpr LIntSetting kMainWindowWidth{kMainWindowSection, kPlacementWidth};
inline constexpr LIntSetting kMainWindowHeight{kMainWindowSection, kPlacementHeight};
inline constexpr LBoolSetting kMainWindowMaximized{kMainWindowSection, kPlacementMaximized};

// Section "FindPlay" and the Find & Play windows.
inline constexpr std::string_view kFindPlaySection = "FindPlay";
inline constexpr LBoolSetting kUseRecordFolder{kFindPlaySection, "UseRecordFolder", false};
inline constexpr LTextSetting kRecordFolder{kFindPlaySection, "RecordFolder"};
inline constexpr LTextSetting kDefaultRecordFolder{kFindPlaySection, "DefaultRecordFolder"};
inline constexpr LTextSetting kRecordingFolder{kFindPlaySection, "RecordingFolder"};
inline constexpr LIntSetting kSlowSpeed{kFindPlaySection, "SlowSpeed", 50};
inline constexpr LIntSetting kFastSpeed{kFindPlaySection, "FastSpeed", 150};
inline constexpr LIntSetting kCurrentSpeed{kFindPlaySection, "CurrentSpeed", 100};
inline constexpr LIntSetting kPlayOffset{kFindPlaySection, "PlayOffset", 0};  // ms
inline constexpr LTextSetting kSaveFolder{kFindPlaySection, "SaveFolder"};
inline constexpr LIntSetting kFindWindowTab{"FindWindow", "Tab", 0};

inline constexpr std::string_view kViewFilterSection = "ViewFilterDlg";
inline constexpr LBoolSetting kFilterSearch{kViewFilterSection, "Search", false};
inline constexpr LTextSetting kFilterFindWhat{kViewFilterSection, "FindWhat"};
inline constexpr LIntSetting kFilterFindIn{kViewFilterSection, "FindIn", 0};
inline constexpr LBoolSetting kFilterDate{kViewFilterSection, "Date", false};
inline constexpr LTextSetting kFilterFrom{kViewFilterSection, "From"};
inline constexpr LTextSetting kFilterTo{kViewFilterSection, "To"};
inline constexpr LIntSetting kFilterDuration{kViewFilterSection, "Duration", 0};
inline constexpr LIntSetting kFilterHours{kViewFilterSection, "Hours", 0};
inline constexpr LIntSetting kFilterMins{kViewFilterSection, "Mins", 0};
inline constexpr LIntSetting kFilterSecs{kViewFilterSection, "Secs", 0};

// Recorder and player.
inline constexpr LBoolSetting kAutotrim{"Recorder", "Autotrim", false};
inline constexpr LTextSetting kPlayerDevice{"Player", "Device"};
inline constexpr LIntSetting kPlayerVolumeDb{"Player", "VolumeDB", 100};

// Section "WavSettings".
inline constexpr std::string_view kWavSection = "WavSettings";
inline constexpr LIntSetting kWavPreset{kWavSection, "Preset", 0};
inline constexpr LIntSetting kWavCodecIndex{kWavSection, "CodecIndex", -1};
inline constexpr LIntSetting kWavFormatIndex{kWavSection, "FormatIndex", -1};
inline constexpr LBoolSetting kWavFormatAuto{kWavSection, "FormatAuto", false};
inline constexpr LBoolSetting kWavSampleRateAuto{kWavSection, "SampleRateAuto", false};
inline constexpr LBoolSetting kWavChansAuto{kWavSection, "ChansAuto", false};

// Section "MP3Encoder".
inline constexpr std::string_view kMp3Section = "MP3Encoder";
inline constexpr LBoolSetting kMp3ConstantBitRate{kMp3Section, "ConstantBitRate", true};
inline constexpr LIntSetting kMp3CbrBitRate{kMp3Section, "CBRBitRate", 224};
inline constexpr LBoolSetting kMp3HighQuality{kMp3Section, "HighQuality", true};
inline constexpr LIntSetting kMp3VbrMinBitRate{kMp3Section, "VBRMinBitRate", 32};
inline constexpr LIntSetting kMp3VbrMaxBitRate{kMp3Section, "VBRMaxBitRate", 320};
inline constexpr LIntSetting kMp3VbrQuality{kMp3Section, "VBRQuality", 3};
inline constexpr LBoolSetting kMp3ErrorProtection{kMp3Section, "ErrorProtection", false};
inline constexpr LIntSetting kMp3ChannelMode{kMp3Section, "ChannelMode", 4};
inline constexpr LIntSetting kMp3Quality{kMp3Section, "Quality", 3};
inline constexpr LIntSetting kMp3BitRateControlMethod{kMp3Section, "BitRateControlMethod", 1};
inline constexpr LIntSetting kMp3Lowpass{kMp3Section, "Lowpass", 0};
inline constexpr LIntSetting kMp3AbrBitRate{kMp3Section, "ABRBitRate", 224};

// Section "Email".
inline constexpr std::string_view kEmailSection = "Email";
inline constexpr LBoolSetting kUseMapi{kEmailSection, "UseMAPI", true};
inline constexpr LBoolSetting kUseSmtpHost{kEmailSection, "UseSMTPHost", true};
inline constexpr LBoolSetting kSendDirect{kEmailSection, "SendDirect", true};
inline constexpr LBoolSetting kSmtpDownSend{kEmailSection, "SMTPDownSend", false};
inline constexpr LTextSetting kMailSmtpHost{kEmailSection, "MailSMTPHost"};
inline constexpr LTextSetting kSmtpUserName{kEmailSection, "SMTPUserName"};
inline constexpr LProtectedSetting kSmtpPassword{kEmailSection, "SMTPPassword"};
inline constexpr LTextSetting kReplyToEmail{kEmailSection, "ReplyToEmail"};
inline constexpr LBoolSetting kUseSsl{kEmailSection, "UseSSL", false};
inline constexpr LBoolSetting kSetViewed{kEmailSection, "SetViewed", false};
inline constexpr LBoolSetting kDefaultsSet{kEmailSection, "DefaultsSet", false};

// Section "Backup".
inline constexpr LBoolSetting kBackupCompressCd{"Backup", "CompressCD", false};
inline constexpr LTextSetting kBackupCompressFolder{"Backup", "CompressFolder"};
inline constexpr LIntSetting kBackupCompression{"Backup", "Compression", 0};
inline constexpr LBoolSetting kBackupHideMessage{"Backup", "HideBackupMessage", false};

// Cloud storage.
inline constexpr LTextSetting kCloudFileFormat{"Cloud", "FileFormat"};
inline constexpr LProtectedSetting kDropboxToken{"DropboxV2", "Token"};
inline constexpr LProtectedSetting kGoogleAccessToken{"GoogleDriveAuthCache", "AccessToken", true};
inline constexpr LProtectedSetting kGoogleRefreshToken{"GoogleDriveAuthCache", "RefreshToken", true};
inline constexpr LIntSetting kGoogleAccessTokenExpires{"GoogleDriveAuthCache", "AccessTokenExpires", 0};
// Stored as plain text, but read without the short limit: access tokens are
// far longer than 259 characters.
inline constexpr LTextSetting kMicrosoftAccessToken{"MicrosoftAuth", "AccessToken", {}, nullptr, true};
inline constexpr LProtectedSetting kMicrosoftRefreshToken{"MicrosoftAuth", "RefreshToken", true};
inline constexpr LIntSetting kMicrosoftAccessTokenExpires{"MicrosoftAuth", "AccessTokenExpires", 0};
// The scopes Google granted, joined with "+".
inline constexpr LTextSetting kGoogleGrantedScopes{"GoogleDriveAuthCache", "Scopes", {}, nullptr, true};
// The services' addresses (scheme, host and optional port) and the
// program's registrations with them. Each may be overridden here, which is
// how the tests point the providers at local fakes.
inline constexpr std::string_view kCloudSection = "Cloud";
inline constexpr LTextSetting kDropboxAuthHost{kCloudSection, "DropboxAuthHost", "https://www.dropbox.com"};
inline constexpr LTextSetting kDropboxApiHost{kCloudSection, "DropboxApiHost", "https://api.dropboxapi.com"};
inline constexpr LTextSetting kDropboxContentHost{kCloudSection, "DropboxContentHost", "https://content.dropboxapi.com"};
inline constexpr LTextSetting kGoogleAccountsHost{kCloudSection, "GoogleAccountsHost", "https://accounts.google.com"};
inline constexpr LTextSetting kGoogleApiHost{kCloudSection, "GoogleApiHost", "https://www.googleapis.com"};
inline constexpr LTextSetting kMicrosoftLoginHost{kCloudSection, "MicrosoftLoginHost", "https://login.microsoftonline.com"};
inline constexpr LTextSetting kMicrosoftGraphHost{kCloudSection, "MicrosoftGraphHost", "https://graph.microsoft.com"};
// Placeholders of the registrations' shapes until the program's own are made.
inline constexpr LTextSetting kDropboxAppKey{kCloudSection, "DropboxAppKey", "aurivo0appkey00"};
inline constexpr LTextSetting kGoogleClientId{kCloudSection, "GoogleClientId",
                                              "000000000000-aurivo00000000000000000000000000.apps.googleusercontent.com"};
inline constexpr LTextSetting kMicrosoftAppId{kCloudSection, "MicrosoftAppId", "00000000-0000-0000-0000-000000000000"};

// The history of the open-stream-address dialog (an LRecentList section).
inline constexpr std::string_view kRecentUrlSection = "RecentURL";

}  // namespace settings

// Every key above, once.
std::span<const LSettingInfo> AllSettings();

[[nodiscard]] int32_t Get(const LSettingsStore& store, const LIntSetting& setting);
[[nodiscard]] bool Get(const LSettingsStore& store, const LBoolSetting& setting);
[[nodiscard]] std::string Get(const LSettingsStore& store, const LTextSetting& setting);
[[nodiscard]] LSoundDeviceChoice Get(const LSettingsStore& store, const LDeviceSetting& setting);
[[nodiscard]] std::optional<std::string> Get(const LSettingsStore& store, const LProtectedSetting& setting);

bool Set(const LSettingsStore& store, const LIntSetting& setting, int32_t value);
bool Set(const LSettingsStore& store, const LBoolSetting& setting, bool value);
bool Set(const LSettingsStore& store, const LTextSetting& setting, std::string_view value);
bool Set(const LSettingsStore& store, const LDeviceSetting& setting, const LSoundDeviceChoice& value);
bool Set(const LSettingsStore& store, const LProtectedSetting& setting, std::string_view value);

}  // namespace aurivo

// What the program looks at once as it starts, before its recording session
// runs (shared by the window and the headless recorder; no toolkit here):
//
// - recordings that a crash (a killed program, a power loss) left with the
//   header of a file still being written get the sizes of what is on disk
//   (codecs/WavRepair.h), so that other players show their real length;
// - a damaged settings file that the settings store set aside is named, so
//   the user learns why the settings are back at their defaults.
//
// Each gets one activity-log line. The session must not be running yet: it
// would be writing a file of the same kind in the same folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/core/ActivityLog.h"
#include "app/core/SettingsStore.h"

namespace aurivo {

namespace startup_text {
// Followed by the recording's path.
inline constexpr std::string_view kRecordingRepaired = "중단된 녹음 파일의 길이를 디스크에 남은 오디오에 맞게 고쳤습니다: ";
// Followed by the path of the kept copy.
inline constexpr std::string_view kSettingsSetAside =
    "설정 파일이 손상되어 기본 설정으로 시작합니다. 손상된 파일은 다음 이름으로 보관했습니다: ";
}  // namespace startup_text

// Repairs the open-ended WAV files directly in `folder`; their paths, in
// name order.
[[nodiscard]] std::vector<std::string> RepairInterruptedRecordings(const std::string& folder);

// Both checks on the recordings folder of `store`, with their log lines.
void RunStartupChecks(const LSettingsStore& store, LActivityLog& log);

}  // namespace aurivo

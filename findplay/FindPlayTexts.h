// The texts the recordings search and the file actions show, as the user
// sees them. The window shows them unchanged.
#pragma once

#include <array>
#include <string_view>

namespace aurivo::findplay_text {

// The list's columns, in their order.
inline constexpr std::array<std::string_view, 6> kColumnTitles = {"이름", "지속시간", "형식", "제작일", "크기(MB)",
                                                                  "레코딩 위치"};
// %d takes the number of recordings found. kFoundOne and kFoundMany differ only in number, so the
// caller chooses by count.
inline constexpr std::string_view kFoundOne = "%d 레코딩이 발견됨";
inline constexpr std::string_view kFoundMany = "%d 레코딩들이 발견됨";
// The same text as the date balloon named at showDateBalloon in FindPlayModel.h. It appears when
// the date filter's end lies before its start.
inline constexpr std::string_view kInvertedDates = "'날짜 까지'는 '날짜로 부터' 뒤에 와야 함";
inline constexpr std::array<std::string_view, 3> kDurationModes = {"모든 지속시간", "다음 보다 작거나 동일한 지속시간:",
                                                                   "다음 보다 크거나 동일한 지속시간:"};

// Play.
inline constexpr std::string_view kFileNotFoundAt = "%s 경로에서 파일 찾을 수 없음";
// Caption of the error MissingFileMessage returns.
inline constexpr std::string_view kProgramCaption = "Aurivo  오디오 스트림 녹화기";

// Save as.
inline constexpr std::string_view kNoSpace =
    "파일을 저장하기에 여유 공간이 부족함. 여유 공간을 확보하고 다시 시도하십시오.";
// Shared by PlanSaveAsOne's no-space error and SaveAsMany's list of files too large to save.
inline constexpr std::string_view kSaveFailedCaption = "저장 실패";
inline constexpr std::string_view kSaveProgressTitle = "레코딩 저장";
// %s receives only the file name, from CannotSave in FileActions.cpp, which pairs it with
// kCannotCopyCaption.
inline constexpr std::string_view kCannotSave = "%s 을 새 위치에 저장할 수 없음";
inline constexpr std::string_view kCannotCopyCaption = "이 파일을 복사할 수 없음";
inline constexpr std::string_view kChooseSaveFolderTitle = "레코딩을 폴더에 저장...";
inline constexpr std::string_view kOverwriteSaved =
    "선택하신 하나 또는 그 이상의 파일들이 이 위치에 이미 존재합니다. 기존 파일(들)을 덮어쓰시겠습니까?";
inline constexpr std::string_view kOverwriteSavedCaption = "파일을 덮어쓰시겠습니까?";
inline constexpr std::string_view kRepeatForAll = "모든 파일에 이 작업을 반복하기";
// %s receives the skipped names, each already ending in "\n" as SaveAsMany builds them.
inline constexpr std::string_view kNoSpaceFor =
    "다음 파일을 저장하기에 여유 공간이 부족함:\n\n%s\n여유 공간을 확보하고 다시 시도하십시오.";
// FileTypeDescription's answer for any extension missing from its table, the empty one included.
inline constexpr std::string_view kAllFilesType = "모든 파일 (*.*)";

// Rename.
inline constexpr std::string_view kRenameCaption = "이름 변경";
// RenameRecording shows this for a name that is blank after trimming, before the validator runs.
// kNameEmpty comes only from ValidateFileName when it is given an empty name.
inline constexpr std::string_view kNameRequired = "파일 이름을 입력해야 합니다.";
inline constexpr std::string_view kNameEmpty = "파일 이름이 비어있습니다. 파일 이름을 제공하세요.";
// The 260 here matches kMaxFileNameUnits, which counts UTF-16 units. Changing one means changing
// the other.
inline constexpr std::string_view kNameTooLong = "파일 이름이 260자 보다 길면 안됨";
// This and the next five messages are returned by ValidateFileName, in the order of its checks. A
// name breaking several rules gets only the first.
inline constexpr std::string_view kNameTrailing = "파일 이름이 띄어쓰기나 마침표로 끝나면 안됨";
inline constexpr std::string_view kNameLeadingDot = "파일 이름이 마침표로 시작되면 안됨";
inline constexpr std::string_view kNameControl = "파일 이름에 제어 문자가 있으면 안됨";
inline constexpr std::string_view kNameSpecial =
    "파일 이름에 < > : \" / \\ | ? * 와 같은 특수 문자가 있으면 안됨";
// Covers con, prn, aux, nul, and com or lpt followed by one digit 1 to 9, even with an extension.
inline constexpr std::string_view kNameReserved = "파일 이름은 운영 체제에 의해 사용 예약됨";
inline constexpr std::string_view kRenameExists = "선택하신 파일 이름이 이미 존재합니다. 기존 파일을 덮어 쓰시겠습니까?";
inline constexpr std::string_view kRenameExistsCaption = "파일이 이미 존재함";
inline constexpr std::string_view kRenameOverwriteButton = "예, 파일 덮어쓰기 하기";
inline constexpr std::string_view kRenameOtherNameButton = "아니오, 다른 이름 선택하기";
// RenameRecording shows this under kWarningCaption when MoveFileReplacing fails.
inline constexpr std::string_view kRenameFailed =
    "파일의 이름을 바꿀 수 없습니다. 파일 이름이 이미 사용중이 아닌지 확인하세요.";
inline constexpr std::string_view kWarningCaption = "경고";

// Delete.
inline constexpr std::string_view kDeleteQuestion = "선택하신 레코딩(들)을 휴지통에 넣어 삭제하시겠습니까?";
inline constexpr std::string_view kDeleteCaption = "삭제";
inline constexpr std::string_view kDeleteNo = "아니오";
// %s receives the full path. DeleteRecordings shows one such message per file still present after
// the deletion.
inline constexpr std::string_view kUnableToDelete = "Unable to delete: %s";

// Open folder.
inline constexpr std::string_view kFolderMissing = "이 폴더는 존재하지 않습니다. 유효한 폴더를 선택하십시오.";
// Caption paired with kFolderMissing when OpenRecordingsFolder gets an empty or missing folder.
inline constexpr std::string_view kFolderMissingCaption = "잘못된 폴더";

// Burn.
inline constexpr std::string_view kDiscTypeQuestion =
    "오디오 파일을 오디오 CD (일반 CD 플레이어에서 재생될)로 굽거나, 파일들을 데이터 CD(큰 용량의 압축 파일들을 구울 수 "
    "있는)로 구우실 수 있습니다.";
inline constexpr std::string_view kDiscTypeCaption = "CD 유형 선택";
inline constexpr std::string_view kBurnAudioButton = "오디오 CD로 굽기";
inline constexpr std::string_view kBurnDataButton = "데이터 CD로 굽기";

// Backup dialog and run.
inline constexpr std::string_view kBackupDialogTitle = "오디오 백업";
// Six backup choices, in the order the backup dialog lists them.
inline constexpr std::array<std::string_view, 6> kBackupFormats = {
    "원본 파일 복사",           "MP3: 고정 비트레이트 8kb/초당",  "MP3: 고정 비트레이트 16kb/sec",
    "MP3: 고정 비트레이트 320kb/초", "WAV: PCM CD 품질", "WAV: (GSM 6.10) 4kb/초당"};
inline constexpr std::string_view kBackupOverwriteAll = "이전의 모든 백업들은 덮어쓰기될 것입니다. 계속 진행 하시겠습니까?";
inline constexpr std::string_view kBackupOverwriteAllCaption = "파일들은 덮어쓰기 될 것임";
inline constexpr std::string_view kDontShowAgain = "다시 표시하지 않기.";
inline constexpr std::string_view kDontBackUp = "백업하지 않기";
inline constexpr std::string_view kBadBackupFolder = "압축을 위해 선택한 폴더가 올바르지 않음";
inline constexpr std::string_view kBackupProgressTitle = "파일 압축...";
inline constexpr std::string_view kBackupFolderMissing =
    "백업 디렉토리가 존재하지 않습니다. 폴더 이름을 확인하고 다시 시도 하십시오.";
inline constexpr std::string_view kFileNotFound = "파일을 찾을 수 없습니다.";
inline constexpr std::string_view kCannotReadAudio = "오디오는 파일에서 읽을 수 없음";
// %s receives the target's name. The text uses "\r\n" line breaks.
inline constexpr std::string_view kBackupTargetExists =
    "대상 폴더에 같은 이름의 기존 파일이 있음:\r\n\r\n    %s\r\n\r\n이 파일을 덮어쓰기 하시겠습니까?";
inline constexpr std::string_view kEncodingError = "인코딩 오디오 오류";
inline constexpr std::string_view kWaitingForBurner = "Discwright 대기 중";
inline constexpr std::string_view kBurnerStartError = "Discwright 시작 오류";
inline constexpr std::string_view kBackupFolderChooserTitle = "로컬 또는 네트워크 폴더 검색";

// The companion launcher.
inline constexpr std::string_view kLauncherTitle = "실행하기 ";
// Holds two %s placeholders, and both take the program name.
inline constexpr std::string_view kCompanionMissing =
    "%s 프로그램을 찾을 수 없습니다. %s 프로그램을 설치한 뒤 다시 시도하십시오.";
// One %s for the program that could not be started.
inline constexpr std::string_view kCompanionFailed = "%s 프로그램을 시작할 수 없습니다.";

}  // namespace aurivo::findplay_text

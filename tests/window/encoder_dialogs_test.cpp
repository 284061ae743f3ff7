// The WAV and MP3 encoder options dialogs as the user meets them: real
// dialogs on the offscreen platform, settings in a private registry file and
// WavCodec.wff in a private settings folder.
#include "app/window/EncoderDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "app/core/SettingsKeys.h"
#include "app/window/HelpPage.h"
#include "app/window/Mp3EncoderOptionsDlg.h"
#include "app/window/WavEncoderOptionsDlg.h"
#include "codecs/WavCodecCatalog.h"
#include "support/TempDir.h"
#include "window/support/ModalDriver.h"

namespace aurivo {
namespace {

using test::LModalDriver;

// Collects every entry text of a combo box in list order, so a whole list can be compared with an
// expected QStringList in one EXPECT_EQ; an empty box gives an empty list.
QStringList Items(const QComboBox* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
  return items;
}

// Builds a QStringList from UTF-8 literals. fromUtf8 is needed because the Korean captions are
// stored as UTF-8 bytes in plain char literals.
QStringList Texts(std::initializer_list<const char*> texts) {
  QStringList list;
  for (const char* text : texts) list << QString::fromUtf8(text);
  return list;
}

// Finds a descendant of `root` by object name and type. findChild searches recursively by default,
// so widgets nested in layouts and group boxes are found. A missing child records a non-fatal
// failure that names it, and nullptr is returned.
template <class T>
T* Child(QWidget& root, const char* name) {
  T* child = root.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// Shorthand used for every combo box the dialogs expose by object name.
QComboBox* List(QWidget& root, const char* name) { return Child<QComboBox>(root, name); }

// The labels' texts, to find each exact caption once.
QStringList LabelTexts(QWidget& root) {
  // findChildren is recursive, so labels in every group are included. contains() then compares
  // whole texts, so a caption only matches when it is exactly equal to a label's text.
  QStringList texts;
  for (const QLabel* label : root.findChildren<QLabel*>()) texts << label->text();
  return texts;
}


// Each test gets its own settings folder: the registry and WavCodec.wff
// both live under XDG_CONFIG_HOME.
class EncoderDialogs : public ::testing::Test {
protected:
  // Points XDG_CONFIG_HOME at this test's temporary folder, so every registry and WavCodec.wff
  // access goes there. The previous value is kept so that TearDown can put it back.
  void SetUp() override {
    // The getenv result is copied into a std::string because the later setenv may overwrite the
    // storage that pointer refers to.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = old;
    setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
    // A dialog that nobody answers fails the test instead of hanging it.
    watchdog_.setInterval(20000);
    // Rejecting the active modal QDialog makes its nested exec return, so a stuck RunWav or RunMp3
    // call comes back. TearDown then reports the fired flag. A modal that is not a QDialog is only
    // flagged, not closed.
    QObject::connect(&watchdog_, &QTimer::timeout, [this] {
      watchdogFired_ = true;
      if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
    });
    // The timer repeats every 20 s. It can only fire while an event loop runs, which means inside
    // a modal exec or a RunLoopUntil wait.
    watchdog_.start();
  }
  // Checks the watchdog first, then restores the environment. When there was no previous value,
  // the variable is removed rather than left pointing at a deleted folder.
  void TearDown() override {
    EXPECT_FALSE(watchdogFired_) << "a modal window was left unanswered";
    if (oldConfig_) {
      setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }

  // The registry file that LSettingsStore writes under the config folder. The cancel tests compare
  // its bytes before and after a dialog runs.
  [[nodiscard]] std::string RegistryPath() const { return dir_.Path() + "/Orvel Software/registry.txt"; }
  // The WavCodec.wff file that LWavCodecCatalog reads and writes under the same config folder.
  [[nodiscard]] std::string WffPath() const { return dir_.Path() + "/Orvel Software/Aurivo/WavCodec.wff"; }
  // Reads WavCodec.wff back for comparison. The return value of LoadWavFormat is ignored on
  // purpose, because a missing or invalid file then shows up as a record mismatch instead.
  [[nodiscard]] LWaveFormat StoredRecord() const {
    LWaveFormat record;
    record.formatTag = 0;  // stays 0 when there is no valid file
    LWavCodecCatalog::LoadWavFormat(WffPath(), &record);
    return record;
  }

  // Open a dialog through its entry, run `action` on it once it shows.
  // Each opening gets its own driver: a dialog reopened at the address of
  // the one before would look already answered to a driver that saw it.
  bool RunWav(LWaveFormat* record, std::function<void(QWidget&)> action) {
    // The driver's handler is registered before the blocking call. It then runs inside the
    // dialog's modal loop, once the dialog is shown.
    LModalDriver driver;
    driver.Handle(std::move(action));
    // Blocks until the dialog closes. In these tests it returns true for "확인" and false for "취소"
    // or Escape. A non-null record is both the starting format and where the result is written.
    const bool confirmed = RunWavEncoderOptions(nullptr, store_, record);
    // A handler still pending means the dialog never showed, so `action` never ran.
    EXPECT_EQ(driver.Pending(), 0u);
    return confirmed;
  }
  // Same as RunWav, for the MP3 dialog. That dialog takes no record and works only on the settings
  // store.
  bool RunMp3(std::function<void(QWidget&)> action) {
    LModalDriver driver;
    driver.Handle(std::move(action));
    const bool confirmed = RunMp3EncoderOptions(nullptr, store_);
    EXPECT_EQ(driver.Pending(), 0u);
    return confirmed;
  }

  // Declared before store_, so the folder exists before the store is built and outlives it.
  test::TempDir dir_;
  // One store per test. It is shared by every dialog the test opens, which lets a reopened dialog
  // see what an earlier one saved.
  LSettingsStore store_;

private:
  // An empty optional means XDG_CONFIG_HOME was unset before the test.
  std::optional<std::string> oldConfig_;
  QTimer watchdog_;
  bool watchdogFired_ = false;
};

// ---- Wave 인코더 옵션 ----

TEST_F(EncoderDialogs, WavDialogShowsItsTextsAndTheCatalogue) {
  // Built directly rather than through RunWav, so there is no modal loop and the widgets can be
  // checked at once. The PCM 44100 Hz stereo 16-bit format is the caller's format.
  LWavEncoderOptionsDlg dialog(nullptr, store_, LWaveFormat::Pcm(44100, 2, 16));
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Wave 인코더 옵션"));
  for (const char* label : {"설정:", "인코딩:", "채널:", "샘플 속도:", "샘플 크기:"})
    EXPECT_TRUE(LabelTexts(dialog).contains(QString::fromUtf8(label))) << label;
  // Buttons are matched by text across every QPushButton in the dialog. `found |=` keeps a single
  // match from being lost.
  for (const char* button : {"기본값 복원", "확인", "취소", "도움말"}) {
    bool found = false;
    for (const QPushButton* b : dialog.findChildren<QPushButton*>()) found |= b->text() == QString::fromUtf8(button);
    EXPECT_TRUE(found) << button;
  }
  // Index 0 is the automatic preset and 1 is custom. Indexes 2 to 4 are the high, normal and low
  // presets whose settings the next test checks.
  EXPECT_EQ(Items(List(dialog, "presetList")),
            Texts({"자동 (원본 형태 보존)", "사용자 지정", "고품질 (CD/DVD 품질)", "보통 품질 (AM 라디오 품질)",
                   "저품질 (전화 품질)"}));
  // The expected codec list comes from the catalog itself, so this check follows the catalog. Only
  // the first two names are pinned.
  QStringList codecs;
  for (const std::string& name : LWavCodecCatalog::CodecNames(LWavCodecCatalog::BuildCodecList()))
    codecs << QString::fromStdString(name);
  EXPECT_EQ(Items(List(dialog, "codecList")), codecs);
  EXPECT_EQ(codecs.mid(0, 2), Texts({"PCM 비압축", "GSM6.10 기본"}));
  // Nothing stored: the automatic preset, PCM, every list on its first entry.
  EXPECT_EQ(List(dialog, "presetList")->currentIndex(), 0);
  EXPECT_EQ(List(dialog, "codecList")->currentText(), QStringLiteral("PCM 비압축"));
  // With PCM chosen, the channel list has five entries, starting with "소스 일치".
  EXPECT_EQ(Items(List(dialog, "channelList")), Texts({"소스 일치", "모노", "스테레오", "5.1", "7.1"}));
  EXPECT_EQ(Items(List(dialog, "rateList")),
            Texts({"소스 일치", "6000 Hz", "8000 Hz", "11025 Hz", "16000 Hz", "22050 Hz", "32000 Hz", "44100 Hz",
                   "48000 Hz", "64000 Hz", "88200 Hz", "96000 Hz", "176400 Hz", "192000 Hz"}));
  // The size list starts at 16 bits, not 8, so index 0, the default, is 16-bit.
  EXPECT_EQ(Items(List(dialog, "sizeList")),
            Texts({"16 bits Integer", "8 bits Integer", "24 bits Integer", "32 bits Integer"}));
  for (const char* list : {"channelList", "rateList", "sizeList"}) EXPECT_EQ(List(dialog, list)->currentIndex(), 0);
  // Needs the earlier show() so the capture has a laid-out, visible window.
  test::SaveScreenshot(dialog, QStringLiteral("wav-encoder-options"));
}

TEST_F(EncoderDialogs, WavPresetsMoveTheListsAndTheListsMoveThePreset) {
  LWavEncoderOptionsDlg dialog(nullptr, store_, LWaveFormat::Pcm(44100, 2, 16));
  QComboBox* preset = List(dialog, "presetList");
  QComboBox* channels = List(dialog, "channelList");
  QComboBox* rate = List(dialog, "rateList");
  QComboBox* size = List(dialog, "sizeList");
  struct Row {
    int preset;
    const char* channels;
    const char* rate;
    const char* size;
  };
  // Each preset switches the codec to PCM and sets the three lists. Preset 0 puts channels and
  // rate back to "소스 일치" with 16 bits.
  for (const Row& row : {Row{2, "스테레오", "44100 Hz", "16 bits Integer"},
                         Row{3, "스테레오", "22050 Hz", "16 bits Integer"},
                         Row{4, "모노", "8000 Hz", "8 bits Integer"},
                         Row{0, "소스 일치", "소스 일치", "16 bits Integer"}}) {
    // setCurrentIndex emits its change signals synchronously, so the lists are already updated
    // when the checks below run, with no event loop.
    preset->setCurrentIndex(row.preset);
    EXPECT_EQ(List(dialog, "codecList")->currentText(), QStringLiteral("PCM 비압축")) << row.preset;
    EXPECT_EQ(channels->currentText(), QString::fromUtf8(row.channels)) << row.preset;
    EXPECT_EQ(rate->currentText(), QString::fromUtf8(row.rate)) << row.preset;
    EXPECT_EQ(size->currentText(), QString::fromUtf8(row.size)) << row.preset;
  }

  // Choosing in the lists recomputes the preset shown.
  struct Choice {
    QComboBox* list;
    const char* entry;
    int preset;
  };
  // The order matters, because each step starts from the one before. From the automatic state
  // (match, match, 16), 8 bits gives custom (1) and 16 again gives 0. Then mono and 8000 Hz give
  // 1, 8 bits completes the low preset (4), stereo and 22050 Hz give 1, 16 bits gives normal (3),
  // and 44100 Hz gives high (2).
  for (const Choice& choice : {Choice{size, "8 bits Integer", 1},  // both still "소스 일치"
                               Choice{size, "16 bits Integer", 0}, Choice{channels, "모노", 1},
                               Choice{rate, "8000 Hz", 1}, Choice{size, "8 bits Integer", 4},
                               Choice{channels, "스테레오", 1}, Choice{rate, "22050 Hz", 1},
                               Choice{size, "16 bits Integer", 3}, Choice{rate, "44100 Hz", 2}}) {
    // findText needs an exact match. The ASSERT stops the test before setCurrentIndex(-1) could
    // clear a list whose entry text has changed.
    const int at = choice.list->findText(QString::fromUtf8(choice.entry));
    ASSERT_GE(at, 0) << choice.entry;
    choice.list->setCurrentIndex(at);
    EXPECT_EQ(preset->currentIndex(), choice.preset) << choice.entry;
  }
}

// Choosing GSM rebuilds the channel and rate lists around what that codec allows, disables the
// size list and turns the preset to custom (1). Choosing PCM again brings back the five channel
// entries and the size list.
TEST_F(EncoderDialogs, WavGsmHasItsOwnListsAndNoSizes) {
  LWavEncoderOptionsDlg dialog(nullptr, store_, LWaveFormat::Pcm(44100, 2, 16));
  QComboBox* codec = List(dialog, "codecList");
  QComboBox* size = List(dialog, "sizeList");
  codec->setCurrentIndex(codec->findText(QStringLiteral("GSM6.10 기본")));
  EXPECT_EQ(Items(List(dialog, "channelList")), Texts({"모노"}));
  EXPECT_EQ(Items(List(dialog, "rateList")), Texts({"8000 Hz", "11025 Hz"}));
  EXPECT_EQ(List(dialog, "rateList")->currentIndex(), 0);
  EXPECT_FALSE(size->isEnabled());
  EXPECT_EQ(List(dialog, "presetList")->currentIndex(), 1);

  codec->setCurrentIndex(codec->findText(QStringLiteral("PCM 비압축")));
  EXPECT_TRUE(size->isEnabled());
  EXPECT_EQ(List(dialog, "channelList")->count(), 5);
}

TEST_F(EncoderDialogs, WavListsKeepToTheCallersLimits) {
  // The two extra arguments cap the lists: one channel and at most 22050 Hz. "소스 일치" stays as the
  // first entry in both.
  LWavEncoderOptionsDlg dialog(nullptr, store_, LWaveFormat::Pcm(22050, 1, 16), 1, 22050);
  EXPECT_EQ(Items(List(dialog, "channelList")), Texts({"모노"}));
  EXPECT_EQ(Items(List(dialog, "rateList")),
            Texts({"소스 일치", "6000 Hz", "8000 Hz", "11025 Hz", "16000 Hz", "22050 Hz"}));
}

// What "확인" leaves behind: the record returned, WavCodec.wff and the keys.
TEST_F(EncoderDialogs, WavOkWritesTheRecordTheFileAndTheKeys) {
  struct Row {
    const char* name;
    const char* codec;  // nullptr: choose by preset
    int preset;
    const char* rate;   // with a codec: the rate entry chosen
    LWaveFormat start;
    LWaveFormat expected;
    // Expected kWavCodecIndex and kWavFormatIndex values. The automatic row expects -1 for both.
    int codecIndex, formatIndex;
    bool automatic;
  };
  // The low row's format index is computed with PcmIndex, while the high row pins it as a literal.
  // The GSM row picks the second GSM rate, 11025 Hz, to match GsmFormat(1).
  const Row rows[] = {
      {"low preset", nullptr, 4, nullptr, LWaveFormat::Pcm(32000, 2, 24), LWaveFormat::Pcm(8000, 1, 8), 0,
       LWavCodecCatalog::PcmIndex(LWaveFormat::Pcm(8000, 1, 8)), false},
      {"high preset", nullptr, 2, nullptr, LWaveFormat::Pcm(32000, 2, 24), LWaveFormat::Pcm(44100, 2, 16), 0, 52,
       false},
      {"gsm 11025", "GSM6.10 기본", 1, "11025 Hz", LWaveFormat::Pcm(32000, 2, 24), LWavCodecCatalog::GsmFormat(1), 1,
       1, false},
      // The automatic preset keeps the caller's rate and channels, as PCM 16-bit.
      {"automatic", nullptr, 0, nullptr, LWaveFormat::Pcm(11025, 1, 8), LWaveFormat::Pcm(11025, 1, 16), -1, -1,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both files are removed so each row starts with nothing stored, and the file-size check
    // measures this row's own write. Removing a missing file just returns false.
    std::filesystem::remove(WffPath());
    std::filesystem::remove(RegistryPath());
    // A copy of the row's starting format. The dialog reads it and overwrites it on "확인".
    LWaveFormat record = row.start;
    ASSERT_TRUE(RunWav(&record, [&row](QWidget& dialog) {
      // The codec must be chosen before the rate, because choosing it rebuilds the rate list.
      if (row.codec) {
        QComboBox* codec = List(dialog, "codecList");
        codec->setCurrentIndex(codec->findText(QString::fromUtf8(row.codec)));
        QComboBox* rate = List(dialog, "rateList");
        rate->setCurrentIndex(rate->findText(QString::fromUtf8(row.rate)));
      } else {
        List(dialog, "presetList")->setCurrentIndex(row.preset);
      }
      // PressButton reports whether a button with that text was found, so a renamed button fails
      // here rather than hanging until the watchdog fires.
      EXPECT_TRUE(test::PressButton(dialog, QStringLiteral("확인")));
    }));
    EXPECT_EQ(record, row.expected);
    EXPECT_EQ(StoredRecord(), row.expected);
    // The saved file has exactly the stored record size, whichever codec was chosen.
    EXPECT_EQ(std::filesystem::file_size(WffPath()), static_cast<uintmax_t>(kWaveFormatStoredBytes));
    EXPECT_EQ(Get(store_, settings::kWavPreset), row.preset);
    EXPECT_EQ(Get(store_, settings::kWavFormatAuto), row.automatic);
    EXPECT_EQ(Get(store_, settings::kWavSampleRateAuto), row.automatic);
    EXPECT_EQ(Get(store_, settings::kWavChansAuto), row.automatic);
    EXPECT_EQ(Get(store_, settings::kWavCodecIndex), row.codecIndex);
    EXPECT_EQ(Get(store_, settings::kWavFormatIndex), row.formatIndex);
  }
}

// Reopened after a custom choice, the dialog shows that choice again.
TEST_F(EncoderDialogs, WavReopensOnTheSavedChoice) {
  LWaveFormat record = LWaveFormat::Pcm(44100, 2, 16);
  // Saves a GSM choice. Rate index 1 is 11025 Hz in the GSM list.
  ASSERT_TRUE(RunWav(&record, [](QWidget& dialog) {
    QComboBox* codec = List(dialog, "codecList");
    codec->setCurrentIndex(codec->findText(QStringLiteral("GSM6.10 기본")));
    List(dialog, "rateList")->setCurrentIndex(1);
    test::PressButton(dialog, QStringLiteral("확인"));
  }));

  // A caller without a record of its own starts from WavCodec.wff.
  EXPECT_FALSE(RunWav(nullptr, [](QWidget& dialog) {
    EXPECT_EQ(List(dialog, "presetList")->currentText(), QStringLiteral("사용자 지정"));
    EXPECT_EQ(List(dialog, "codecList")->currentText(), QStringLiteral("GSM6.10 기본"));
    EXPECT_EQ(List(dialog, "rateList")->currentText(), QStringLiteral("11025 Hz"));
    EXPECT_FALSE(List(dialog, "sizeList")->isEnabled());
    test::PressButton(dialog, QStringLiteral("취소"));
  }));
}

TEST_F(EncoderDialogs, WavCancelChangesNothing) {
  // Seeds a GSM file and matching keys. The snapshots are taken after the Set calls, so they hold
  // those writes.
  const LWaveFormat before = LWavCodecCatalog::GsmFormat(0);
  ASSERT_TRUE(LWavCodecCatalog::SaveWavFormat(before));
  Set(store_, settings::kWavPreset, 1);
  Set(store_, settings::kWavCodecIndex, 1);
  Set(store_, settings::kWavFormatIndex, 0);
  const std::string registry = test::ReadFileText(RegistryPath());
  const std::string wff = test::ReadFileText(WffPath());

  struct Row {
    const char* name;
    const char* button;  // nullptr: Escape
  };
  // Escape reaches QDialog's reject path, just as the cancel button does. Both must leave the
  // caller's record and both files byte for byte unchanged.
  for (const Row& row : {Row{"cancel button", "취소"}, Row{"escape", nullptr}}) {
    SCOPED_TRACE(row.name);
    LWaveFormat record = before;
    EXPECT_FALSE(RunWav(&record, [&row](QWidget& dialog) {
      // Several changes, including restoring the defaults, all of which the dialog must throw away
      // on cancel.
      List(dialog, "presetList")->setCurrentIndex(2);
      test::PressButton(dialog, QStringLiteral("기본값 복원"));
      List(dialog, "presetList")->setCurrentIndex(4);
      if (row.button) {
        test::PressButton(dialog, QString::fromUtf8(row.button));
      } else {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers the key press synchronously to the dialog, inside the modal loop.
        QApplication::sendEvent(&dialog, &escape);
      }
    }));
    EXPECT_EQ(record, before);
    EXPECT_EQ(test::ReadFileText(RegistryPath()), registry);
    EXPECT_EQ(test::ReadFileText(WffPath()), wff);
  }
}

// Starting from a stored GSM choice, restoring the defaults must also re-enable the size list that
// GSM had disabled.
TEST_F(EncoderDialogs, WavRestoreDefaultsReturnsToTheAutomaticPreset) {
  Set(store_, settings::kWavPreset, 1);
  Set(store_, settings::kWavCodecIndex, 1);
  Set(store_, settings::kWavFormatIndex, 1);
  LWavEncoderOptionsDlg dialog(nullptr, store_, LWavCodecCatalog::GsmFormat(1));
  ASSERT_EQ(List(dialog, "codecList")->currentText(), QStringLiteral("GSM6.10 기본"));
  ASSERT_TRUE(test::PressButton(dialog, QStringLiteral("기본값 복원")));
  EXPECT_EQ(List(dialog, "presetList")->currentText(), QStringLiteral("자동 (원본 형태 보존)"));
  EXPECT_EQ(List(dialog, "codecList")->currentText(), QStringLiteral("PCM 비압축"));
  EXPECT_EQ(List(dialog, "channelList")->currentText(), QStringLiteral("소스 일치"));
  EXPECT_EQ(List(dialog, "rateList")->currentText(), QStringLiteral("소스 일치"));
  EXPECT_EQ(List(dialog, "sizeList")->currentText(), QStringLiteral("16 bits Integer"));
  EXPECT_TRUE(List(dialog, "sizeList")->isEnabled());
}

// ---- MP3 인코더 옵션 ----

TEST_F(EncoderDialogs, Mp3DialogShowsItsTextsAndTheStoredSettings) {
  {
    // A nested scope destroys this dialog before the keys are set, so the second dialog below
    // builds itself from the stored values.
    LMp3EncoderOptionsDlg dialog(nullptr, store_);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("MP3 인코더 옵션"));
    EXPECT_EQ(Child<QRadioButton>(dialog, "cbrRadio")->text(),
              QStringLiteral("고정 비트레이트(CBR) - 항상 고정비트 레이트 사용"));
    EXPECT_EQ(Child<QRadioButton>(dialog, "vbrRadio")->text(),
              QStringLiteral("가변 비트레이트(VBR) - 오디오의 특정 품질을 타깃함"));
    EXPECT_EQ(Child<QCheckBox>(dialog, "highQualityCheck")->text(), QStringLiteral("고품질 인코딩(느림)"));
    EXPECT_EQ(Child<QCheckBox>(dialog, "errorProtectionCheck")->text(), QStringLiteral("CRC를 포함한 오류 감지"));
    for (const char* label : {"비트속도(kbps):", "품질:", "최소 비트레이트 (kbps):", "최대 비트레이트(kbps):",
                              "채널 인코딩 모드:"})
      EXPECT_TRUE(LabelTexts(dialog).contains(QString::fromUtf8(label))) << label;
    // The three bit-rate lists share these entries and are editable, so a rate that is not in the
    // list can be typed.
    const QStringList rates = Texts({"8", "16", "24", "32", "40", "48", "56", "64", "80", "96", "112", "128", "160",
                                     "192", "224", "256", "320"});
    for (const char* list : {"cbrBitRateList", "vbrMinBitRateList", "vbrMaxBitRateList"}) {
      EXPECT_EQ(Items(List(dialog, list)), rates) << list;
      EXPECT_TRUE(List(dialog, list)->isEditable()) << list;
    }
    EXPECT_EQ(Items(List(dialog, "vbrQualityList")),
              Texts({"0 (최고)", "1", "2", "3", "4", "5", "6", "7", "8", "9 (최저)"}));
    EXPECT_EQ(Items(List(dialog, "channelModeList")), Texts({"스테레오", "조인트", "강세", "모노", "자동"}));
    // Nothing stored: the defaults.
    EXPECT_TRUE(Child<QRadioButton>(dialog, "cbrRadio")->isChecked());
    // With no keys stored, CBR at 224 and the last channel mode ("자동") are the defaults.
    EXPECT_EQ(List(dialog, "cbrBitRateList")->currentText(), QStringLiteral("224"));
    EXPECT_EQ(List(dialog, "channelModeList")->currentText(), QStringLiteral("자동"));
    test::SaveScreenshot(dialog, QStringLiteral("mp3-encoder-options"));
  }

  Set(store_, settings::kMp3ConstantBitRate, false);
  Set(store_, settings::kMp3HighQuality, false);
  Set(store_, settings::kMp3VbrQuality, 9);
  Set(store_, settings::kMp3VbrMinBitRate, 40);
  Set(store_, settings::kMp3VbrMaxBitRate, 150);  // typed once; not a list entry
  // The channel mode is stored as a list position: 2 shows the third entry.
  Set(store_, settings::kMp3ChannelMode, 2);
  Set(store_, settings::kMp3ErrorProtection, true);
  LMp3EncoderOptionsDlg dialog(nullptr, store_);
  EXPECT_TRUE(Child<QRadioButton>(dialog, "vbrRadio")->isChecked());
  EXPECT_FALSE(Child<QRadioButton>(dialog, "cbrRadio")->isChecked());
  EXPECT_FALSE(Child<QCheckBox>(dialog, "highQualityCheck")->isChecked());
  EXPECT_EQ(List(dialog, "vbrQualityList")->currentText(), QStringLiteral("9 (최저)"));
  EXPECT_EQ(List(dialog, "vbrMinBitRateList")->currentText(), QStringLiteral("40"));
  EXPECT_EQ(List(dialog, "vbrMaxBitRateList")->currentText(), QStringLiteral("150"));
  EXPECT_EQ(List(dialog, "channelModeList")->currentText(), QStringLiteral("강세"));
  EXPECT_TRUE(Child<QCheckBox>(dialog, "errorProtectionCheck")->isChecked());
}

// The rate mode enables its own controls; a typed effective rate of 23 or
// less forces "모노" and locks the channel mode.
TEST_F(EncoderDialogs, Mp3EnablingFollowsTheRateModeAndTheTypedRate) {
  // Starts from the first mode, so the forced switch to "모노" is visible.
  LMp3EncoderOptionsDlg dialog(nullptr, store_);
  QComboBox* mode = List(dialog, "channelModeList");
  mode->setCurrentIndex(0);  // 스테레오
  struct Row {
    const char* name;
    bool cbr;
    const char* cbrRate;
    const char* vbrMin;
    bool modeEnabled;
    const char* modeShown;
  };
  // State carries over from row to row. A rate of 23 or less locks the mode to "모노". Returning to
  // an allowed rate unlocks it but leaves "모노" chosen. Only the active mode's rate counts, so CBR
  // 23 is ignored under VBR, and VBR 16 locks while 24 does not. An emptied CBR rate also locks.
  for (const Row& row : {Row{"cbr 224", true, "224", "32", true, "스테레오"},
                         Row{"cbr typed 23", true, "23", "32", false, "모노"},
                         Row{"vbr min 32, cbr 23 ignored", false, "23", "32", true, "모노"},
                         Row{"vbr min 16", false, "23", "16", false, "모노"},
                         Row{"vbr min 24", false, "23", "24", true, "모노"},
                         Row{"cbr 8 from the list", true, "8", "24", false, "모노"},
                         Row{"cbr emptied", true, "", "24", false, "모노"}}) {
    SCOPED_TRACE(row.name);
    List(dialog, "cbrBitRateList")->setEditText(QString::fromUtf8(row.cbrRate));
    List(dialog, "vbrMinBitRateList")->setEditText(QString::fromUtf8(row.vbrMin));
    // click() acts like a user click and emits the radio's signals, which triggers the enabling
    // rules checked below.
    Child<QRadioButton>(dialog, row.cbr ? "cbrRadio" : "vbrRadio")->click();
    EXPECT_EQ(List(dialog, "cbrBitRateList")->isEnabled(), row.cbr);
    EXPECT_EQ(Child<QCheckBox>(dialog, "highQualityCheck")->isEnabled(), row.cbr);
    for (const char* list : {"vbrQualityList", "vbrMinBitRateList", "vbrMaxBitRateList"})
      EXPECT_EQ(List(dialog, list)->isEnabled(), !row.cbr) << list;
    EXPECT_EQ(mode->isEnabled(), row.modeEnabled);
    EXPECT_EQ(mode->currentText(), QString::fromUtf8(row.modeShown));
  }
}

// The bit-rate lists take digits only, at most three.
TEST_F(EncoderDialogs, Mp3TypedRatesAreNumbers) {
  LMp3EncoderOptionsDlg dialog(nullptr, store_);
  QLineEdit* edit = List(dialog, "cbrBitRateList")->lineEdit();
  edit->clear();
  for (const QString& key : {QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("2"), QStringLiteral("-"),
                             QStringLiteral("8"), QStringLiteral("0")}) {
    // Key code 0 with a text: the text alone decides what the edit accepts.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
    QApplication::sendEvent(edit, &press);
  }
  // The letter and the minus are refused. The final "0" is refused as a fourth digit, so 1, 2, 8
  // remain.
  EXPECT_EQ(edit->text(), QStringLiteral("128"));
}

TEST_F(EncoderDialogs, Mp3RefusedOkKeepsTheDialogOpenWithTheWarningAndFocus) {
  const QString wideSpan = QStringLiteral(
      "당신의 VBR 최대와 최소 비트레이트 간격 차가 너무 커서 인코더에 문제를 일으킬 것입니다. 최소 속도는 32 이상 "
      "또는 최대 속도는 160 이하여야 합니다.");
  const QString maxBelowMin = QStringLiteral("당신의 VBR 최대 비트레이트는 최소 비트레이트보다 작을 수 없습니다.");
  struct Row {
    const char* name;
    const char* minimum;
    const char* maximum;
    QString warning;
    const char* fixedMaximum;
  };
  // Each row gives a refused minimum and maximum, the warning expected and an accepted maximum
  // typed afterwards.
  for (const Row& row : {Row{"wide span", "8", "320", wideSpan, "160"},
                         Row{"maximum below minimum", "128", "96", maxBelowMin, "192"}}) {
    SCOPED_TRACE(row.name);
    // Removed so the Exists check below shows that the refused "확인" wrote nothing.
    std::filesystem::remove(RegistryPath());
    LModalDriver driver;
    // The handlers run in order: the dialog, then the warning, then the dialog again once the
    // warning closes.
    driver.Handle([&row](QWidget& dialog) {
      Child<QRadioButton>(dialog, "vbrRadio")->click();
      List(dialog, "vbrMinBitRateList")->setEditText(QString::fromUtf8(row.minimum));
      List(dialog, "vbrMaxBitRateList")->setEditText(QString::fromUtf8(row.maximum));
      test::PressButton(dialog, QStringLiteral("확인"));
    });
    // Presses the warning message box's own "확인" button.
    driver.Answer(QStringLiteral("확인"));  // the warning
    driver.Handle([this, &row](QWidget& dialog) {
      // Still open, nothing saved, the maximum list to fix.
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_FALSE(store_.Exists(settings::kMp3Section, "ConstantBitRate"));
      QComboBox* maximum = List(dialog, "vbrMaxBitRateList");
      QWidget* focus = dialog.focusWidget();
      // An editable combo box may pass focus to its line edit, so either one counts.
      EXPECT_TRUE(focus == maximum || focus == maximum->lineEdit());
      EXPECT_EQ(maximum->lineEdit()->selectedText(), QString::fromUtf8(row.maximum));
      maximum->setEditText(QString::fromUtf8(row.fixedMaximum));
      test::PressButton(dialog, QStringLiteral("확인"));
    });
    // Called directly rather than through RunMp3, because three handlers are queued on this
    // driver.
    EXPECT_TRUE(RunMp3EncoderOptions(nullptr, store_));
    // The dialog, the warning and the dialog again. Entry 1 is the warning.
    ASSERT_EQ(driver.Seen().size(), 3u);
    EXPECT_EQ(driver.Seen()[1].title, QStringLiteral("Aurivo"));
    EXPECT_EQ(driver.Seen()[1].text, row.warning);
    EXPECT_FALSE(Get(store_, settings::kMp3ConstantBitRate));
    EXPECT_EQ(QString::number(Get(store_, settings::kMp3VbrMaxBitRate)), QString::fromUtf8(row.fixedMaximum));
    EXPECT_EQ(QString::number(Get(store_, settings::kMp3VbrMinBitRate)), QString::fromUtf8(row.minimum));
  }
}

// "확인" writes all twelve keys: the controls' values and, unchanged, the
// ones the dialog has no control for.
TEST_F(EncoderDialogs, Mp3OkSavesEveryKey) {
  // Keys with no control in the dialog. The dialog must write them back unchanged on "확인".
  Set(store_, settings::kMp3Quality, 7);
  Set(store_, settings::kMp3BitRateControlMethod, 2);
  Set(store_, settings::kMp3Lowpass, 5);
  Set(store_, settings::kMp3AbrBitRate, 160);
  ASSERT_TRUE(RunMp3([](QWidget& dialog) {
    // A typed rate that is not a list entry is still saved as its number.
    List(dialog, "cbrBitRateList")->setEditText(QStringLiteral("100"));  // typed, not in the list
    // High quality starts checked, so one click stores false.
    Child<QCheckBox>(dialog, "highQualityCheck")->click();
    List(dialog, "vbrQualityList")->setCurrentIndex(0);
    List(dialog, "vbrMinBitRateList")->setCurrentIndex(List(dialog, "vbrMinBitRateList")->findText("48"));
    List(dialog, "vbrMaxBitRateList")->setCurrentIndex(List(dialog, "vbrMaxBitRateList")->findText("256"));
    List(dialog, "channelModeList")->setCurrentIndex(1);
    // Error protection starts unchecked, so one click stores true.
    Child<QCheckBox>(dialog, "errorProtectionCheck")->click();
    test::PressButton(dialog, QStringLiteral("확인"));
  }));
  EXPECT_TRUE(Get(store_, settings::kMp3ConstantBitRate));
  EXPECT_EQ(Get(store_, settings::kMp3CbrBitRate), 100);
  EXPECT_FALSE(Get(store_, settings::kMp3HighQuality));
  EXPECT_EQ(Get(store_, settings::kMp3VbrQuality), 0);
  EXPECT_EQ(Get(store_, settings::kMp3VbrMinBitRate), 48);
  EXPECT_EQ(Get(store_, settings::kMp3VbrMaxBitRate), 256);
  EXPECT_EQ(Get(store_, settings::kMp3ChannelMode), 1);
  EXPECT_TRUE(Get(store_, settings::kMp3ErrorProtection));
  EXPECT_EQ(Get(store_, settings::kMp3Quality), 7);
  EXPECT_EQ(Get(store_, settings::kMp3BitRateControlMethod), 2);
  EXPECT_EQ(Get(store_, settings::kMp3Lowpass), 5);
  EXPECT_EQ(Get(store_, settings::kMp3AbrBitRate), 160);
}

TEST_F(EncoderDialogs, Mp3CancelChangesNothing) {
  // The snapshot is read after this write, so it is the baseline that cancelling must keep.
  Set(store_, settings::kMp3CbrBitRate, 128);
  const std::string registry = test::ReadFileText(RegistryPath());
  EXPECT_FALSE(RunMp3([](QWidget& dialog) {
    Child<QRadioButton>(dialog, "vbrRadio")->click();
    List(dialog, "vbrMinBitRateList")->setEditText(QStringLiteral("8"));
    test::PressButton(dialog, QStringLiteral("기본값 복원"));
    test::PressButton(dialog, QStringLiteral("취소"));
  }));
  EXPECT_EQ(test::ReadFileText(RegistryPath()), registry);
}

TEST_F(EncoderDialogs, Mp3RestoreDefaults) {
  Set(store_, settings::kMp3ConstantBitRate, false);
  Set(store_, settings::kMp3CbrBitRate, 8);
  Set(store_, settings::kMp3HighQuality, false);
  Set(store_, settings::kMp3VbrQuality, 8);
  Set(store_, settings::kMp3VbrMinBitRate, 16);
  Set(store_, settings::kMp3VbrMaxBitRate, 128);
  Set(store_, settings::kMp3ChannelMode, 0);
  Set(store_, settings::kMp3ErrorProtection, true);
  LMp3EncoderOptionsDlg dialog(nullptr, store_);
  // Stored VBR with a minimum of 16 locks the channel mode before restoring.
  ASSERT_FALSE(List(dialog, "channelModeList")->isEnabled());  // VBR minimum 16
  ASSERT_TRUE(test::PressButton(dialog, QStringLiteral("기본값 복원")));
  EXPECT_TRUE(Child<QRadioButton>(dialog, "cbrRadio")->isChecked());
  EXPECT_EQ(List(dialog, "cbrBitRateList")->currentText(), QStringLiteral("224"));
  EXPECT_TRUE(Child<QCheckBox>(dialog, "highQualityCheck")->isChecked());
  EXPECT_EQ(List(dialog, "vbrQualityList")->currentText(), QStringLiteral("3"));
  EXPECT_EQ(List(dialog, "vbrMinBitRateList")->currentText(), QStringLiteral("32"));
  EXPECT_EQ(List(dialog, "vbrMaxBitRateList")->currentText(), QStringLiteral("320"));
  EXPECT_FALSE(Child<QCheckBox>(dialog, "errorProtectionCheck")->isChecked());
  EXPECT_EQ(List(dialog, "channelModeList")->currentText(), QStringLiteral("자동"));
  // The default CBR rate of 224 is above the locking limit, so the mode list is enabled again, and
  // the VBR lists are disabled.
  EXPECT_TRUE(List(dialog, "channelModeList")->isEnabled());
  EXPECT_TRUE(List(dialog, "cbrBitRateList")->isEnabled());
  EXPECT_FALSE(List(dialog, "vbrMinBitRateList")->isEnabled());
}

// ---- both dialogs ----

// "도움말" opens the help page with the desktop's opener, as the options
// dialog's does; the opener here is a script that writes what it was given.
TEST_F(EncoderDialogs, HelpButtonsOpenTheHelpPage) {
  const std::string bin = dir_.File("bin");
  std::filesystem::create_directories(bin);
  const std::string opened = dir_.File("opened.txt");
  // A fake xdg-open that appends each argument as one line to opened.txt. Putting its folder first
  // on PATH means the dialogs start it instead of the desktop's opener.
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened << "'\n";
  // permissions() replaces the mode by default, leaving the script readable, writable and
  // executable by its owner.
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin + ":" + oldPath).c_str(), 1);

  LWavEncoderOptionsDlg wav(nullptr, store_, LWaveFormat::Pcm(44100, 2, 16));
  LMp3EncoderOptionsDlg mp3(nullptr, store_);
  int dialogs = 0;
  // Both dialogs share one output file. After each click, the test waits for one more line than
  // before.
  for (QDialog* dialog : {static_cast<QDialog*>(&wav), static_cast<QDialog*>(&mp3)}) {
    dialog->show();
    Child<QPushButton>(*dialog, "helpButton")->click();
    ++dialogs;
    // The opener runs as a separate process, so the event loop is spun until its line appears.
    EXPECT_TRUE(test::RunLoopUntil([&] { return test::CountOccurrences(test::ReadFileText(opened), "\n") >= static_cast<size_t>(dialogs); }))
        << dialog->objectName().toStdString();
    EXPECT_TRUE(dialog->isVisible()) << "help leaves the dialog open";
  }
  // PATH is restored before the final check, so a failure above does not leave the fake opener
  // first on PATH.
  setenv("PATH", oldPath.c_str(), 1);
  // Each click passed kHelpPage as its only argument, once per dialog.
  EXPECT_EQ(test::ReadFileText(opened), std::string(kHelpPage) + "\n" + kHelpPage + "\n");
}

}  // namespace
}  // namespace aurivo

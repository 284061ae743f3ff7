/*
 * Runs the backup of recordings into a folder or a disc staging folder, and loads, checks and
 * stores the backup dialog's settings. For each file, RunBackup either copies it with progress or
 * copies it into the working copy folder, opens it as a sound source and hands it to Encode.
 * Encode converts the source to the sink's rate and channels and pumps blocks into an MP3, PCM WAV
 * or GSM WAV sink. Each file gets an equal slice of the progress bar, which Pump advances per
 * block while polling for cancel. A disc backup ends by writing an index page and a list file,
 * then launching the burner companion.
 */
#include "findplay/Backup.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <vector>

#include "app/core/SettingsKeys.h"
#include "codecs/GsmWav.h"
#include "codecs/Mp3EncodeSink.h"
#include "codecs/OpenRecording.h"
#include "codecs/WavWriter.h"
#include "engine/FormatConvert.h"
#include "findplay/Companions.h"
#include "findplay/DiscLists.h"
#include "findplay/FileActions.h"
#include "findplay/FindPlayTexts.h"
#include "findplay/RecordingSearch.h"
#include "platform/File.h"
#include "platform/FileCopy.h"
#include "platform/FileFacts.h"
#include "platform/Folders.h"
#include "platform/Process.h"

namespace aurivo {

namespace text = findplay_text;

namespace {

constexpr int32_t kEncodeBlockFrames = 8192;
// The WAV formats of the backup: CD quality PCM, and GSM 6.10 at telephone rate.
constexpr int32_t kPcmRate = 44100;
constexpr int kPcmChannels = 2;
constexpr int32_t kGsmRate = 8000;

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string AsciiLower(std::string value) {
  std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
  return value;
}

// A hidden name in `folder` that the encoder writes before the rename.
std::string TemporaryTarget(const std::string& folder, const std::string& extension) {
  // Static across calls and atomic, and combined with the process id, so runs in this and other
  // processes try different names; the loop ends only on a name that does not exist yet.
  static std::atomic<unsigned> counter{0};
  for (;;) {
    const std::string candidate = Join(folder, ".aurivo-backup-" + std::to_string(CurrentProcessId()) + "-" +
                                                   std::to_string(++counter) + extension);
    if (!PathExists(candidate)) return candidate;
  }
}

// Feeds `source` into `sink` in blocks, the progress between `base` and
// `base + share`. False when cancelled.
bool Pump(LSoundSourceRef& source, LSoundSink& sink, LFileActionUi& ui, double base, double share) {
  // One block of interleaved floats sized for the sink's channel count; each pass reads at most
  // 8192 frames.
  std::vector<float> block(size_t(kEncodeBlockFrames) * size_t(sink.Channels()));
  const int64_t end = source->End();
  for (;;) {
    const int64_t left = end - source->Position();
    // A failed sink also ends the pump with true; callers read the failure from the sink, so true
    // means only that no cancel came.
    if (left <= 0 || sink.Failed()) return true;
    if (ui.CancelRequested()) return false;
    const int32_t frames = static_cast<int32_t>(std::min<int64_t>(left, kEncodeBlockFrames));
    source->Read(block.data(), frames);
    sink.Write(block.data(), frames);
    // The position is mapped into this file's slice: base 0.5, share 0.25 and half the source read
    // give 0.625; a source with no frames counts as complete.
    ui.SetProgress(base + share * (end > 0 ? double(source->Position()) / double(end) : 1.0));
  }
}

// Encodes `input` into `target` in the format's output.
LActionResult Encode(LSoundSourceRef input, const std::string& target, int format, LFileActionUi& ui, double base,
                     double share) {
  const bool mp3 = BackupBitRate(format) > 0;
  // The temporary name sits in the target's folder, so the final rename stays within one folder.
  const std::string temporary = TemporaryTarget(ParentFolder(target), mp3 ? ".mp3" : ".wav");
  bool completed = false;
  bool failed = false;
  if (mp3) {
    LMp3EncoderSettings settings;
    settings.constantBitRate = true;
    settings.cbrBitRate = static_cast<uint16_t>(BackupBitRate(format));
    LSoundSinkRef ref(new LMp3EncodeSink(temporary, settings, input->SampleRate(), input->Channels()));
    auto& sink = static_cast<LMp3EncodeSink&>(*ref);
    LSoundSourceRef source = ConvertSource(input, sink.SampleRate(), sink.Channels());
    // A sink that failed at opening is never pumped, which leaves completed false and makes the
    // result kFailed.
    completed = !sink.Failed() && Pump(source, sink, ui, base, share);
    // The MP3 sink is padded and finished even after a cancel; the temporary file is then removed
    // below.
    PadShortMp3Stream(sink, sink.FramesWritten());
    sink.Finish();
    failed = sink.Failed();
  } else if (format == kBackupWavPcm) {
    LSoundSinkRef sink = CreateWavWriter(temporary, LWaveFormat::Pcm(kPcmRate, kPcmChannels, 16));
    LSoundSourceRef source = ConvertSource(input, kPcmRate, kPcmChannels);
    completed = !sink->Failed() && Pump(source, *sink, ui, base, share);
    failed = sink->Failed();
  } else {
    LSoundSinkRef sink = CreateGsmWavWriter(temporary, kGsmRate);
    LSoundSourceRef source = ConvertSource(input, kGsmRate, 1);
    completed = !sink->Failed() && Pump(source, *sink, ui, base, share);
    auto* gsm = dynamic_cast<LGsmWavSink*>(sink.Get());
    // The GSM writer is finished only after a complete pump, and a failed finish counts as a
    // failure.
    failed = sink->Failed() || (completed && gsm && !gsm->Finish());
  }
  // Any failure or refused rename removes the temporary file; only a pump stopped by cancel with
  // no sink failure reports kCancelled, every other case kFailed.
  if (!completed || failed || std::rename(temporary.c_str(), target.c_str()) != 0) {
    RemoveFile(temporary);
    return !completed && !failed ? LActionResult::kCancelled : LActionResult::kFailed;
  }
  return LActionResult::kDone;
}

void EmptyFolder(const std::string& folder) {
  // Removes only the files the listing returns, one level deep; a failed listing leaves the folder
  // as it is.
  std::vector<std::string> names;
  if (ListFolderFiles(folder, &names))
    for (const std::string& name : names) RemoveFile(Join(folder, name));
}

}  // namespace

int BackupBitRate(int format) {
  switch (format) {
    case kBackupMp3Cbr64: return 64;
    case kBackupMp3Cbr128: return 128;
    case kBackupMp3Cbr320: return 320;
    default: return 0;
  }
}

std::string BackupTargetName(const std::string& fileName, int format) {
  if (format == kBackupCopy) return fileName;
  const std::string replacement = BackupBitRate(format) > 0 ? ".mp3" : ".wav";
  const std::string extension = RecordingFormat(fileName);
  // Cuts as many trailing characters as RecordingFormat's text holds and appends the new
  // extension, so formats 1-3 turn a.wav into a.mp3.
  return fileName.substr(0, fileName.size() - extension.size()) + replacement;
}

std::string BackupOverwriteText(const std::string& target) { return FormatText(text::kBackupTargetExists, target); }

std::string BackupDiscFolder() { return ProgramDataFolder() + "/Temp"; }
std::string BackupCopyFolder() { return ProgramDataFolder() + "/TempCopy"; }

LBackupSettings LoadBackupSettings(const LSettingsStore& store) {
  LBackupSettings loaded;
  loaded.toDisc = Get(store, settings::kBackupCompressCd);
  loaded.folder = Get(store, settings::kBackupCompressFolder);
  // A stored value outside the combo's range is clamped, so 9 becomes 5 and -1 becomes 0.
  loaded.format = std::clamp<int>(Get(store, settings::kBackupCompression), 0, kBackupFormatCount - 1);
  loaded.hideMessage = Get(store, settings::kBackupHideMessage);
  return loaded;
}

LBackupSettings DefaultBackupSettings() { return LBackupSettings{}; }

std::optional<LActionMessage> ConfirmBackupSettings(const LBackupSettings& chosen, const LSettingsStore& store) {
  // An MP3 format needs the encoder component; in this case the missing-component text gets the
  // name put in twice, and nothing is stored.
  if (BackupBitRate(chosen.format) > 0 && !EnsureComponent(kMp3ComponentName))
    return LActionMessage{FormatText(FormatText(text::kCompanionMissing, kMp3ComponentName), kMp3ComponentName),
                          std::string(text::kBackupDialogTitle), LMessageIcon::kError};
  // These three are stored before the folder check, so a rejected empty folder still keeps the
  // chosen format, disc choice and message setting.
  Set(store, settings::kBackupCompression, chosen.format);
  Set(store, settings::kBackupCompressCd, chosen.toDisc);
  Set(store, settings::kBackupHideMessage, chosen.hideMessage);
  if (!chosen.toDisc) {
    if (chosen.folder.empty())
      return LActionMessage{std::string(text::kBadBackupFolder), std::string(text::kBackupDialogTitle),
                            LMessageIcon::kError};
    Set(store, settings::kBackupCompressFolder, chosen.folder);
  }
  return std::nullopt;
}

LBackupOutcome RunBackup(const LBackupRequest& request, LFileActionUi& ui) {
  LBackupOutcome outcome;
  auto fail = [&](std::string_view message) {
    outcome.result = LActionResult::kFailed;
    outcome.message = LActionMessage{std::string(message), std::string(text::kBackupDialogTitle),
                                     LMessageIcon::kError};
    ui.ShowMessage(*outcome.message);
  };
  // The progress window is opened first, and each return below closes it with EndProgress.
  ui.BeginProgress(text::kBackupProgressTitle);
  std::string destination;
  if (request.toDisc) {
    destination = BackupDiscFolder();
    // A disc backup starts from an emptied staging folder, so the list built at the end holds only
    // this run's outputs.
    EmptyFolder(destination);
    if (!CreateFolderPath(destination)) {
      fail(text::kBackupFolderMissing);
      ui.EndProgress();
      return outcome;
    }
  } else {
    destination = request.folder;
    if (destination.empty() || !IsExistingFolder(destination)) {
      fail(text::kBackupFolderMissing);
      ui.EndProgress();
      return outcome;
    }
  }

  bool overwriteAll = false, skipAll = false;
  // Each file gets an equal slice: with four files, file 2 runs from 0.5 to 0.75; with no files
  // the loop body never runs.
  const double share = request.files.empty() ? 1.0 : 1.0 / double(request.files.size());
  // The loop stops after the first failure or cancel, because fail and the cancel branches set the
  // result to something other than kDone.
  for (size_t i = 0; i < request.files.size() && outcome.result == LActionResult::kDone; ++i) {
    if (ui.CancelRequested()) {
      outcome.result = LActionResult::kCancelled;
      break;
    }
    const double base = double(i) * share;
    ui.SetProgress(base);
    const std::string& file = request.files[i];
    const std::string name = FileNameOf(file);
    std::string copy;
    LSoundSourceRef source;
    if (request.format != kBackupCopy) {
      // Re-encoding reads from a copy in the working copy folder, never from the original file;
      // the copy is removed at the end of the pass.
      copy = Join(BackupCopyFolder(), name);
      if (!CreateFolderPath(BackupCopyFolder()) || CopyFileAtomically(file, copy) != LCopyResult::kDone ||
          !IsExistingFile(copy)) {
        fail(text::kFileNotFound);
        break;
      }
      source = OpenBackupSource(copy);
      if (!source->Usable()) {
        RemoveFile(copy);
        fail(text::kCannotReadAudio);
        break;
      }
    }
    const std::string target = Join(destination, BackupTargetName(name, request.format));
    bool skip = false;
    // Only a folder backup asks about an existing target. Yes with the box ticked overwrites from
    // then on, and No with the box ticked skips from then on.
    if (!request.toDisc && PathExists(target) && !overwriteAll) {
      if (skipAll) {
        skip = true;
      } else {
        const LRepeatableAnswer answer = ui.AskOverwriteBackup(target);
        if (answer.answer == LAnswer::kCancel) {
          outcome.result = LActionResult::kCancelled;
        } else if (answer.answer == LAnswer::kYes) {
          overwriteAll = answer.repeatForAll;
        } else {
          skip = true;
          skipAll = answer.repeatForAll;
        }
      }
    }
    // A skipped target is recorded only when the question did not end in cancel.
    if (outcome.result == LActionResult::kDone && skip) outcome.skipped.push_back(target);
    if (outcome.result == LActionResult::kDone && !skip) {
      if (request.format == kBackupCopy) {
        const LActionResult copied = CopyWithProgress(file, target, ui, base, share);
        if (copied == LActionResult::kCancelled) outcome.result = copied;
        else if (copied == LActionResult::kFailed || !IsExistingFile(target)) fail(text::kFileNotFound);
      } else {
        const LActionResult encoded = Encode(source, target, request.format, ui, base, share);
        if (encoded == LActionResult::kCancelled) outcome.result = encoded;
        else if (encoded == LActionResult::kFailed) fail(text::kEncodingError);
      }
      // Added only when this file neither failed nor was cancelled.
      if (outcome.result == LActionResult::kDone) outcome.written.push_back(target);
    }
    // Reached on skip, on a cancelled question and after writing, so the source and its working
    // copy are dropped on each of these paths.
    source.Release();
    if (!copy.empty()) RemoveFile(copy);
  }

  if (outcome.result == LActionResult::kDone && request.toDisc) {
    ui.SetStatus(text::kWaitingForBurner);
    outcome.listPath = Join(destination, "iso.txt");
    // The old list is removed before the folder is read; the filter below keeps only .wav, .mp3
    // and .gsm names, compared in lower case.
    RemoveFile(outcome.listPath);
    std::vector<std::string> names;
    (void)ListFolderFiles(destination, &names);
    std::vector<std::string> listed;
    std::vector<LIndexRow> rows;
    for (const std::string& name : names) {
      const std::string extension = AsciiLower(RecordingFormat(name));
      if (extension != ".wav" && extension != ".mp3" && extension != ".gsm") continue;
      listed.push_back(Join(destination, name));
      rows.push_back({name, {}});
    }
    const std::string index = Join(destination, "index.html");
    // The index page goes into the list after the recordings, though it is written only below, and
    // it is not among the rows it indexes.
    listed.push_back(index);
    if (!ReplaceFileContents(index, IndexPage(rows)) ||
        !ReplaceFileContents(outcome.listPath, ListFileText(listed))) {
      fail(text::kBurnerStartError);
    } else {
      const LLaunchResult launched = LaunchCompanion(BackupBurnCall(outcome.listPath), &ui);
      // A missing burner has already shown its message through the ui, so only the result is set
      // here.
      if (launched == LLaunchResult::kMissing) outcome.result = LActionResult::kFailed;
      else if (launched == LLaunchResult::kFailed) fail(text::kBurnerStartError);
    }
  }
  // Set to full on every outcome that reaches here, including cancel and failure.
  ui.SetProgress(1.0);
  ui.EndProgress();
  return outcome;
}

}  // namespace aurivo

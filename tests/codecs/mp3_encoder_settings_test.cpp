// The MP3 encoder settings as rules: sample rate and channel choice, the
// component's command line and its split into arguments, and the options
// dialog's model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/models/Mp3EncoderOptions.h"
#include "codecs/Mp3EncoderSettings.h"

namespace aurivo {
namespace {

// Default settings (constant bit rate on) with only the CBR rate replaced; the cast narrows to 16
// bits, which every rate used here fits.
LMp3EncoderSettings Cbr(int rate) {
  LMp3EncoderSettings s;
  s.cbrBitRate = static_cast<uint16_t>(rate);
  return s;
}

// Switches to VBR and sets both ends of the span, leaving every other field at its default, the
// control method included.
LMp3EncoderSettings Vbr(int minimum, int maximum) {
  LMp3EncoderSettings s;
  s.constantBitRate = false;
  s.vbrMinBitRate = static_cast<uint16_t>(minimum);
  s.vbrMaxBitRate = static_cast<uint16_t>(maximum);
  return s;
}

// One row: the CBR rate, the sample rate asked for and the rate the chooser must return.
struct RateCase {
  int cbr;
  int32_t requested;
  int32_t expected;
};

TEST(Mp3SampleRate, SnapsToMpegRates) {
  // The 64 kbit/s rows show this is not a nearest-rate rule: 47999 gives 44100 and 24001 gives
  // 32000, while 24000 and 48000 stay exact. At 160 kbit/s a request of 8000 gets 22050 from the
  // 128 floor, but at 161 the MPEG-1 rule lifts it to 44100.
  const RateCase cases[] = {
      // CBR 64: no MPEG-1-only rate, no low-rate clamp, no 128 floor.
      {64, 192000, 48000}, {64, 48000, 48000}, {64, 47999, 44100}, {64, 44101, 44100}, {64, 44100, 44100},
      {64, 44099, 44100},  {64, 32001, 44100}, {64, 32000, 32000}, {64, 31999, 32000}, {64, 24001, 32000},
      {64, 24000, 24000},  {64, 23999, 22050}, {64, 22051, 22050}, {64, 22050, 22050}, {64, 22049, 22050},
      {64, 16001, 22050},  {64, 16000, 16000}, {64, 15999, 11025}, {64, 11026, 11025}, {64, 11025, 11025},
      {64, 11024, 11025},  {64, 8001, 11025},  {64, 8000, 8000},   {64, 7999, 8000},   {64, 0, 8000},
      // Above 160 kbit/s only MPEG-1 rates will do.
      {224, 31999, 44100}, {224, 11025, 44100}, {224, 32000, 32000}, {161, 8000, 44100}, {160, 8000, 22050},
      // 128 kbit/s and up never go below 22050 Hz.
      {128, 22050, 22050}, {128, 16000, 22050}, {128, 8000, 22050}, {127, 16000, 16000},
      // Below 32 kbit/s the rate stays within MPEG-2.
      {24, 44100, 22050}, {31, 48000, 22050}, {32, 48000, 48000}, {16, 16000, 16000},
  };
  // The streamed values are added to the failure message, so a failing row names its rate and
  // request.
  for (const RateCase& c : cases)
    EXPECT_EQ(ChooseMp3SampleRate(Cbr(c.cbr), c.requested), c.expected) << c.cbr << " kbit/s at " << c.requested;
  // VBR: the minimum steers the low-rate clamp, the maximum the MPEG-1 rule.
  EXPECT_EQ(ChooseMp3SampleRate(Vbr(24, 160), 44100), 22050);
  // Maximum 320 is above 160, so the MPEG-1 rule lifts 16000 to 44100 even though the minimum is
  // only 32.
  EXPECT_EQ(ChooseMp3SampleRate(Vbr(32, 320), 16000), 44100);
  // With maximum 160, 16000 is kept: neither the MPEG-1 rule nor the 128 kbit/s floor follows a
  // maximum of 160 here.
  EXPECT_EQ(ChooseMp3SampleRate(Vbr(32, 160), 16000), 16000);
}

// The output never has more than two channels (6 gives 2), and a rate below 24 gives mono; for VBR
// the minimum decides, so Vbr(16, 320) is mono.
TEST(Mp3Channels, AtMostTwoAndMonoBelow24Kbps) {
  EXPECT_EQ(ChooseMp3Channels(Cbr(224), 6), 2);
  EXPECT_EQ(ChooseMp3Channels(Cbr(224), 1), 1);
  EXPECT_EQ(ChooseMp3Channels(Cbr(23), 2), 1);
  EXPECT_EQ(ChooseMp3Channels(Cbr(24), 2), 2);
  EXPECT_EQ(ChooseMp3Channels(Vbr(16, 320), 2), 1);
  EXPECT_EQ(ChooseMp3Channels(Vbr(24, 160), 2), 2);
}

// requested and inputChannels go into the two choosers, rate and channels are what they must
// return, and those results then feed the command line.
struct CommandCase {
  const char* name;
  LMp3EncoderSettings settings;
  int32_t requested;
  int inputChannels;
  int32_t rate;
  int channels;
  const char* tail;  // the text after the quoted executable, before the output path
};

std::vector<CommandCase> CommandCases() {
  std::vector<CommandCase> cases;
  // Defaults: joint mode, CBR 224, the sample rate in kHz with three decimals, "-" as the input,
  // and the output path's opening quote at the end of the tail.
  cases.push_back({"defaults", {}, 44100, 2, 44100, 2, R"( -m j --cbr -b 224 -r -x -s 44.100 -S "-" ")"});
  // 16 kbit/s is below 32, so 44100 is clamped to 22050, and below 24, so one channel and mode m.
  cases.push_back({"cbr16", Cbr(16), 44100, 2, 22050, 1, R"( -m m --cbr -b 16 -r -x -s 22.050 -S "-" ")"});
  // VBR prints the minimum with -b plus -V and -q; neither the maximum nor --cbr appears.
  cases.push_back({"vbr24to160", Vbr(24, 160), 44100, 2, 22050, 2, R"( -m j -b 24 -V 3 -q 3 -r -x -s 22.050 -S "-" ")"});
  LMp3EncoderSettings mono = Cbr(128);
  mono.channelMode = kMp3ModeMono;
  // Mono mode with a stereo stream keeps two channels and adds -a ahead of -m m.
  cases.push_back({"monoFromStereo", mono, 44100, 2, 44100, 2, R"( -a -m m --cbr -b 128 -r -x -s 44.100 -S "-" ")"});
  LMp3EncoderSettings abr = Vbr(32, 320);
  abr.bitRateControlMethod = kMp3ControlAbr;
  abr.abrBitRate = 192;
  abr.vbrQuality = 2;
  abr.quality = 5;
  // ABR replaces the -b rate with --abr 192 but still passes -V and -q.
  cases.push_back({"abr", abr, 44100, 2, 44100, 2, R"( -m j --abr 192 -V 2 -q 5 -r -x -s 44.100 -S "-" ")"});
  LMp3EncoderSettings crc = Cbr(224);
  crc.channelMode = kMp3ModeStereo;
  crc.errorProtection = true;
  // -p for error protection follows the mode letter.
  cases.push_back({"stereoCrc", crc, 48000, 2, 48000, 2, R"( -m s -p --cbr -b 224 -r -x -s 48.000 -S "-" ")"});
  LMp3EncoderSettings forced = Cbr(64);
  forced.channelMode = kMp3ModeForced;
  // 8000 Hz survives at 64 kbit/s and prints as 8.000.
  cases.push_back({"forced8k", forced, 8000, 2, 8000, 2, R"( -m f --cbr -b 64 -r -x -s 8.000 -S "-" ")"});
  // One input channel under automatic mode becomes -m m without -a, since nothing needs
  // downmixing.
  cases.push_back({"monoInput", Cbr(224), 44100, 1, 44100, 1, R"( -m m --cbr -b 224 -r -x -s 44.100 -S "-" ")"});
  LMp3EncoderSettings odd = Cbr(224);
  odd.channelMode = 9;  // beyond the list: joint
  // Any mode value past the known ones prints as joint.
  cases.push_back({"unknownMode", odd, 32000, 2, 32000, 2, R"( -m j --cbr -b 224 -r -x -s 32.000 -S "-" ")"});
  // A top rate below 24 with a stereo stream: mono mode, the encoder downmixes.
  cases.push_back({"lowTop", Vbr(24, 16), 44100, 2, 22050, 2, R"( -a -m m -b 24 -V 3 -q 3 -r -x -s 22.050 -S "-" ")"});
  return cases;
}

TEST(Mp3CommandLine, TableOfSettings) {
  const std::string exe = "/usr/bin/lame";
  // The output path holds a space, so only its quotes keep it as one argument.
  const std::string out = "/rec/2024-03-05 142233.mp3";
  for (const CommandCase& c : CommandCases()) {
    SCOPED_TRACE(c.name);
    const int32_t rate = ChooseMp3SampleRate(c.settings, c.requested);
    const int channels = ChooseMp3Channels(c.settings, c.inputChannels);
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(channels, c.channels);
    // The expected text is the quoted executable, the tail, the output path and a closing quote
    // that pairs with the quote ending the tail.
    EXPECT_EQ(Mp3CommandLine(c.settings, exe, rate, channels, out), "\"" + exe + "\"" + c.tail + out + "\"");
  }
}

TEST(Mp3CommandLine, SplitsByItsQuoting) {
  // Both paths hold spaces, so splitting must honour the quotes the command line put in.
  const std::string text = Mp3CommandLine({}, "/opt/my encoder/lame", 44100, 2, "/rec/a b.mp3");
  std::vector<std::string> args;
  ASSERT_TRUE(SplitCommandLine(text, &args));
  const std::vector<std::string> expected = {"/opt/my encoder/lame", "-m", "j", "--cbr", "-b", "224", "-r", "-x",
                                             "-s", "44.100", "-S", "-", "/rec/a b.mp3"};
  EXPECT_EQ(args, expected);
  // The encoder is told the stream's byte order instead of being asked to swap it.
  ASSERT_TRUE(Mp3EncoderArguments(text, &args));
  // Index 7 is where "-x" stood in the split list, so the option is replaced in place and the
  // order of the other arguments is kept.
  EXPECT_EQ(args[7], "--little-endian");
  EXPECT_EQ(std::count(args.begin(), args.end(), "-x"), 0);
  // Only the option: an output path that reads "-x" stays what it is.
  ASSERT_TRUE(Mp3EncoderArguments(Mp3CommandLine({}, "/l", 44100, 2, "-x"), &args));
  EXPECT_EQ(args.back(), "-x");

  // Runs of spaces separate arguments, a quoted part joins the text next to it (c"d e"f gives "cd
  // ef"), and "" gives an empty argument.
  ASSERT_TRUE(SplitCommandLine(R"(  "a b"  c"d e"f "" g)", &args));
  EXPECT_EQ(args, (std::vector<std::string>{"a b", "cd ef", "", "g"}));
  // A quote left open makes the split fail.
  EXPECT_FALSE(SplitCommandLine(R"("a b" "c)", &args));
}

TEST(Mp3Settings, LoadRuleRaisesTheMinimumOfAWideSpan) {
  struct Case {
    int minimum, maximum, loaded;
  };
  // Only a minimum below 32 with a maximum above 160 is raised to 32: 31 with 161 is raised, 8
  // with 160 is not, and minima of 32 or more are untouched.
  for (const Case& c : {Case{8, 320, 32}, Case{31, 161, 32}, Case{8, 160, 8}, Case{32, 320, 32}, Case{40, 320, 40}}) {
    LMp3EncoderSettings s = Vbr(c.minimum, c.maximum);
    s.ApplyLoadRules();
    EXPECT_EQ(s.vbrMinBitRate, c.loaded) << c.minimum << "-" << c.maximum;
  }
}

// Controls gives the dialog's values as shown, text for the rate boxes; Enabled tells which
// controls can be used for the current radio choice.
TEST(Mp3OptionsModel, ControlsFollowTheSettingsAndTheRadio) {
  LMp3EncoderOptionsModel model{LMp3EncoderSettings{}};
  EXPECT_EQ(model.Controls().cbrBitRate, "224");
  EXPECT_EQ(model.Controls().vbrMinBitRate, "32");
  EXPECT_EQ(model.Controls().channelMode, kMp3ModeAutomatic);
  LMp3OptionsEnabled on = model.Enabled();
  EXPECT_TRUE(on.cbrBitRate && on.highQuality && on.channelMode);
  EXPECT_FALSE(on.vbrQuality || on.vbrMinBitRate || on.vbrMaxBitRate);
  // Turning CBR off disables the CBR rate and the high-quality box and enables the three VBR
  // controls; the channel list stays enabled because the minimum of 32 is not below 24.
  model.SetConstantBitRate(false);
  on = model.Enabled();
  EXPECT_FALSE(on.cbrBitRate || on.highQuality);
  EXPECT_TRUE(on.vbrQuality && on.vbrMinBitRate && on.vbrMaxBitRate && on.channelMode);
  EXPECT_EQ(mp3dlg::kBitRates.front(), "8");
  EXPECT_EQ(mp3dlg::kBitRates.back(), "320");
  EXPECT_EQ(mp3dlg::kQualities[0], "0 (최고)");
  // The channel-mode labels are indexed by the mode constants.
  EXPECT_EQ(mp3dlg::kChannelModes[kMp3ModeMono], "모노");
}

TEST(Mp3OptionsModel, LowEffectiveRateForcesMono) {
  LMp3EncoderOptionsModel model{LMp3EncoderSettings{}};
  model.SetChannelMode(kMp3ModeStereo);
  // 23 is below 24, so the model forces mono and disables the list.
  model.SetCbrBitRateText("23");
  EXPECT_EQ(model.Controls().channelMode, kMp3ModeMono);
  EXPECT_FALSE(model.Enabled().channelMode);
  model.SetChannelMode(kMp3ModeJoint);  // a disabled list cannot change
  EXPECT_EQ(model.Controls().channelMode, kMp3ModeMono);
  model.SetCbrBitRateText("24");
  EXPECT_TRUE(model.Enabled().channelMode);
  EXPECT_EQ(model.Controls().channelMode, kMp3ModeMono);  // enabled again, still mono
  // VBR: the minimum is the effective rate; a typed text counts by its number.
  model.SetConstantBitRate(false);
  // "16kbps" counts as 16, below 24.
  model.SetVbrMinBitRateText("16kbps");
  EXPECT_FALSE(model.Enabled().channelMode);
  // A leading space is accepted: " 48" counts as 48.
  model.SetVbrMinBitRateText(" 48");
  EXPECT_TRUE(model.Enabled().channelMode);
  model.SetVbrMinBitRateText("abc");
  // Text with no number disables the list, as a rate below 24 does.
  EXPECT_FALSE(model.Enabled().channelMode);
}

TEST(Mp3OptionsModel, OkRefusesBadVbrSpansAndSavesEverythingElse) {
  LMp3EncoderSettings stored;
  stored.quality = 7;
  stored.lowpass = 5;
  stored.abrBitRate = 160;
  struct Case {
    const char* minimum;
    const char* maximum;
    std::string_view warning;
  };
  // The first two spans are wide (minimum below 32, maximum above 160), the third has its maximum
  // below its minimum, and equal ends such as 64 and 64 pass.
  const Case cases[] = {{"24", "320", mp3dlg::kWarningWideSpan},
                        {"31", "161", mp3dlg::kWarningWideSpan},
                        {"128", "96", mp3dlg::kWarningMaxBelowMin},
                        {"24", "160", {}},
                        {"32", "320", {}},
                        {"64", "64", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.minimum) + "-" + c.maximum);
    // A fresh model for each row, so no edit carries over from the one before.
    LMp3EncoderOptionsModel model{stored};
    model.SetConstantBitRate(false);
    model.SetVbrMinBitRateText(c.minimum);
    model.SetVbrMaxBitRateText(c.maximum);
    model.SetVbrQuality(1);
    const LMp3OptionsOkResult result = model.Ok();
    EXPECT_EQ(result.accepted, c.warning.empty());
    EXPECT_EQ(result.warning, c.warning);
    if (!result.accepted) {
      // A refused span puts the focus on the maximum box.
      EXPECT_EQ(result.focus, LMp3OptionsFocus::kVbrMaxBitRate);
      continue;
    }
    // An accepted Ok returns the stored settings with only the edited fields changed, so quality,
    // lowpass and the ABR rate pass through untouched.
    LMp3EncoderSettings expected = stored;
    expected.constantBitRate = false;
    expected.vbrMinBitRate = static_cast<uint16_t>(LMp3EncoderOptionsModel::ParseTypedNumber(c.minimum));
    expected.vbrMaxBitRate = static_cast<uint16_t>(LMp3EncoderOptionsModel::ParseTypedNumber(c.maximum));
    expected.vbrQuality = 1;
    EXPECT_EQ(result.settings, expected);
  }
  // CBR and ABR are not checked: the span is not used then.
  LMp3EncoderOptionsModel cbr{stored};
  cbr.SetVbrMinBitRateText("8");
  cbr.SetVbrMaxBitRateText("320");
  EXPECT_TRUE(cbr.Ok().accepted);
  // With ABR stored, a span whose maximum is below its minimum is still accepted, and the method
  // is saved as it was.
  stored.bitRateControlMethod = kMp3ControlAbr;
  LMp3EncoderOptionsModel abr{stored};
  abr.SetConstantBitRate(false);
  abr.SetVbrMinBitRateText("128");
  abr.SetVbrMaxBitRateText("96");
  EXPECT_TRUE(abr.Ok().accepted);
  EXPECT_EQ(abr.Ok().settings.bitRateControlMethod, kMp3ControlAbr);
}

TEST(Mp3OptionsModel, RestoreDefaultsAndTypedCbrRate) {
  LMp3EncoderSettings stored = Vbr(64, 128);
  stored.channelMode = kMp3ModeStereo;
  stored.errorProtection = true;
  stored.highQuality = false;
  stored.vbrQuality = 8;
  stored.quality = 2;
  LMp3EncoderOptionsModel model{stored};
  // RestoreDefaults puts every control back to its default, CBR on included, overriding the stored
  // VBR span, stereo mode, error protection, high quality and VBR quality.
  model.RestoreDefaults();
  model.SetCbrBitRateText("200");
  const LMp3OptionsOkResult result = model.Ok();
  ASSERT_TRUE(result.accepted);
  LMp3EncoderSettings expected;
  // The typed CBR text 200 is saved as the number 200.
  expected.cbrBitRate = 200;
  expected.quality = 2;  // no control: kept as stored
  EXPECT_EQ(result.settings, expected);
}

}  // namespace
}  // namespace aurivo

// libverbhost.so as a file manager sees it: loaded with dlopen, used only
// through DllGetClassObject, DllGetActivationFactory and DllCanUnloadNow,
// reading the suite keys from a temporary registry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "LoadedVerbHost.h"

namespace aurivo {
namespace {

using test::Menu;
using test::MenuTitles;

// Sections of the registry file for candidates of an extension.
std::string Section(const std::string& extension, const std::string& verb) {
  // Builds a section header for the subkey of one candidate verb under an extension; the doubled
  // backslashes in the literal become single separators in the file. For example, extension "wav"
  // and verb "Edit" give a header ending in Extensions\wav\Edit] and a newline.
  return "[Software\\Orvel Software\\Suite\\Extensions\\" + extension + "\\" + verb + "]\n";
}
// Quotes name and text exactly as given, with no escaping. Cases that need a quote or a NUL inside
// a value pass the file's escape sequences in the text themselves.
std::string Value(const std::string& name, const std::string& text) { return "\"" + name + "\"=\"" + text + "\"\n"; }
std::string Installed(const std::string& extension, const std::string& verb, const std::string& install,
                      const std::string& text) {
  // An installed candidate needs Install, Text and Path. /bin/true is a runnable absolute path, so
  // ranking is the only thing under test. Any Value appended after this call lands in the same
  // section, because it follows the last header.
  return Section(extension, verb) + Value("Install", install) + Value("Text", text) + Value("Path", "/bin/true");
}
std::string Suggested(const std::string& extension, const std::string& verb, const std::string& priority,
                      const std::string& text) {
  // A suggestion carries Priority, Text and an ExtApp equal to the verb name. Extra Values
  // appended by a caller, such as a second ExtApp, go into this same section.
  return Section(extension, verb) + Value("Priority", priority) + Value("Text", text) + Value("ExtApp", verb);
}

// Each test gets its own registry home and a freshly loaded library. Members are constructed in
// declaration order and destroyed in reverse, so home exists before library and outlives it.
class VerbHostLibrary : public ::testing::Test {
protected:
  // Stops the test at once if dlopen failed, and shows dlerror's text so the reason is visible.
  void SetUp() override { ASSERT_TRUE(library.Loaded()) << dlerror(); }

  test::SuiteRegistryHome home;
  test::LoadedVerbHost library;
};

// One table row: a trace label, the full registry file text, the selected paths, and the expected
// titles of the first and second command. An empty title stands for a hidden command.
struct ChoiceCase {
  const char* name;
  std::string registry;
  std::vector<std::string> files;
  MenuTitles expected;
};

// Which candidates the two commands offer.
TEST_F(VerbHostLibrary, CommandsOfferTheBestAndTheRunnerUp) {
  // Installed candidates rank above every suggestion, whatever the Priority: "Mine" with Install 3
  // beats S9 at 0.9. Suggestions sort by Priority alone, so 0.3, 0.9 and 0.5 give Nine, then Five.
  // " 12abc" reads as 12, which beats 9. "0,9" reads as 0 and drops out, leaving only Dot. A
  // subkey whose Install is 0 but which also has a Priority counts as neither kind. A name without
  // a dot uses the whole name as the key, and the last path component is the one examined.
  const std::vector<ChoiceCase> cases = {
      {"two installed programs: the higher Install first",
       Installed("wav", "Low", "5", "Low five") + Installed("wav", "High", "9", "High nine"),
       {"/music/a.wav"},
       {"High nine", "Low five"}},
      {"only suggestions: the higher Priority first",
       Suggested("wav", "Eight", "0.80000000", "Eight") + Suggested("wav", "One", "1.00000000", "One"),
       {"/music/a.wav"},
       {"One", "Eight"}},
      {"one installed program and two suggestions",
       Suggested("wav", "S7", "0.70000000", "S7") + Installed("wav", "Mine", "3", "Mine") +
           Suggested("wav", "S9", "0.90000000", "S9"),
       {"/music/a.wav"},
       {"Mine", "S9"}},
      {"suggestions 0.3, 0.9 and 0.5",
       Suggested("wav", "A", "0.3", "Three") + Suggested("wav", "B", "0.9", "Nine") + Suggested("wav", "C", "0.5", "Five"),
       {"/music/a.wav"},
       {"Nine", "Five"}},
      {"one suggestion leaves the second command hidden",
       Suggested("wav", "A", "0.9", "Only"),
       {"/music/a.wav"},
       {"Only", ""}},
      {"no key for the extension: both hidden",
       Installed("wav", "A", "5", "Wave"),
       {"/music/a.flac"},
       {"", ""}},
      {"a name without a dot is looked up whole",
       Installed("README", "Reader", "1", "Read it"),
       {"/src/README"},
       {"Read it", ""}},
      {"a dot in a folder name is not the file's extension",
       Installed("wav", "A", "5", "Wave") + Installed("README", "R", "1", "Read it"),
       {"/music/a.wav/README"},
       {"Read it", ""}},
      {"extensions compare without regard to case",
       Installed("wav", "A", "5", "Wave"),
       {"/music/LOUD.WAV"},
       {"Wave", ""}},
      {"the first file with a key decides",
       Installed("wav", "A", "5", "Wave") + Installed("mp3", "B", "5", "Mpeg"),
       {"/a/notes.txt", "/a/b.mp3", "/a/c.wav"},
       {"Mpeg", ""}},
      {"a key without candidates still decides, and shows nothing",
       "[Software\\Orvel Software\\Suite\\Extensions\\txt]\n" + Installed("wav", "A", "5", "Wave"),
       {"/a/notes.txt", "/a/c.wav"},
       {"", ""}},
      {"equal Install values: the first in enumeration order wins",
       Installed("wav", "Beta", "5", "Beta") + Installed("wav", "alpha", "5", "Alpha"),
       {"/a/c.wav"},
       {"Alpha", "Beta"}},
      {"Install 0 or below is no installed program",
       Installed("wav", "Zero", "0", "Zero") + Installed("wav", "Minus", "-4", "Minus") + Suggested("wav", "S", "0.7", "S"),
       {"/a/c.wav"},
       {"S", ""}},
      {"Install is read as an integer up to the first non-digit",
       Installed("wav", "A", " 12abc", "Twelve") + Installed("wav", "B", "9", "Nine"),
       {"/a/c.wav"},
       {"Twelve", "Nine"}},
      {"a Priority with a decimal comma reads as 0 and is never offered",
       Suggested("wav", "Comma", "0,9", "Comma") + Suggested("wav", "Dot", "0.1", "Dot"),
       {"/a/c.wav"},
       {"Dot", ""}},
      {"a subkey with Install and Priority counts as installed",
       Suggested("wav", "S", "0.9", "S") + Installed("wav", "Both", "2", "Both") + Value("Priority", "1.0"),
       {"/a/c.wav"},
       {"Both", "S"}},
      {"Install 0 beside a Priority: neither installed nor suggested",
       Installed("wav", "Zero", "0", "Zero") + Value("Priority", "1.0") + Value("ExtApp", "Z") +
           Suggested("wav", "S", "0.5", "S"),
       {"/a/c.wav"},
       {"S", ""}},
      {"a file name with a backslash reaches no other key",
       Installed("wav\\A", "Deep", "5", "Deep") + Installed("wav", "A", "5", "Wave"),
       {"/a/odd.wav\\A"},
       {"", ""}},
      {"no files at all",
       Installed("wav", "A", "5", "Wave"),
       {},
       {"", ""}},
  };
  // Every row rewrites the file before asking. The table can only pass if each menu reads the file
  // as it stands at that moment, not a copy left over from an earlier row.
  for (const ChoiceCase& row : cases) {
    // Labels any failure below with the row's name, so a broken row can be told apart from the
    // rest.
    SCOPED_TRACE(row.name);
    home.WriteRegistry(row.registry);
    EXPECT_EQ(Menu(library, row.files), row.expected);
  }
}

// Values that cannot be read leave the command hidden; the others show.
TEST_F(VerbHostLibrary, UnreadableValuesHideTheCommand) {
  // 259 units is the longest Text that still shows. Appending one more 'x' gives the 260-unit
  // rows, which hide the command.
  const std::string exactly259(259, 'x');
  std::string koreanOver;  // 130 Hangul syllables: 130 UTF-16 units but 390 bytes, so it fits
  // Each syllable in the source is a three-byte UTF-8 sequence, but only one UTF-16 unit.
  for (int i = 0; i < 130; ++i) koreanOver += "가";
  // Values written with the hex: form are binary, not strings, so they count as unreadable even
  // when their bytes would spell valid text. The NUL row writes a \x00 escape into the file, and
  // the title stops at it.
  const std::vector<ChoiceCase> cases = {
      {"missing Text", Section("wav", "A") + Value("Install", "5") + Value("Path", "/bin/true"), {"/a.wav"}, {"", ""}},
      {"empty Text", Section("wav", "A") + Value("Install", "5") + Value("Text", "") + Value("Path", "/bin/true"),
       {"/a.wav"}, {"", ""}},
      {"binary Text", Section("wav", "A") + Value("Install", "5") + "\"Text\"=hex:41,42\n" + Value("Path", "/bin/true"),
       {"/a.wav"}, {"", ""}},
      {"binary Install", Section("wav", "A") + "\"Install\"=hex:35\n" + Value("Text", "T") + Value("Path", "/bin/true"),
       {"/a.wav"}, {"", ""}},
      {"installed program without Path", Section("wav", "A") + Value("Install", "5") + Value("Text", "T"), {"/a.wav"},
       {"", ""}},
      {"suggestion without ExtApp", Section("wav", "A") + Value("Priority", "0.9") + Value("Text", "T"), {"/a.wav"},
       {"", ""}},
      {"Text of 260 units", Installed("wav", "A", "5", exactly259 + "x"), {"/a.wav"}, {"", ""}},
      {"Text of 259 units shows whole", Installed("wav", "A", "5", exactly259), {"/a.wav"}, {exactly259, ""}},
      {"Korean Text counted in UTF-16 units", Installed("wav", "A", "5", koreanOver), {"/a.wav"}, {koreanOver, ""}},
      {"Path of 260 units", Section("wav", "A") + Value("Install", "5") + Value("Text", "T") +
                                Value("Path", "/" + exactly259), {"/a.wav"}, {"", ""}},
      {"Text ends at an embedded NUL", Installed("wav", "A", "5", "Short\\x00 hidden tail"), {"/a.wav"}, {"Short", ""}},
      {"a damaged registry file", "this is not a registry\n", {"/a.wav"}, {"", ""}},
      {"an empty registry file", "", {"/a.wav"}, {"", ""}},
  };
  for (const ChoiceCase& row : cases) {
    SCOPED_TRACE(row.name);
    home.WriteRegistry(row.registry);
    EXPECT_EQ(Menu(library, row.files), row.expected);
  }
  // The extension never sets a damaged file aside: that is for the programs to do and tell.
  home.WriteRegistry("this is not a registry\n");
  // The damaged file must hide both commands and leave the file's text unchanged afterwards.
  EXPECT_EQ(Menu(library, {"/a.wav"}), (MenuTitles{"", ""}));
  EXPECT_EQ(test::ReadFileText(RegistryFilePath(LRegistryRoot::kCurrentUser)), "this is not a registry\n");
}

TEST_F(VerbHostLibrary, MissingOrUnreadableRegistryHidesBothCommands) {
  EXPECT_EQ(Menu(library, {"/a.wav"}), (MenuTitles{"", ""}));  // no file yet
  // A folder where the file should be cannot be read.
  ASSERT_EQ(std::system(("mkdir -p '" + RegistryFilePath(LRegistryRoot::kCurrentUser) + "'").c_str()), 0);
  EXPECT_EQ(Menu(library, {"/a.wav"}), (MenuTitles{"", ""}));
}

// Many candidates, a 1 MB text, many files: the answer stays right and the
// menu is built from one read of the registry.
TEST_F(VerbHostLibrary, LargeRegistriesAndSelectionsAreHandled) {
  std::string many;
  // Install equals i, so the two largest are 10000 and 9999. Their titles T10000 and T9999 must
  // come out first and second among 10000 subkeys.
  for (int i = 1; i <= 10000; ++i) many += Installed("wav", "Verb" + std::to_string(i), std::to_string(i), "T" + std::to_string(i));
  home.WriteRegistry(many);
  EXPECT_EQ(Menu(library, {"/a.wav"}), (MenuTitles{"T10000", "T9999"}));

  std::string suggestions;
  // Prefixing 10000 keeps all fractions the same length and in step with i: i=1 gives 0.10001 and
  // i=10000 gives 0.20000. A plain "0."+i would rank i=9 (0.9) above i=10000 (0.10000).
  for (int i = 1; i <= 10000; ++i)
    suggestions += Suggested("wav", "S" + std::to_string(i), "0." + std::to_string(10000 + i), "S" + std::to_string(i));
  home.WriteRegistry(suggestions);
  EXPECT_EQ(Menu(library, {"/a.wav"}), (MenuTitles{"S10000", "S9999"}));

  // 1<<20 is 1048576 characters, far past the 259-unit limit. Big still ranks first with Install
  // 9, so the first command is hidden while Small, the runner-up, shows as the second.
  home.WriteRegistry(Installed("wav", "Big", "9", std::string(1 << 20, 'x')) + Installed("wav", "Small", "5", "Small"));
  EXPECT_EQ(Menu(library, {"/a.wav"}), (MenuTitles{"", "Small"}));

  std::vector<std::string> files;
  // 10000 .txt files have no key, so only the last path, the .wav, can decide the menu.
  for (int i = 0; i < 10000; ++i) files.push_back("/music/file" + std::to_string(i) + ".txt");
  files.push_back("/music/last.wav");
  home.WriteRegistry(Installed("wav", "A", "5", "Wave"));
  EXPECT_EQ(Menu(library, files), (MenuTitles{"Wave", ""}));
}

// Invoke starts a real program that records its arguments.
class VerbHostInvoke : public VerbHostLibrary {
protected:
  // The script's name contains a space, so starting it exercises how Path is passed through
  // without splitting.
  void SetUp() override {
    VerbHostLibrary::SetUp();
    script = home.dir.File("record args.sh");
    FILE* file = std::fopen(script.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // One file per start, written whole and then renamed, so a reader never sees half.
    std::fprintf(file, "#!/bin/sh\nout='%s'/started.$$\nfor a in \"$@\"; do printf '%%s\\n' \"$a\"; done > \"$out.tmp\"\n"
                       "mv \"$out.tmp\" \"$out\"\n",
                 home.dir.Path().c_str());
    std::fclose(file);
    // Mode 0755 makes the script executable, so it can be started directly through Path.
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  }

  // Runs command `clsid` for the files the way a menu does: GetState, then Invoke.
  void Choose(const com::GUID& clsid, const std::vector<std::string>& files) {
    // The returned command is owned by this method and released at its end.
    com::IExplorerCommand* command = library.Create(clsid);
    ASSERT_NE(command, nullptr);
    // The item array is released after the command. The command keeps its own reference while it
    // holds the selection.
    auto* items = new verbhost::LPathItemArray(files);
    uint32_t state = 0;
    // GetState comes first because a command has no title or target until it has looked at a
    // selection. Invoke then acts on what that lookup found.
    ASSERT_EQ(command->GetState(items, 1, &state), com::S_OK);
    // Invoke receives a null bind context. Starting the program happens on its own, so S_OK says
    // nothing about whether a start took place.
    EXPECT_EQ(command->Invoke(items, nullptr), com::S_OK);
    command->Release();
    items->Release();
  }

  // The argument lists of the starts, once `count` of them have been recorded
  // (the started programs run on their own). Waits up to 20 s.
  std::vector<std::string> Starts(size_t count) {
    // 2000 tries of 10 ms make the 20 s limit. The loop returns as soon as enough starts are
    // recorded.
    for (int i = 0; i < 2000; ++i) {
      const std::vector<std::string> found = Recorded();
      if (found.size() >= count) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After a timeout it returns whatever was recorded, so the failing expectation shows the
    // partial list instead of nothing.
    return Recorded();
  }
  std::vector<std::string> Recorded() const {
    std::vector<std::string> starts;
    std::string listing;
    // Skips .tmp files that are still being written. The -f test also skips the literal
    // "started.*" that the shell leaves when nothing matches. Each recorded start is printed,
    // followed by a "---" line.
    test::RunCommand("cd '" + home.dir.Path() + "' && for f in started.*; do [ -f \"$f\" ] && case \"$f\" in *.tmp) ;; "
                     "*) cat \"$f\"; echo ---;; esac; done 2>/dev/null",
                     &listing);
    size_t start = 0;
    // Adding 4 skips the separator "---\n". Each piece holds one start's arguments, one per line.
    for (size_t end; (end = listing.find("---\n", start)) != std::string::npos; start = end + 4)
      starts.push_back(listing.substr(start, end - start));
    return starts;
  }

  std::string script;
};

TEST_F(VerbHostInvoke, InstalledProgramGetsItsParametersAndTheFile) {
  // In the file, Param holds -open, a quoted "two words", two spaces and -x. It is split
  // shell-like into three arguments, the double space producing no empty one. The file path
  // follows as a single argument despite its space.
  home.WriteRegistry(Section("wav", "Edit") + Value("Install", "5") + Value("Text", "Edit it") + Value("Path", script) +
                     Value("Param", "-open \\\"two words\\\"  -x"));
  Choose(CLSID_VerbHostFirstCommand, {"/music/my song.wav"});
  // The expected list is the three Param arguments in order, then the file path as the last
  // argument.
  EXPECT_EQ(Starts(1), (std::vector<std::string>{"-open\ntwo words\n-x\n/music/my song.wav\n"}));
}

TEST_F(VerbHostInvoke, SuggestionStartsTheInstalledSuiteProgramWithExtFind) {
  // Each Suggested writes its own ExtApp, and a second ExtApp is appended to the same section. The
  // expected -extfind argument is the appended value, Formashift, not the verb name. Of the two
  // program keys, only the one with a nonzero Built and a real Path can be started.
  home.WriteRegistry(Suggested("wav", "OrvelSonedit.Edit", "0.8", "Edit with Sonedit") + Value("ExtApp", "Sonedit") +
                     Suggested("wav", "Best", "1.0", "Convert") + Value("ExtApp", "Formashift") +
                     "[Software\\Orvel Software\\Suite\\Programs\\Aurivo]\n" + Value("Path", script) +
                     Value("Built", "1744829942") + "[Software\\Orvel Software\\Suite\\Programs\\Zeta]\n" +
                     Value("Path", "/nonexistent/zeta") + Value("Built", "0"));
  // Convert, at Priority 1.0, comes first and the 0.8 suggestion second.
  EXPECT_EQ(Menu(library, {"/a/x.wav"}), (MenuTitles{"Convert", "Edit with Sonedit"}));
  Choose(CLSID_VerbHostFirstCommand, {"/a/x \"quoted\".wav"});
  // The started program receives -extfind, the ExtApp value and the path, with its embedded double
  // quotes passed through intact as one argument.
  EXPECT_EQ(Starts(1), (std::vector<std::string>{"-extfind\nFormashift\n/a/x \"quoted\".wav\n"}));
}

TEST_F(VerbHostInvoke, OnlyItemsWhoseExtensionHasTheVerbAreStarted) {
  home.WriteRegistry(Section("wav", "Edit") + Value("Install", "5") + Value("Text", "Edit it") + Value("Path", script) +
                     Installed("mp3", "Other", "5", "Other"));
  // Only items whose own extension key holds the chosen verb are passed to a start.
  Choose(CLSID_VerbHostFirstCommand, {"/a/one.wav", "/a/notes.txt", "/a/two.mp3"});
  // The .txt file has no key and the .mp3 key has no "Edit": one start.
  EXPECT_EQ(Starts(1), (std::vector<std::string>{"/a/one.wav\n"}));
  // Waits a while longer so that any late second start would still be counted before checking
  // there was exactly one.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Recorded().size(), 1u);
}

// Starts that cannot happen fail silently: Invoke still answers S_OK.
TEST_F(VerbHostInvoke, ImpossibleStartsFailSilently) {
  // Each row must let Invoke return S_OK, which Choose checks, yet start nothing. The relative
  // Path names the script that does exist in the home directory, so being relative alone is what
  // stops it.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a Path that does not exist", Section("wav", "A") + Value("Install", "5") + Value("Text", "T") +
                                         Value("Path", home.dir.File("no such program"))},
      {"a relative Path", Section("wav", "A") + Value("Install", "5") + Value("Text", "T") + Value("Path", "record args.sh")},
      {"a Path that is a folder", Section("wav", "A") + Value("Install", "5") + Value("Text", "T") +
                                      Value("Path", home.dir.Path())},
      {"an unbalanced quote in Param", Section("wav", "A") + Value("Install", "5") + Value("Text", "T") +
                                           Value("Path", script) + Value("Param", "\\\"open")},
      {"a suggestion without an installed suite program", Suggested("wav", "S", "0.9", "S")},
      {"a suggestion whose suite programs are all unbuilt",
       Suggested("wav", "S", "0.9", "S") + "[Software\\Orvel Software\\Suite\\Programs\\Aurivo]\n" + Value("Path", script) +
           Value("Built", "0")},
  };
  for (const auto& [name, registry] : cases) {
    SCOPED_TRACE(name);
    home.WriteRegistry(registry);
    Choose(CLSID_VerbHostFirstCommand, {"/a/x.wav"});
  }
  // Starts run on their own, so the test waits before concluding that none happened.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Recorded().empty());
}

TEST_F(VerbHostInvoke, HiddenCommandStartsNothing) {
  home.WriteRegistry(Section("wav", "A") + Value("Install", "5") + Value("Text", "T") + Value("Path", script));
  // With one candidate the second command has no runner-up, so it is hidden and Invoke on it must
  // do nothing.
  Choose(CLSID_VerbHostSecondCommand, {"/a/x.wav"});  // no runner-up
  Choose(CLSID_VerbHostFirstCommand, {"/a/x.flac"});  // no key
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Recorded().empty());
}

// The object model around the commands.
TEST_F(VerbHostLibrary, ClassObjectsAndActivationFactoriesAnswerAsSpecified) {
  // Preset to a non-null value, so the test can see the library clear the out pointer on failure.
  void* object = reinterpret_cast<void*>(1);
  const com::GUID unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  EXPECT_EQ(library.getClassObject(&unknown, &com::IID_IClassFactory, &object), com::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  // One byte off is another class.
  com::GUID nearly = CLSID_VerbHostFirstCommand;
  // Flips the lowest bit of the last byte, giving a GUID that differs from the real class by one
  // bit.
  nearly.data4[7] ^= 1;
  EXPECT_EQ(library.getClassObject(&nearly, &com::IID_IClassFactory, &object), com::CLASS_E_CLASSNOTAVAILABLE);
  // A null out pointer is refused with E_POINTER rather than being written through.
  EXPECT_EQ(library.getClassObject(&CLSID_VerbHostFirstCommand, &com::IID_IClassFactory, nullptr), com::E_POINTER);

  com::IClassFactory* factory = nullptr;
  ASSERT_EQ(library.getClassObject(&CLSID_VerbHostSecondCommand, &com::IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
            com::S_OK);
  com::IClassFactory* again = nullptr;
  ASSERT_EQ(library.getClassObject(&CLSID_VerbHostSecondCommand, &com::IID_IClassFactory,
                                   reinterpret_cast<void**>(&again)),
            com::S_OK);
  // Both requests return the same factory pointer. Each still holds its own reference, so each is
  // released.
  EXPECT_EQ(again, factory);  // cached
  again->Release();
  // Passing a non-null outer asks for aggregation, which is refused with CLASS_E_NOAGGREGATION and
  // a cleared out pointer.
  auto* outer = reinterpret_cast<com::IUnknown*>(factory);
  EXPECT_EQ(factory->CreateInstance(outer, com::IID_IExplorerCommand, &object), com::CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  // Asking a factory for an interface the command does not have gives E_NOINTERFACE.
  EXPECT_EQ(factory->CreateInstance(nullptr, com::IID_IShellItem, &object), com::E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  factory->Release();

  // The explicit length keeps the bytes after the NUL: a valid class name, then a NUL and one more
  // byte, 37 in all.
  const std::string withNul("OrvelSoftware.VerbHost.FirstCommand\0x", 37);
  // An empty name and a name with an embedded NUL are invalid arguments, so the valid prefix does
  // not match. The lower-case spelling is not found, which shows names compare with case.
  const std::vector<std::pair<com::HSTRING_VIEW, com::HRESULT>> names = {
      {{"", 0}, com::E_INVALIDARG},
      {{withNul.data(), static_cast<uint32_t>(withNul.size())}, com::E_INVALIDARG},
      {{"OrvelSoftware.VerbHost.ThirdCommand", 35}, com::CLASS_E_CLASSNOTAVAILABLE},
      {{"orvelsoftware.verbhost.firstcommand", 35}, com::CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const auto& [name, result] : names) {
    // Preset to 1 so the test can check that every failure writes nullptr.
    com::IActivationFactory* activation = reinterpret_cast<com::IActivationFactory*>(1);
    EXPECT_EQ(library.getActivationFactory(&name, &activation), result) << std::string(name.text, name.length);
    EXPECT_EQ(activation, nullptr);
  }
  // A null name pointer gives E_INVALIDARG instead of a crash.
  EXPECT_EQ(library.getActivationFactory(nullptr, reinterpret_cast<com::IActivationFactory**>(&object)), com::E_INVALIDARG);

  // Both class names must activate, report their own name as the runtime class, and expose
  // IExplorerCommand on the same object.
  for (const std::string_view className : {kVerbHostFirstCommandClass, kVerbHostSecondCommandClass}) {
    SCOPED_TRACE(std::string(className));
    const com::HSTRING_VIEW name = {className.data(), static_cast<uint32_t>(className.size())};
    com::IActivationFactory* activation = nullptr;
    ASSERT_EQ(library.getActivationFactory(&name, &activation), com::S_OK);
    com::IInspectable* instance = nullptr;
    ASSERT_EQ(activation->ActivateInstance(&instance), com::S_OK);
    char* runtimeName = nullptr;
    ASSERT_EQ(instance->GetRuntimeClassName(&runtimeName), com::S_OK);
    EXPECT_EQ(test::TakeString(runtimeName), className);
    com::IExplorerCommand* command = nullptr;
    ASSERT_EQ(instance->QueryInterface(com::IID_IExplorerCommand, reinterpret_cast<void**>(&command)), com::S_OK);
    // Both interfaces are one object: IUnknown from either is the same pointer.
    void* identity1 = nullptr;
    void* identity2 = nullptr;
    ASSERT_EQ(instance->QueryInterface(com::IID_IUnknown, &identity1), com::S_OK);
    ASSERT_EQ(command->QueryInterface(com::IID_IUnknown, &identity2), com::S_OK);
    EXPECT_EQ(identity1, identity2);
    // Each QueryInterface added a reference, so both identity pointers are released even though
    // they are equal.
    static_cast<com::IUnknown*>(identity1)->Release();
    static_cast<com::IUnknown*>(identity2)->Release();
    command->Release();
    instance->Release();
    activation->Release();
  }
  // Every object taken in this test has been released, so the library may now be unloaded.
  EXPECT_EQ(library.canUnloadNow(), com::S_OK);
}

TEST_F(VerbHostLibrary, CommandMethodsAnswerInTheirOrder) {
  home.WriteRegistry(Installed("wav", "A", "5", "Wave"));
  com::IExplorerCommand* command = library.Create(CLSID_VerbHostFirstCommand);
  ASSERT_NE(command, nullptr);
  char* text = nullptr;
  // Before any GetState the command has looked nothing up, so its title is empty even though the
  // registry has a candidate.
  ASSERT_EQ(command->GetTitle(nullptr, &text), com::S_OK);  // nothing looked up yet
  EXPECT_EQ(test::TakeString(text), "");
  auto* items = new verbhost::LPathItemArray({"/a/x.wav"});
  // Preset to 99 so the test can see GetState overwrite it.
  uint32_t state = 99;
  ASSERT_EQ(command->GetState(items, 0, &state), com::S_OK);
  EXPECT_EQ(state, com::ECS_ENABLED);
  // Two references: the test's and the one the command keeps for the selection.
  EXPECT_EQ(items->References(), 2u);  // the selection is kept
  ASSERT_EQ(command->GetTitle(items, &text), com::S_OK);
  EXPECT_EQ(test::TakeString(text), "Wave");
  ASSERT_EQ(command->GetIcon(items, &text), com::S_OK);
  EXPECT_EQ(test::TakeString(text), "application-x-executable,0");
  // Preset to a non-null value to check that E_NOTIMPL also clears the out pointer.
  text = reinterpret_cast<char*>(1);
  EXPECT_EQ(command->GetToolTip(items, &text), com::E_NOTIMPL);
  EXPECT_EQ(text, nullptr);
  // Preset to the class's own id so the test can see GetCanonicalName overwrite it.
  com::GUID name = CLSID_VerbHostFirstCommand;
  ASSERT_EQ(command->GetCanonicalName(&name), com::S_OK);
  EXPECT_TRUE(com::SameGuid(name, com::GUID{}));
  uint32_t flags = 99;
  ASSERT_EQ(command->GetFlags(&flags), com::S_OK);
  EXPECT_EQ(flags, 0u);
  com::IUnknown* commands = reinterpret_cast<com::IUnknown*>(1);
  EXPECT_EQ(command->EnumSubCommands(&commands), com::E_NOTIMPL);
  EXPECT_EQ(commands, nullptr);
  // A null state pointer is refused even with a selection that has a candidate.
  EXPECT_EQ(command->GetState(items, 1, nullptr), com::E_POINTER);

  // A new selection replaces the fields and the kept array.
  auto* other = new verbhost::LPathItemArray({"/a/x.flac"});
  // The .flac file has no key, so this selection hides the command.
  ASSERT_EQ(command->GetState(other, 1, &state), com::S_OK);
  EXPECT_EQ(state, com::ECS_HIDDEN);
  // The old array's count drops back to 1, so the command released it when the new selection
  // replaced it.
  EXPECT_EQ(items->References(), 1u);
  ASSERT_EQ(command->GetTitle(other, &text), com::S_OK);
  EXPECT_EQ(test::TakeString(text), "");
  command->Release();
  // Releasing the last command reference also gives up the selection it kept.
  EXPECT_EQ(other->References(), 1u);  // given back with the object
  other->Release();
  items->Release();
}

// The library may only be unloaded while nothing of it is in use.
TEST_F(VerbHostLibrary, CanUnloadNowOnlyWhenNothingIsAlive) {
  EXPECT_EQ(library.canUnloadNow(), com::S_OK);
  com::IClassFactory* factory = nullptr;
  ASSERT_EQ(library.getClassObject(&CLSID_VerbHostFirstCommand, &com::IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
            com::S_OK);
  EXPECT_EQ(library.canUnloadNow(), com::S_FALSE);  // a factory is held
  com::IExplorerCommand* command = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, com::IID_IExplorerCommand, reinterpret_cast<void**>(&command)), com::S_OK);
  factory->Release();
  EXPECT_EQ(library.canUnloadNow(), com::S_FALSE);  // a command object is alive
  // A balanced AddRef and Release leaves one reference, so the object is still alive.
  command->AddRef();
  command->Release();
  EXPECT_EQ(library.canUnloadNow(), com::S_FALSE);
  command->Release();
  EXPECT_EQ(library.canUnloadNow(), com::S_OK);

  ASSERT_EQ(library.getClassObject(&CLSID_VerbHostFirstCommand, &com::IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
            com::S_OK);
  // LockServer(1) pins the library even after the factory is released. Only LockServer(0), taken
  // through a freshly obtained factory, lifts the pin.
  ASSERT_EQ(factory->LockServer(1), com::S_OK);
  factory->Release();
  EXPECT_EQ(library.canUnloadNow(), com::S_FALSE);  // locked by the host
  ASSERT_EQ(library.getClassObject(&CLSID_VerbHostFirstCommand, &com::IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
            com::S_OK);
  ASSERT_EQ(factory->LockServer(0), com::S_OK);
  factory->Release();
  EXPECT_EQ(library.canUnloadNow(), com::S_OK);

  // Unloaded and loaded again, it starts afresh and works.
  library.Unload();
  library.Load();
  ASSERT_TRUE(library.Loaded());
  EXPECT_EQ(library.canUnloadNow(), com::S_OK);
  home.WriteRegistry(Installed("wav", "A", "5", "Wave"));
  EXPECT_EQ(Menu(library, {"/a.wav"}), (MenuTitles{"Wave", ""}));
  EXPECT_EQ(library.canUnloadNow(), com::S_OK);
}

// Several threads ask for commands at once, as a file manager's threads may.
TEST_F(VerbHostLibrary, ThreadsAskForCommandsAtOnce) {
  home.WriteRegistry(Installed("wav", "Low", "5", "Low") + Installed("wav", "High", "9", "High") +
                     Suggested("mp3", "S1", "0.9", "S-nine") + Suggested("mp3", "S2", "0.8", "S-eight"));
  // Even threads build menus for a .wav file. Odd threads activate by name: t%4==1 uses the first
  // command and t%4==3 the second, over an .mp3 whose candidates are S-nine and S-eight.
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  // Threads count mismatches here instead of asserting, since gtest assertions off the main thread
  // do not stop the test.
  std::atomic<int> wrong{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        if (t % 2 == 0) {
          if (Menu(library, {"/a/x.wav"}) != MenuTitles{"High", "Low"}) ++wrong;
        } else {
          const std::string_view className = t % 4 == 1 ? kVerbHostFirstCommandClass : kVerbHostSecondCommandClass;
          const com::HSTRING_VIEW name = {className.data(), static_cast<uint32_t>(className.size())};
          com::IActivationFactory* activation = nullptr;
          if (library.getActivationFactory(&name, &activation) != com::S_OK) {
            ++wrong;
            // A failed activation leaves no factory to release, so the round is skipped.
            continue;
          }
          com::IInspectable* instance = nullptr;
          com::IExplorerCommand* command = nullptr;
          if (activation->ActivateInstance(&instance) != com::S_OK ||
              instance->QueryInterface(com::IID_IExplorerCommand, reinterpret_cast<void**>(&command)) != com::S_OK) {
            ++wrong;
          } else {
            auto* items = new verbhost::LPathItemArray({"/a/y.mp3"});
            uint32_t state = 0;
            char* title = nullptr;
            if (command->GetState(items, 1, &state) != com::S_OK || state != com::ECS_ENABLED ||
                command->GetTitle(items, &title) != com::S_OK ||
                test::TakeString(title) != (t % 4 == 1 ? "S-nine" : "S-eight"))
              ++wrong;
            command->Release();
            items->Release();
          }
          // A failed ActivateInstance may leave instance null. A failed QueryInterface leaves it
          // set, so it must still be released.
          if (instance) instance->Release();
          activation->Release();
        }
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  // After all threads join, every object they made has been released, so the library may be
  // unloaded.
  EXPECT_EQ(library.canUnloadNow(), com::S_OK);
}

}  // namespace
}  // namespace aurivo

// The program's side of the suite: its registration and suggestions, the
// extension's installation with the file managers' hooks, its removal, and
// "-extfind"; each checked through the real library and menu command.
#include "app/SuiteIntegration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "LoadedVerbHost.h"
#include "platform/FileManagerHooks.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

// Uses the same single-quote quoting for /bin/sh as elsewhere: each embedded quote becomes '\''.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Returns the text of the value, "<missing>" when the lookup fails, or "<binary>" for a value that
// is not text. A failed expectation then shows which case occurred.
std::string ValueText(const LRegistry& registry, const std::string& key, std::string_view name) {
  LRegistryValue value;
  if (registry.GetValue(key, name, &value) != LRegistryStatus::kOk) return "<missing>";
  return value.type == LRegistryValueType::kText ? value.data : "<binary>";
}

// Every file below `folder` with its content (links as "-> target").
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  // The map is ordered by path, so two snapshots can be compared with == and a difference prints
  // readably.
  std::map<std::string, std::string> files;
  std::error_code error;
  // The overloads taking an error_code report a missing or unreadable folder through `error`
  // instead of throwing; the loop then stops.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    // Only regular files become entries. Folders do not, so an empty folder left behind does not
    // show up in a comparison.
    if (it->is_regular_file()) files[it->path().string()] = test::ReadFileText(it->path().string());
  }
  return files;
}

// Creates the parent folders, writes the text and then sets the mode explicitly, so the result
// does not depend on the umask. A failed ASSERT returns from this helper only, not from the
// calling test.
void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  ASSERT_TRUE(CreateFolderPath(ParentFolder(path)));
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(text.c_str(), file);
  std::fclose(file);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits. 0 marks a path that
  // stat could not read.
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class SuiteIntegration : public ::testing::Test {
protected:
  void SetUp() override {
    record = home.dir.File("record");
    script = home.dir.File("program.sh");
    // The fake program writes each argument on its own line to record.tmp and then renames it over
    // record. A reader therefore sees either nothing or the complete list.
    WriteFile(script,
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + Quote(record) + ".tmp\nmv " +
                  Quote(record) + ".tmp " + Quote(record) + "\n",
              0755);
    // The program's folder as an installation leaves it.
    programFolder = home.dir.File("program");
    // These three steps lay out a program folder holding the library and an executable menu, which
    // serves as the source for installation.
    ASSERT_TRUE(CreateFolderPath(programFolder));
    ASSERT_TRUE(CopyFileReplacing(AURIVO_VERBHOST_LIBRARY, programFolder + "/libverbhost.so", 0644));
    ASSERT_TRUE(CopyFileReplacing(AURIVO_VERBHOST_MENU, programFolder + "/verbhost-menu", 0755));
  }

  std::string Recorded() const {
    // Polls up to 2000 times, 10 ms apart (about 20 seconds), because the fake program is started
    // indirectly. Returns whatever is there at the end, which is empty if nothing came.
    for (int i = 0; i < 2000 && test::ReadFileText(record).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return test::ReadFileText(record);
  }

  std::string SuggestionKey(std::string_view extension, std::string_view verb) const {
    // Builds a suggestion key from the extension and the verb. For example, ("wav", "Edit") gives
    // kSuiteExtensionsKey + "\wav\Edit".
    return std::string(kSuiteExtensionsKey) + "\\" + std::string(extension) + "\\" + std::string(verb);
  }

  test::SuiteRegistryHome home;
  std::string script;
  std::string record;
  std::string programFolder;
};

TEST_F(SuiteIntegration, RegistrationWritesTheProgramAndSuggestionsForMissingPrograms) {
  const std::string settings = "Software\\Orvel Software\\Aurivo\\Settings";
  // An unrelated setting and another vendor's suggestion are set up here; both must survive
  // registration.
  ASSERT_TRUE(home.registry.SetText(settings, "RecordingFormat", "1"));
  ASSERT_TRUE(home.registry.SetText(SuggestionKey("wav", "OtherVendor.Play"), "Install", "3"));
  ASSERT_TRUE(home.registry.SetText(SuggestionKey("wav", "OrvelSonedit.Edit"), "Priority", "0.10000000"));  // stale

  // Registration writes the program's own key and one suggestion key for each extension of each
  // verb row.
  ASSERT_TRUE(RegisterInSuite(home.registry, nullptr, "/opt/aurivo/aurivo"));
  EXPECT_EQ(ValueText(home.registry, SuiteProgramKey(), "Path"), "/opt/aurivo/aurivo");
  EXPECT_EQ(ValueText(home.registry, SuiteProgramKey(), "Built"), "1744829942");
  for (const LSuiteVerb& row : SuiteVerbs()) {
    const LSuiteProgram& program = SuitePrograms()[row.program];
    std::string_view list = row.extensions;
    while (!list.empty()) {
      // find returns npos when there is no comma, so substr takes the rest of the list. With
      // "wav,mp3", the first pass takes "wav" and removes 4 characters. The second pass takes
      // "mp3" and removes min(3, 4) = 3, which empties the list.
      const std::string extension(list.substr(0, list.find(',')));
      list.remove_prefix(std::min(list.size(), extension.size() + 1));
      SCOPED_TRACE(extension + " " + std::string(row.verb));
      const std::string key = SuggestionKey(extension, row.verb);
      EXPECT_EQ(ValueText(home.registry, key, "Text"), program.menuText);
      EXPECT_EQ(ValueText(home.registry, key, "ExtApp"), program.identifier);
      char priority[32];
      // The priority is expected as text with 8 decimals; 0.75, for example, gives "0.75000000".
      // This also overwrites the stale value set up above.
      std::snprintf(priority, sizeof priority, "%.8f", row.priority);
      EXPECT_EQ(ValueText(home.registry, key, "Priority"), priority);
      EXPECT_GE(row.priority, 0.7);
      EXPECT_LE(row.priority, 1.0);
    }
  }
  EXPECT_EQ(ValueText(home.registry, settings, "RecordingFormat"), "1");
  EXPECT_EQ(ValueText(home.registry, SuggestionKey("wav", "OtherVendor.Play"), "Install"), "3");

  // Nothing changed: the file is left as it is.
  const std::string file = RegistryFilePath(LRegistryRoot::kCurrentUser);
  struct stat before {};
  // The inode is the same before and after the second registration, so the file was not replaced
  // by a new one.
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  ASSERT_TRUE(RegisterInSuite(home.registry, nullptr, "/opt/aurivo/aurivo"));
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);

  // Once Sonedit is installed its suggestions go; the others stay.
  ASSERT_TRUE(home.registry.SetText(std::string(kSuiteProgramsKey) + "\\Sonedit", "Path", script));
  ASSERT_TRUE(RegisterInSuite(home.registry, nullptr, "/opt/aurivo/aurivo"));
  EXPECT_FALSE(home.registry.KeyExists(SuggestionKey("wav", "OrvelSonedit.Edit")));
  EXPECT_EQ(ValueText(home.registry, SuggestionKey("wav", "OrvelFormashift.Convert"), "ExtApp"), "Formashift");
  // A companion registered under its component key counts as installed too.
  ASSERT_TRUE(home.registry.SetText("Software\\Orvel Software\\Components\\Formashift", "Path", script));
  ASSERT_TRUE(RegisterInSuite(home.registry, nullptr, "/opt/aurivo/aurivo"));
  EXPECT_FALSE(home.registry.KeyExists(SuggestionKey("wav", "OrvelFormashift.Convert")));
  EXPECT_TRUE(home.registry.KeyExists(SuggestionKey("wav", "OrvelTypistry.Transcribe")));
}

// The suggestions the program writes, as the library offers them: the best
// two for a .wav file, and choosing one starts this program with -extfind.
TEST_F(SuiteIntegration, SuggestionsReachTheMenuAndStartThisProgramWithExtFind) {
  // Registering the fake script as the program's path makes the menu's choice run the recording
  // script.
  ASSERT_TRUE(RegisterInSuite(home.registry, nullptr, script));
  std::string output;
  // The menu runs in the temporary folder, so the relative name take.wav resolves there.
  const std::string menu = "cd " + Quote(home.dir.Path()) + " && " + Quote(AURIVO_VERBHOST_MENU) + " ";
  ASSERT_EQ(test::RunCommand(menu + "take.wav", &output), 0);
  // Each line is an index, a tab, and a title. The .wav file gets the best two suggestions, and
  // .iso gets only one.
  EXPECT_EQ(output, "1\tSonedit 사운드 편집기로 편집\n2\tFormashift로 사운드 형식 변환\n");
  output.clear();
  ASSERT_EQ(test::RunCommand(menu + "take.iso", &output), 0);
  EXPECT_EQ(output, "1\tDiscwright CD 레코더로 굽기\n");
  ASSERT_EQ(test::RunCommand(menu + "--invoke 2 take.wav"), 0);
  // The started program receives -extfind, the chosen program's identifier and the file's absolute
  // path.
  EXPECT_EQ(Recorded(), "-extfind\nFormashift\n" + home.dir.File("take.wav") + "\n");
}

TEST_F(SuiteIntegration, InstallWritesHooksThatRunTheMenuAndUninstallRemovesThem) {
  // Other programs' files beside ours must survive both steps.
  const std::string data = home.dir.File("data");
  WriteFile(data + "/nautilus/scripts/Someone else's script", "#!/bin/sh\necho hi\n", 0755);
  WriteFile(data + "/kio/servicemenus/other.desktop", "[Desktop Entry]\nType=Service\n");
  WriteFile(data + "/nemo/actions/other.nemo_action", "[Nemo Action]\nName=Other\n");
  WriteFile(data + "/Orvel Software/Components/Shared/other/keep.txt", "keep");
  // Files belonging to others are recorded before installation, so they can be compared after
  // uninstallation.
  const std::map<std::string, std::string> untouched = Snapshot(data);

  // A folder without the library reports that case rather than failing.
  EXPECT_EQ(InstallVerbHost(home.dir.File("empty folder"), false), LExtensionInstall::kNoLibrary);
  ASSERT_EQ(InstallVerbHost(programFolder, false), LExtensionInstall::kInstalled);
  const std::string homeFolder = data + "/Orvel Software/Components/Shared/verbhost";
  EXPECT_EQ(VerbHostHome(), homeFolder);
  const std::string menu = homeFolder + "/verbhost-menu";
  EXPECT_EQ(test::ReadFileText(homeFolder + "/libverbhost.so"), test::ReadFileText(AURIVO_VERBHOST_LIBRARY));
  // The menu must stay executable after being copied into the extension's home.
  EXPECT_EQ(ModeOf(menu), 0755u);

  const std::vector<std::string> hooks = FileManagerHookPaths(FileManagerLabels());
  // There are five hooks: two scripts in one file manager's folder, one service menu and two
  // action files.
  ASSERT_EQ(hooks.size(), 5u);
  EXPECT_EQ(hooks[0], data + "/nautilus/scripts/Orvel 추천 프로그램으로 열기");
  EXPECT_EQ(hooks[1], data + "/nautilus/scripts/Orvel 다른 프로그램으로 열기");
  EXPECT_EQ(hooks[2], data + "/kio/servicemenus/orvel-verbhost.desktop");
  EXPECT_EQ(hooks[3], data + "/nemo/actions/orvel-verbhost-1.nemo_action");
  EXPECT_EQ(hooks[4], data + "/nemo/actions/orvel-verbhost-2.nemo_action");
  // The "--" before "$@" keeps file names that begin with a dash from being read as options.
  EXPECT_EQ(test::ReadFileText(hooks[0]), "#!/bin/sh\n# The Orvel Software suite's context-menu command 1.\nexec '" +
                                              menu + "' --invoke 1 -- \"$@\"\n");
  EXPECT_EQ(ModeOf(hooks[0]), 0755u);
  EXPECT_EQ(test::ReadFileText(hooks[2]),
            "[Desktop Entry]\nType=Service\nX-KDE-ServiceTypes=KonqPopupMenu/Plugin\nMimeType=all/allfiles;\n"
            "Actions=orvelVerbhost1;orvelVerbhost2;\n\n"
            "[Desktop Action orvelVerbhost1]\nName=Orvel 추천 프로그램으로 열기\nIcon=application-x-executable\n"
            "Exec=\"" + menu + "\" --invoke 1 -- %F\n\n"
            "[Desktop Action orvelVerbhost2]\nName=Orvel 다른 프로그램으로 열기\nIcon=application-x-executable\n"
            "Exec=\"" + menu + "\" --invoke 2 -- %F\n");
  EXPECT_EQ(ModeOf(hooks[2]), 0755u);
  EXPECT_EQ(test::ReadFileText(hooks[4]),
            "[Nemo Action]\nName=Orvel 다른 프로그램으로 열기\nComment=Orvel 다른 프로그램으로 열기\nExec='" + menu +
                "' --invoke 2 -- %F\nIcon-Name=application-x-executable\nSelection=notnone\nExtensions=any;\n"
                "Quote=double\n");
  // The desktop file is validated only when the validator is installed.
  if (test::HaveProgram("desktop-file-validate")) {
    std::string complaints;
    test::RunCommand("desktop-file-validate " + Quote(hooks[2]) + " 2>&1", &complaints);
    EXPECT_EQ(complaints.find("error"), std::string::npos) << complaints;
  }

  // A file manager runs the Nautilus script in the file's folder with its name.
  ASSERT_TRUE(home.registry.SetText(SuggestionKey("wav", "Edit"), "Install", "4"));
  ASSERT_TRUE(home.registry.SetText(SuggestionKey("wav", "Edit"), "Text", "Edit"));
  ASSERT_TRUE(home.registry.SetText(SuggestionKey("wav", "Edit"), "Path", script));
  ASSERT_EQ(test::RunCommand("cd " + Quote(home.dir.Path()) + " && " + Quote(hooks[0]) + " 'a take.wav'"), 0);
  EXPECT_EQ(Recorded(), home.dir.File("a take.wav") + "\n");

  // A second plain install reports that the extension is already installed. With true as the
  // second argument, the removed hook is written again.
  EXPECT_EQ(InstallVerbHost(programFolder, false), LExtensionInstall::kAlreadyInstalled);
  std::remove(hooks[3].c_str());
  EXPECT_EQ(InstallVerbHost(programFolder, true), LExtensionInstall::kInstalled);
  EXPECT_TRUE(PathExists(hooks[3]));

  // Another suite program still uses the extension: only our key goes.
  ASSERT_TRUE(RegisterInSuite(home.registry, nullptr, "/opt/aurivo/aurivo"));
  ASSERT_TRUE(home.registry.SetText(std::string(kSuiteProgramsKey) + "\\Framecatch", "Built", "1"));
  ASSERT_TRUE(UninstallFromSuite(home.registry));
  EXPECT_FALSE(home.registry.KeyExists(SuiteProgramKey()));
  EXPECT_TRUE(PathExists(menu));
  EXPECT_TRUE(PathExists(hooks[0]));
  EXPECT_TRUE(home.registry.KeyExists(SuggestionKey("wav", "OrvelSonedit.Edit")));

  // The last one leaves: the extension, its hooks and the suggestions go.
  ASSERT_EQ(home.registry.DeleteKey(std::string(kSuiteProgramsKey) + "\\Framecatch"), LRegistryStatus::kOk);
  ASSERT_TRUE(RegisterInSuite(home.registry, nullptr, "/opt/aurivo/aurivo"));
  ASSERT_TRUE(UninstallFromSuite(home.registry));
  EXPECT_FALSE(PathExists(homeFolder));
  for (const std::string& hook : hooks) EXPECT_FALSE(PathExists(hook)) << hook;
  EXPECT_FALSE(home.registry.KeyExists(SuggestionKey("wav", "OrvelSonedit.Edit")));
  EXPECT_FALSE(home.registry.KeyExists(SuggestionKey("iso", "OrvelDiscwright.Burn")));
  EXPECT_EQ(ValueText(home.registry, SuggestionKey("wav", "Edit"), "Path"), script);  // not ours
  EXPECT_EQ(Snapshot(data), untouched);
  EXPECT_TRUE(UninstallFromSuite(home.registry));  // nothing left to remove is no failure
}

TEST_F(SuiteIntegration, RemovingAFolderTreeDoesNotFollowLinks) {
  WriteFile(home.dir.File("outside/precious.txt"), "precious");
  WriteFile(home.dir.File("tree/a/b/file.txt"), "x");
  // The link inside the tree points outside it. Removal must delete the link itself and leave the
  // target folder alone.
  ASSERT_EQ(symlink(home.dir.File("outside").c_str(), home.dir.File("tree/a/link").c_str()), 0);
  EXPECT_TRUE(RemoveFolderTree(home.dir.File("tree")));
  EXPECT_FALSE(PathExists(home.dir.File("tree")));
  EXPECT_EQ(test::ReadFileText(home.dir.File("outside/precious.txt")), "precious");
  // Removing a tree that no longer exists still returns true.
  EXPECT_TRUE(RemoveFolderTree(home.dir.File("tree")));
}

TEST_F(SuiteIntegration, DownloadAddressesEncodeTheName) {
  EXPECT_EQ(DownloadPageAddress("Sonedit"), "https://www.orvelsoftware.com/download/Sonedit");
  // Characters outside the unreserved set are percent-encoded byte by byte. A space becomes %20,
  // the slash %2F, and the Hangul letter its three UTF-8 bytes.
  EXPECT_EQ(DownloadPageAddress("a b/&?가"), "https://www.orvelsoftware.com/download/a%20b%2F%26%3F%EA%B0%80");
}

// The program's own options, as an installer and the extension run them.
class SuiteProgramOptions : public SuiteIntegration {
protected:
  int RunProgram(const std::string& arguments, std::string* output = nullptr) const {
    // Configuration, data and runtime folders all point into the temporary folder. PATH starts
    // with the temporary bin folder, so a fake opener there is found first. 2>&1 makes output hold
    // both streams.
    const std::string env = "XDG_CONFIG_HOME=" + Quote(home.dir.File("config")) + " XDG_DATA_HOME=" +
                            Quote(home.dir.File("data")) + " XDG_RUNTIME_DIR=" + Quote(home.dir.File("run")) +
                            " PATH=" + Quote(home.dir.File("bin") + ":/usr/bin:/bin") + " ";
    return test::RunCommand(env + Quote(AURIVO_PROGRAM_PATH) + " " + arguments + " 2>&1", output);
  }
};

TEST_F(SuiteProgramOptions, InstallerAndUninstallOptions) {
  const std::string programDir = ParentFolder(AURIVO_PROGRAM_PATH);
  std::string output;
  ASSERT_EQ(RunProgram("-installer", &output), 0) << output;
  // -installer registers the program file in the program's own folder and installs every hook and
  // the library.
  EXPECT_EQ(ValueText(home.registry, SuiteProgramKey(), "Path"), programDir + "/aurivo");
  EXPECT_EQ(ValueText(home.registry, SuiteProgramKey(), "Built"), "1744829942");
  for (const std::string& hook : FileManagerHookPaths(FileManagerLabels())) EXPECT_TRUE(PathExists(hook)) << hook;
  EXPECT_TRUE(IsExistingFile(VerbHostHome() + "/libverbhost.so"));
  // The program's own files stay where they are.
  EXPECT_TRUE(IsExistingFile(programDir + "/libverbhost.so"));

  ASSERT_EQ(RunProgram("-UNINSTALL", &output), 0) << output;  // options compare without regard to case
  EXPECT_FALSE(home.registry.KeyExists(SuiteProgramKey()));
  EXPECT_FALSE(PathExists(VerbHostHome()));
  for (const std::string& hook : FileManagerHookPaths(FileManagerLabels())) EXPECT_FALSE(PathExists(hook)) << hook;
}

TEST_F(SuiteProgramOptions, EveryStartRegistersAndInstallsWhenTheLibraryIsMissing) {
  // The runtime folder is created before the run, readable by its owner only.
  ASSERT_EQ(mkdir(home.dir.File("run").c_str(), 0700), 0);
  std::string output;
  // With no instance running, "-stop" ends at once, after the start's registration.
  ASSERT_EQ(RunProgram("--headless -stop", &output), 0) << output;
  EXPECT_EQ(ValueText(home.registry, SuiteProgramKey(), "Built"), "1744829942");
  EXPECT_EQ(ValueText(home.registry, SuggestionKey("wav", "OrvelSonedit.Edit"), "ExtApp"), "Sonedit");
  EXPECT_TRUE(IsExistingFile(VerbHostHome() + "/verbhost-menu"));
  const std::string hook = FileManagerHookPaths(FileManagerLabels())[0];
  ASSERT_TRUE(PathExists(hook));
  std::remove(hook.c_str());  // the library is still there: the next start leaves things be
  ASSERT_EQ(RunProgram("--headless -stop", &output), 0) << output;
  // The hook stays missing, so a start installs the extension only when its library is absent.
  EXPECT_FALSE(PathExists(hook));
}

TEST_F(SuiteProgramOptions, ExtFindLogsTheMissingProgramAndOpensItsDownloadPage) {
  const std::string opened = home.dir.File("opened");
  // The fake opener records its arguments; PATH makes the program find it ahead of the system one.
  WriteFile(home.dir.File("bin/xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + Quote(opened) + "\n", 0755);
  std::string output;
  ASSERT_EQ(RunProgram("-extfind Sonedit " + Quote("/music/a take.wav"), &output), 0) << output;
  const std::string line = "Sonedit 프로그램이 설치되어 있지 않습니다. 다운로드 페이지를 엽니다 (/music/a take.wav)";
  EXPECT_NE(output.find(line), std::string::npos) << output;
  std::string logs;
  // Text is collected from every file under the logs folder, so the line must appear exactly once
  // across all of them.
  for (const auto& [path, text] : Snapshot(home.dir.File("data") + "/Orvel Software/Aurivo/Logs")) logs += text;
  EXPECT_EQ(test::CountOccurrences(logs, line), 1u) << logs;
  // Polls for up to about 20 seconds for the opener's record to appear.
  for (int i = 0; i < 2000 && test::ReadFileText(opened).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(test::ReadFileText(opened), "https://www.orvelsoftware.com/download/Sonedit\n");
  // Nothing else: no registration, no extension.
  EXPECT_FALSE(home.registry.KeyExists(SuiteProgramKey()));
}

}  // namespace
}  // namespace aurivo

/*
 * Tests installing a desktop launcher entry, its icon and a scheme-handler association, and
 * removing them again. SetUp redirects the XDG data and config folders into a temp dir, so
 * DesktopPaths, InstallDesktopEntry and UninstallDesktopEntry all work there. The tests check that
 * other programs' associations survive, that a repeated install or uninstall is harmless, and how
 * the Exec line is quoted. The last test runs the built program's own install and uninstall
 * switches.
 */
#include "platform/DesktopEntry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/Process.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {


class DesktopEntryTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Overwrite is on, and every test needs it because DesktopPaths resolves its folders from
    // these variables.
    ASSERT_EQ(setenv("XDG_DATA_HOME", dir_.File("data").c_str(), 1), 0);
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1), 0);
  }
  test::TempDir dir_;
};

TEST_F(DesktopEntryTest, InstallWritesEntryIconAndSchemeHandlerAndUninstallTakesThemAway) {
  const LDesktopPaths paths = DesktopPaths();
  EXPECT_EQ(paths.entry, dir_.File("data/applications/aurivo.desktop"));
  // Another program's associations must survive both steps.
  ASSERT_EQ(std::system(("mkdir -p '" + dir_.File("config") + "'").c_str()), 0);
  // An existing association of our scheme with another entry must be replaced, while the unrelated
  // line must stay.
  std::ofstream(paths.mimeApps) << "[Default Applications]\ntext/html=firefox.desktop\n"
                                << "x-scheme-handler/orvel.aurivo=old.desktop\n";

  ASSERT_TRUE(InstallDesktopEntry("/opt/my apps/aurivo"));
  const std::string entry = test::ReadFileText(paths.entry);
  EXPECT_NE(entry.find("Exec=\"/opt/my apps/aurivo\" %u\n"), std::string::npos);
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/orvel.aurivo;\n"), std::string::npos);
  EXPECT_EQ(entry.find("X-GNOME-Autostart"), std::string::npos);
  EXPECT_NE(test::ReadFileText(paths.icon).find("<svg"), std::string::npos);
  // Our line goes directly under the section header, the other line is kept, and the old handler
  // line is gone.
  EXPECT_EQ(test::ReadFileText(paths.mimeApps),
            "[Default Applications]\nx-scheme-handler/orvel.aurivo=aurivo.desktop\ntext/html=firefox.desktop\n");
  // This check runs only where the validator is installed.
  if (test::HaveProgram("desktop-file-validate")) {
    EXPECT_EQ(test::RunCommand("desktop-file-validate '" + paths.entry + "'"), 0);
  }

  ASSERT_TRUE(InstallDesktopEntry("/opt/my apps/aurivo"));  // a second install changes nothing
  EXPECT_EQ(test::ReadFileText(paths.mimeApps),
            "[Default Applications]\nx-scheme-handler/orvel.aurivo=aurivo.desktop\ntext/html=firefox.desktop\n");

  ASSERT_TRUE(UninstallDesktopEntry());
  EXPECT_FALSE(PathExists(paths.entry));
  EXPECT_FALSE(PathExists(paths.icon));
  // Uninstall removes only our line and leaves the section and the other association.
  EXPECT_EQ(test::ReadFileText(paths.mimeApps), "[Default Applications]\ntext/html=firefox.desktop\n");
  EXPECT_TRUE(UninstallDesktopEntry());  // nothing left to remove is not a failure
}

TEST_F(DesktopEntryTest, ExecQuotingEscapesTheCharactersTheLauncherInterprets) {
  const std::string entry = DesktopEntryText("/home/a\"b/$x`y`\\z");
  EXPECT_NE(entry.find("Exec=\"/home/a\\\"b/\\$x\\`y\\`\\\\z\" %u\n"), std::string::npos);
}

TEST_F(DesktopEntryTest, MissingMimeAppsGetsADefaultsSection) {
  ASSERT_TRUE(InstallDesktopEntry("/usr/bin/aurivo"));
  // With no mimeapps file, install creates it with the section header and our line.
  EXPECT_EQ(test::ReadFileText(DesktopPaths().mimeApps), "[Default Applications]\nx-scheme-handler/orvel.aurivo=aurivo.desktop\n");
}

}  // namespace
}  // namespace aurivo

namespace aurivo {
namespace {

// The program's own install step, as `make install` runs it.
TEST_F(DesktopEntryTest, ProgramInstallsAndRemovesItsEntry) {
  // AURIVO_PROGRAM_PATH is a compile-time path to the built program.
  const std::string program = AURIVO_PROGRAM_PATH;
  // The child's command line also sets the variables, pointing at the same folders that SetUp
  // chose.
  const std::string env = "XDG_DATA_HOME='" + dir_.File("data") + "' XDG_CONFIG_HOME='" + dir_.File("config") + "' ";
  ASSERT_EQ(test::RunCommand(env + "'" + program + "' --install-desktop >/dev/null"), 0);
  const std::string entry = test::ReadFileText(DesktopPaths().entry);
  EXPECT_NE(entry.find("Exec=\"" + program + "\" %u\n"), std::string::npos) << entry;
  ASSERT_EQ(test::RunCommand(env + "'" + program + "' --uninstall-desktop >/dev/null"), 0);
  EXPECT_FALSE(PathExists(DesktopPaths().entry));
}

}  // namespace
}  // namespace aurivo

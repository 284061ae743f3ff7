/*
 * Supplies Korean for a fixed set of Qt's own dialog, model, theme and edit-field texts by
 * installing a translator that looks each request up in a static table. The table is keyed by the
 * translation context and the exact source string, and it is searched from the top on every
 * translate call. A row matches only when both strings are byte-for-byte equal, mnemonic
 * ampersands, line breaks and trailing spaces included. InstallToolkitTexts owns one
 * process-lifetime translator and installs it at most once on each application object.
 */
#include "app/window/ToolkitTexts.h"

#include <QCoreApplication>
#include <QTranslator>

#include <cstring>

namespace aurivo {
namespace {

// One table row: the toolkit class context, its English source text as requested, and the UTF-8
// Korean returned for it.
struct LToolkitText {
  const char* context;
  const char* source;
  const char* korean;
};

// The source texts exactly as the toolkit asks for them (mnemonics included).
constexpr LToolkitText kTexts[] = {
    {"QFileDialog", "Look in:", "찾는 위치:"},
    {"QFileDialog", "Directory:", "폴더:"},
    {"QFileDialog", "File &name:", "파일 이름(&N):"},
    {"QFileDialog", "Files of type:", "파일 형식:"},
    {"QFileDialog", "Directories", "폴더"},
    {"QFileDialog", "Files", "파일"},
    {"QFileDialog", "All Files (*)", "모든 파일 (*)"},
    {"QFileDialog", "&Choose", "선택(&C)"},
    {"QFileDialog", "&Open", "열기(&O)"},
    {"QFileDialog", "&Save", "저장(&S)"},
    {"QFileDialog", "Back", "뒤로"},
    {"QFileDialog", "Go back", "뒤로 가기"},
    {"QFileDialog", "Forward", "앞으로"},
    {"QFileDialog", "Go forward", "앞으로 가기"},
    {"QFileDialog", "Parent Directory", "상위 폴더"},
    {"QFileDialog", "Go to the parent directory", "상위 폴더로 가기"},
    {"QFileDialog", "Create New Folder", "새 폴더 만들기"},
    {"QFileDialog", "Create a New Folder", "새 폴더를 만듭니다"},
    {"QFileDialog", "New Folder", "새 폴더"},
    {"QFileDialog", "List View", "목록 보기"},
    {"QFileDialog", "Change to list view mode", "목록 보기로 바꾸기"},
    {"QFileDialog", "Detail View", "자세히 보기"},
    {"QFileDialog", "Change to detail view mode", "자세히 보기로 바꾸기"},
    {"QFileDialog", "Sidebar", "사이드바"},
    {"QFileDialog", "List of places and bookmarks", "위치와 책갈피 목록"},
    {"QFileDialog", "&Rename", "이름 바꾸기(&R)"},
    {"QFileDialog", "&Delete", "삭제(&D)"},
    {"QFileDialog", "Show &hidden files", "숨김 파일 표시(&H)"},
    {"QFileDialog", "&New Folder", "새 폴더(&N)"},
    {"QFileDialog", "Show ", "표시: "},
    {"QFileDialog", "Delete", "삭제"},
    {"QFileDialog", "Are you sure you want to delete '%1'?", "'%1'을(를) 삭제하시겠습니까?"},
    {"QFileDialog", "Could not delete directory.", "폴더를 삭제할 수 없습니다."},
    {"QFileDialog", "%1\nDirectory not found.\nPlease verify the correct directory name was given.",
     "%1\n폴더를 찾을 수 없습니다.\n폴더 이름이 맞는지 확인하십시오."},
    {"QFileSystemModel", "Name", "이름"},
    {"QFileSystemModel", "Size", "크기"},
    {"QFileSystemModel", "Type", "종류"},
    {"QFileSystemModel", "Kind", "종류"},
    {"QFileSystemModel", "Date Modified", "수정한 날짜"},
    {"QFileSystemModel", "My Computer", "내 컴퓨터"},
    {"QFileSystemModel", "Computer", "컴퓨터"},
    {"QAbstractFileIconProvider", "Folder", "폴더"},
    {"QAbstractFileIconProvider", "File", "파일"},
    {"QAbstractFileIconProvider", "Drive", "드라이브"},
    {"QPlatformTheme", "OK", "확인"},
    {"QPlatformTheme", "Cancel", "취소"},
    {"QPlatformTheme", "Open", "열기"},
    {"QPlatformTheme", "Save", "저장"},
    {"QPlatformTheme", "Close", "닫기"},
    {"QPlatformTheme", "Yes", "예"},
    {"QPlatformTheme", "No", "아니요"},
    {"QPlatformTheme", "Help", "도움말"},
    {"QLineEdit", "&Undo", "실행 취소(&U)"},
    {"QLineEdit", "&Redo", "다시 실행(&R)"},
    {"QLineEdit", "Cu&t", "잘라내기(&T)"},
    {"QLineEdit", "&Copy", "복사(&C)"},
    {"QLineEdit", "&Paste", "붙여넣기(&P)"},
    {"QLineEdit", "Delete", "삭제"},
    {"QLineEdit", "Select All", "모두 선택"},
};

class LToolkitTranslator final : public QTranslator {
public:
  // Overridden because the base class reports empty when no catalog file is loaded, and this
  // translator never loads one.
  [[nodiscard]] bool isEmpty() const override { return false; }

  // Disambiguation and plural count are ignored, so every variant of a source text gets the same
  // Korean; an unknown text returns a null QString, which Qt treats as untranslated.
  QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
    (void)disambiguation;
    (void)n;
    // A null context or source cannot go through strcmp, so it is treated as untranslated.
    if (!context || !source) return {};
    for (const LToolkitText& text : kTexts)
      if (std::strcmp(text.context, context) == 0 && std::strcmp(text.source, source) == 0)
        return QString::fromUtf8(text.korean);
    return {};
  }
};

}  // namespace

void InstallToolkitTexts() {
  // Lives as long as the process; installing it again is a no-op.
  static LToolkitTranslator translator;
  // Remembers the application the translator went on, so a repeat call on it does nothing, while a
  // later application object gets the translator installed again.
  static QCoreApplication* installedOn = nullptr;
  QCoreApplication* application = QCoreApplication::instance();
  // With no application object yet the call returns without effect and may simply be repeated
  // later.
  if (!application || application == installedOn) return;
  // installedOn is set only on success, so a failed installation is attempted again on the next
  // call.
  if (QCoreApplication::installTranslator(&translator)) installedOn = application;
}

}  // namespace aurivo

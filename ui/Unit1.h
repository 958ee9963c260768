#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/shortcuts/GlobalShortcuts.h"
#include "ui/CaptionFitting.h"
#include "ui/LinkBar.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace vellumor {

class ClipboardAccess;
class ClipboardMonitor;
class ClipboardPickUp;
class ClipboardReader;
class ClipboardStandIns;
struct ConvertedText;
class Clock;
class MemoEditor;
class FormStorage;
class SettingsAutoSave;
class SettingsFile;
class TActionList;
class TBevel;
class TForm2;
class TGlobalShortcutsDialog;
class TLeftCheckBox;
class TLinkLabel;
class TPanel;
class TrayIcon;
class WindowFrame;
struct WindowSizes;
struct SettingsProblem;

// The main window. Controls keep the names the form gives them; the event
// handlers take the sender (nullptr when another handler calls them).
class TForm1 : public QWidget {
  Q_OBJECT
 public:
  // Uses the system clipboard and real waits.
  explicit TForm1(QWidget* parent = nullptr);
  // Uses the given clipboard, with the retry scheme on clock's time (both
  // must outlive the window). The pick-up reads through the clipboard.
  TForm1(ClipboardAccess& clipboard, Clock& clock, QWidget* parent = nullptr);
  // The same, with the pick-up reading through reader (all must outlive the
  // window).
  TForm1(ClipboardAccess& clipboard, Clock& clock, ClipboardReader& reader,
         QWidget* parent = nullptr);
  ~TForm1() override;

  // Title banner.
  TPanel* Panel2 = nullptr;
  QLabel* ImgIcon1 = nullptr;
  QLabel* Label10 = nullptr;
  QLabel* Label9 = nullptr;
  // Bar above the editor.
  TPanel* Panel3 = nullptr;
  TBevel* Bevel1 = nullptr;
  TLeftCheckBox* cbClipAutoOnOff = nullptr;
  QCheckBox* cbOnTop = nullptr;
  // The editor and the button column.
  MemoEditor* JvMemo1 = nullptr;
  TPanel* Panel1 = nullptr;
  QPushButton* btnSentence = nullptr;
  QPushButton* btnLower = nullptr;
  QPushButton* btnUpper = nullptr;
  QPushButton* btnTitle = nullptr;
  QPushButton* btnToggle = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* btnClipFormat = nullptr;
  QCheckBox* cbAutoVellumor = nullptr;
  QPushButton* btnExclusion = nullptr;
  TBevel* Bevel2 = nullptr;
  // Status line and link bar.
  TPanel* pnlCount = nullptr;
  TPanel* pnlBottom = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  TLinkLabel* JvLabel1 = nullptr;
  TLinkLabel* JvLabel2 = nullptr;
  // Components without a place on the window.
  std::array<QPixmap, 5> ImageList;
  ClipboardMonitor* JvClipboardMonitor1 = nullptr;
  TrayIcon* JvTrayIcon1 = nullptr;  // from creation to the end, also while shown

  // The five case buttons carry their mode as the dynamic property "Tag".
  static int Tag(const QObject* control);

  // Event handlers.
  void FormCreate(QObject* Sender);
  void FormShow(QObject* Sender);
  void FormResize(QObject* Sender);
  void ChangeCaseSelectionClick(QObject* Sender);
  void Button1Click(QObject* Sender);
  void btnExclusionClick(QObject* Sender);
  void JvMemo1Change(QObject* Sender);
  void JvMemo1KeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
  void JvMemo1Enter(QObject* Sender);
  void JvMemo1Exit(QObject* Sender);
  void JvClipboardMonitor1Change(QObject* Sender);
  void cbClipAutoOnOffClick(QObject* Sender);
  void btnClipFormatClick(QObject* Sender);
  void cbAutoVellumorClick(QObject* Sender);
  void btnWWWClick(QObject* Sender);

  // FormShow step 1: fills Form2's list from the settings file.
  void LoadExclusionList();
  // FormShow step 2 and the monitor's pick-up: the clipboard's text becomes
  // the editor's one line, under the retry scheme. The read may finish after
  // the call has returned; a pick-up asked for while one is under way is
  // served by one more read when it ends. then runs once the pick-up has
  // ended without an error. A pick-up that fails leaves the editor as it was.
  void PickUpClipboard(std::function<void()> then = {});
  // The pick-up in charge of the reads (their count, whether one is pending).
  ClipboardPickUp& PickUp();
  // The writes of the settings file during the run (whether one is due).
  SettingsAutoSave& AutoSave() { return *autoSave_; }

  // Attachment points for the settings store: BeforeFormShow runs at the first
  // show right before FormShow; OnClose runs while the window is closing,
  // before the program ends. Errors in either are shown and do not stop the
  // show or the close.
  std::function<void()> BeforeFormShow;
  std::function<void()> OnClose;

  // The outer size, frame included, is kept at least kMinOuterWidth x
  // kMinOuterHeight whatever the frame.
  static constexpr int kMinOuterWidth = 425;
  static constexpr int kMinOuterHeight = 420;
  static constexpr int kDesignClientWidth = 409;
  static constexpr int kDesignClientHeight = 381;

  // Notification-area icon and window commands
  // The icon's menu: N1 (a separator that never shows), Minimise1 (linked to
  // actMinimise or actMaximise each time the menu opens), StartAtLogin1
  // (actStartAtLogin), Exit1 (actExit).
  QMenu* MinMaxMenu = nullptr;
  QAction* N1 = nullptr;
  QAction* Minimise1 = nullptr;
  QAction* StartAtLogin1 = nullptr;
  QAction* Exit1 = nullptr;
  // ActionList1 owns the three actions; a menu item linked to one shows its
  // caption and state and executes it when chosen.
  TActionList* ActionList1 = nullptr;
  QAction* actMinimise = nullptr;
  QAction* actMaximise = nullptr;
  QAction* actExit = nullptr;
  // Checkable: whether the session's autostart entry starts the program,
  // hidden (platform/session/Autostart.h).
  QAction* actStartAtLogin = nullptr;
  void cbOnTopClick(QObject* Sender);
  void JvTrayIcon1DblClick(QObject* Sender);
  void MinMaxMenuPopup(QObject* Sender);
  void actMinimiseExecute(QObject* Sender);
  void actMaximiseExecute(QObject* Sender);
  void actExitExecute(QObject* Sender);
  void actStartAtLoginExecute(QObject* Sender);

  // Started with --hidden: what the first show does (placement, list,
  // clipboard pick-up), without showing, the program then hidden to the
  // notification area; without one, the window is shown minimised instead.
  void StartHidden();
  // --convert: the clipboard's text converted by mode as the filter converts
  // it, with the exclusion list, and put back on the clipboard; the editor
  // is left as it is. Throws with the reason (no text on the clipboard, the
  // clipboard unreachable).
  void ConvertClipboard(int mode);

  // Global shortcuts (Unit1Shortcuts.cpp): one key per case mode converts the
  // selection of the program in front, in place. actGlobalShortcuts opens
  // their dialog, from GlobalShortcuts1 in the icon's menu.
  QAction* actGlobalShortcuts = nullptr;
  QAction* GlobalShortcuts1 = nullptr;
  TGlobalShortcutsDialog* ShortcutsDialog = nullptr;  // made at its first opening
  void actGlobalShortcutsExecute(QObject* Sender);
  GlobalShortcuts& Shortcuts() const { return *globalShortcuts_; }
  const GlobalShortcutKeys& ShortcutKeys() const { return shortcutKeys_; }
  const ShortcutGrabs& ShortcutStates() const { return shortcutGrabs_; }
  // Holds keys from now on and keeps them in the settings document.
  ShortcutGrabs ApplyGlobalShortcuts(const GlobalShortcutKeys& keys);
  // What a shortcut does to the text it takes: what --convert does to the
  // clipboard's text (the mode, then the exclusion list; nothing trimmed).
  static std::u16string ConvertTaken(int mode, std::u16string text);

  void setVisible(bool visible) override;

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  TForm1(ClipboardAccess* clipboard, Clock* clock, ClipboardReader* reader, QWidget* parent);
  // By region of the window, in tab order.
  void CreateComponents();
  void CreateBanner();
  void CreateEditor();
  void CreateMonitorBar();
  void ConnectHandlers();
  void ConnectTrayHandlers();
  void AlignControls();
  // The pick-up's text goes into the editor as its one line.
  void TakeClipboardText(std::u16string text);
  // A conversion click on a long text (Unit1Conversion.cpp): the conversion,
  // the pass and the counts of the status line are made on a thread of their
  // own while the window goes on answering; the result then goes into the
  // editor as the click would have put it there, with the same notifications.
  void ChangeCaseAside(int mode, std::vector<std::u16string> items);
  void PutConverted(int mode, ConvertedText& converted);
  // The pick-up's long text: checked and counted on the editor's work
  // thread, then put in as the pick-up puts a text in.
  void TakeLongText(std::u16string text);
  // The status line's caption for the text the editor is given next, when
  // it was counted beforehand; used while the text has that length.
  struct CountedStatus {
    size_t units = 0;
    QString caption;
  };
  std::optional<CountedStatus> countedStatus_;
  void CreateGlobalShortcuts();
  // A monitor's report that a shortcut's round caused is not the user's copy.
  void MonitorReported();

  std::unique_ptr<GlobalShortcuts> globalShortcuts_;
  GlobalShortcutKeys shortcutKeys_;
  ShortcutGrabs shortcutGrabs_{};

  std::unique_ptr<ClipboardStandIns> clipboard_;
  bool shown_ = false;
  // Taken as the window is built, fitted at its first show.
  std::vector<CaptionRoom> captionRooms_;
  // The frame around the window, its normal place and a restored one.
  WindowFrame* frame_ = nullptr;

  // Settings store and window placement (Unit1Storage.cpp)
 public:
  // The settings file (in SettingsFolder()), read while the window is built
  // and written when it is destroyed, and this form's values in it.
  std::unique_ptr<SettingsFile> JvAppXMLFileStorage1;
  std::unique_ptr<FormStorage> JvFormStorage1;

  enum TCloseAction { caNone, caHide, caFree, caMinimize };
  // The close handler; its whole body is SaveExclusionList.
  void FormClose(QObject* Sender, TCloseAction& Action);
  void SaveExclusionList();
  // The placement and the monitor switch: restored at the first show right
  // before FormShow, saved at the close query right before FormClose (and
  // at destruction when no close query came).
  void RestoreFormPlacement();
  void SaveFormPlacement();
  // The desktop session is ending (commitDataRequest): the close handler may
  // never run and the process may not outlive the session, so the run's list
  // and placement are written to the file now.
  std::optional<SettingsProblem> SaveForSessionEnd();

 private:
  void CreateSettingsStore();
  void SettingsAtFirstShow();
  void SettingsAtClose();
  void SettingsAtQuit();
  void SettingsAtDestroy();
  static WindowSizes PlacementSizes();
  std::optional<SettingsProblem> FlushSettings();

  bool placementSaved_ = false;
  bool formClosed_ = false;
  // The file lives in the user's configuration folder, made owner-only.
  bool privateSettingsFolder_ = false;
  // Why the user's settings folder may not be used (another user's, a link
  // to someone else's, open to others): nothing is read from it or written
  // to it this run. Empty when it may.
  std::string refusedSettingsFolder_;
  // Writes the file soon after each change, not only at the end.
  SettingsAutoSave* autoSave_ = nullptr;
};

// The program-wide windows and values.
extern TForm1* Form1;
extern TForm2* Form2;
// True while the editor holds the input focus within the main window.
extern bool MemoFocused;

}  // namespace vellumor

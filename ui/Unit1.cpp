#include "ui/Unit1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <algorithm>
#include <utility>
#include <vector>

#include "core/CaseModes.h"
#include "core/ClipboardRetry.h"
#include "platform/clipboard/ClipboardStandIns.h"
#include "platform/clipboard/QtClipboard.h"
#include "platform/editor/MemoEditor.h"
#include "platform/session/Desktop.h"
#include "platform/tray/TrayIcon.h"
#include "platform/window/ErrorBox.h"
#include "platform/window/WindowFrame.h"
#include "settings/FormStorage.h"
#include "settings/SettingsFile.h"
#include "ui/ButtonColumn.h"
#include "ui/CaptionFitting.h"
#include "ui/CaseShortcuts.h"
#include "ui/Controls.h"
#include "ui/Handlers.h"
#include "ui/LinkBar.h"
#include "ui/Pictures.h"
#include "ui/ScreenReaderNames.h"
#include "ui/StatusLine.h"
#include "ui/TrayMenu.h"
#include "ui/Unit2.h"

namespace vellumor {

TForm1* Form1 = nullptr;
TForm2* Form2 = nullptr;
bool MemoFocused = false;

namespace {

// Heights of the aligned regions and the width of the button column.
constexpr int kBannerHeight = 39;
constexpr int kBarHeight = 17;
constexpr int kStatusHeight = 22;
constexpr int kLinkBarHeight = 23;
// From about this length on a conversion in the click itself would stop the
// window for longer than a user notices (some 20 ms at 2 MB); below it, the
// thread would cost more than it saves.
constexpr size_t kConvertAsideUnits = 1 << 20;
constexpr int kButtonColumnWidth = 113;

}  // namespace

TForm1::TForm1(QWidget* parent) : TForm1(nullptr, nullptr, nullptr, parent) {}

TForm1::TForm1(ClipboardAccess& clipboard, Clock& clock, QWidget* parent)
    : TForm1(&clipboard, &clock, nullptr, parent) {}

TForm1::TForm1(ClipboardAccess& clipboard, Clock& clock, ClipboardReader& reader, QWidget* parent)
    : TForm1(&clipboard, &clock, &reader, parent) {}

TForm1::TForm1(ClipboardAccess* clipboard, Clock* clock, ClipboardReader* reader, QWidget* parent)
    : QWidget(parent) {
  clipboard_ = std::make_unique<ClipboardStandIns>(
      clipboard, clock, reader,
      [this](std::u16string text) { TakeClipboardText(std::move(text)); });
  // Handlers reach the window through Form1 from the first one on.
  Form1 = this;
  MemoFocused = false;

  InstallAccessibility();
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Vellumor"));
  setFont(FormFont());
  CreateComponents();
  resize(kDesignClientWidth, kDesignClientHeight);
  frame_ = new WindowFrame(this);
  // Until the window has a frame, assume the frame of the designed size,
  // which is exactly the minimum.
  frame_->KeepOuterSizeAtLeast(
      QSize(kMinOuterWidth, kMinOuterHeight),
      QSize(kMinOuterWidth - kDesignClientWidth, kMinOuterHeight - kDesignClientHeight));
  AlignControls();
  captionRooms_ = CaptionRooms(*this);
  NameForScreenReaders(*this);
  ConnectHandlers();
  CreateSettingsStore();
  CreateGlobalShortcuts();
  Guarded([this] { FormCreate(this); });
}

TForm1::~TForm1() {
  SettingsAtDestroy();
  // The monitor holds on to the clipboard, which may be one of our members and
  // go before the children do.
  delete JvClipboardMonitor1;
  JvClipboardMonitor1 = nullptr;
  // A read still under way must not reach the editor as it goes.
  clipboard_.reset();
  // The dialog is owned by this window; drop the program-wide reference
  // before it goes so that nothing reaches a destroyed dialog.
  if (Form2 && Form2->parent() == this) {
    delete Form2;
    Form2 = nullptr;
  }
  if (Form1 == this) Form1 = nullptr;
}

int TForm1::Tag(const QObject* control) { return control ? control->property("Tag").toInt() : 0; }

// Controls are created in their tab order, so that the focus chain starts
// where the form's tab order starts: a window that gains the focus with no
// focused control gives it to the first control of the chain.
void TForm1::CreateComponents() {
  for (int i = 0; i < kImageListCount; ++i) ImageList[i] = ImageListPicture(i, devicePixelRatio());
  CreateBanner();
  CreateEditor();
  CreateButtonColumn(*this);
  CreateStatusLine(*this);
  CreateLinkBar(*this);
  CreateMonitorBar();
  // Enabled from its creation; the handler is attached only afterwards, so a
  // report made while it is being set up reaches nobody.
  JvClipboardMonitor1 =
      Named<ClipboardMonitor>("JvClipboardMonitor1", clipboard_->Clipboard(), this);
  CreateTrayComponents(*this);
}

void TForm1::CreateBanner() {
  Panel2 = Named<TPanel>("Panel2", this);
  // clGray, painted so also where a style would draw its own panel colour.
  Panel2->SetColor(QColor(0x80, 0x80, 0x80));
  ImgIcon1 = Named<QLabel>("ImgIcon1", Panel2);
  ImgIcon1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ImgIcon1->setGeometry(3, 5, 32, 33);
  Label10 = Named<QLabel>("Label10", QStringLiteral("Vellumor"), Panel2);
  QFont banner(QStringLiteral("Verdana"));
  banner.setBold(true);
  banner.setPixelSize(16);
  Label10->setFont(banner);
  SetTextColor(Label10, Qt::white);
  Label10->setGeometry(41, 5, 123, 18);
  Label9 = Named<QLabel>("Label9", Panel2);
  Label9->setFont(FormFont());
  SetTextColor(Label9, Qt::white);
  Label9->setGeometry(86, 24, 76, 13);
}

void TForm1::CreateEditor() {
  // The editor makes its own scroll bars, wrapping and Tab behaviour.
  JvMemo1 = Named<MemoEditor>("JvMemo1", this);
}

void TForm1::CreateMonitorBar() {
  Panel3 = Named<TPanel>("Panel3", this);
  Bevel1 = Named<TBevel>("Bevel1", Panel3);
  Bevel1->setGeometry(0, 0, 301, 17);
  cbClipAutoOnOff = Named<TLeftCheckBox>(
      "cbClipAutoOnOff", QStringLiteral("  Clipboard Text:      Auto Monitor On/Off"), Panel3);
  cbClipAutoOnOff->setChecked(true);
  cbOnTop = Named<QCheckBox>("cbOnTop", QStringLiteral("Keep on Top"), Panel3);
}

void TForm1::ConnectHandlers() {
  for (QPushButton* button : {btnSentence, btnLower, btnUpper, btnTitle, btnToggle}) {
    ConnectHandler(this, button, &QPushButton::clicked, &TForm1::ChangeCaseSelectionClick);
  }
  ConnectHandler(this, Button1, &QPushButton::clicked, &TForm1::Button1Click);
  ConnectHandler(this, btnExclusion, &QPushButton::clicked, &TForm1::btnExclusionClick);
  ConnectHandler(this, btnClipFormat, &QPushButton::clicked, &TForm1::btnClipFormatClick);
  // A check box's click handler runs on every change of its state, the
  // program's own changes included.
  ConnectHandler(this, cbClipAutoOnOff, &QCheckBox::toggled, &TForm1::cbClipAutoOnOffClick);
  ConnectHandler(this, cbAutoVellumor, &QCheckBox::toggled, &TForm1::cbAutoVellumorClick);
  ConnectHandler(this, JvMemo1, &MemoEditor::changed, &TForm1::JvMemo1Change);
  ConnectHandler(this, JvMemo1, &MemoEditor::entered, &TForm1::JvMemo1Enter);
  ConnectHandler(this, JvMemo1, &MemoEditor::exited, &TForm1::JvMemo1Exit);
  JvMemo1->onKeyDown = [this](int& key, Qt::KeyboardModifiers modifiers) {
    Guarded([&] { JvMemo1KeyDown(JvMemo1, key, modifiers); });
  };
  connect(JvClipboardMonitor1, &ClipboardMonitor::changed, this, [this] { MonitorReported(); });
  ConnectHandler(this, SpeedButton1, &QToolButton::clicked, &TForm1::btnWWWClick);
  ConnectMailLinks(*this);
  ConnectTrayHandlers();
  ConnectKeyboard(*this);
}

// The form's alignment: the top panels stack from the top, the bottom ones
// from the bottom (pnlBottom lowest), Panel1 takes the right edge and the
// editor the rest. Aligned children of a bevelled panel stay inside its bevel.
void TForm1::AlignControls() {
  const int w = width();
  const int h = height();
  Panel2->setGeometry(0, 0, w, kBannerHeight);
  Panel3->setGeometry(0, kBannerHeight, w, kBarHeight);
  const int top = kBannerHeight + kBarHeight;
  const int linkTop = std::max(top, h - kLinkBarHeight);
  pnlBottom->setGeometry(0, linkTop, w, kLinkBarHeight);
  const int countTop = std::max(top, linkTop - kStatusHeight);
  pnlCount->setGeometry(0, countTop, w, kStatusHeight);
  const int middle = std::max(0, countTop - top);
  const int columnLeft = std::max(0, w - kButtonColumnWidth);
  Panel1->setGeometry(columnLeft, top, w - columnLeft, middle);
  JvMemo1->setGeometry(0, top, columnLeft, middle);

  const QRect bar = Panel3->ClientRect();
  cbClipAutoOnOff->setGeometry(bar.left(), bar.top(), 217, bar.height());
  cbOnTop->setGeometry(bar.right() + 1 - 97, bar.top(), 97, bar.height());
  AlignLinkBar(*this);
}

void TForm1::setVisible(bool visible) {
  QWidget::setVisible(visible);
  // The captions' trial faces take a good part of the start-up: they are
  // tried once the window has gone to the window manager, which frames and
  // maps it meanwhile, and before its first paint, which comes from the
  // event loop.
  if (visible && !captionRooms_.empty()) {
    FitCaptions(captionRooms_);
    captionRooms_.clear();
  }
}

void TForm1::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (!shown_ && !e->spontaneous()) {
    shown_ = true;
    SettingsAtFirstShow();
    if (BeforeFormShow) Guarded(BeforeFormShow);
    Guarded([this] { FormShow(this); });
  }
}

void TForm1::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  AlignControls();
  Guarded([this] { FormResize(this); });
}

void TForm1::closeEvent(QCloseEvent* e) {
  SettingsAtClose();
  if (OnClose) Guarded(OnClose);
  // The program ends here even with the exclusion dialog open: the dialog is
  // owned by this window, and Qt does not count owned windows as the last one.
  e->accept();
}

// ---- Handlers ------------------------------------------------------------

void TForm1::FormCreate(QObject*) {
  setWindowTitle(QStringLiteral("Vellumor V") + QLatin1String(VELLUMOR_VERSION) +
                 QStringLiteral(" - Brenwick"));
  Label9->setText(QStringLiteral("by Brenwick"));
  LastCaseMode = -1;
  const QIcon icon = ApplicationIcon();
  setWindowIcon(icon);
  ImgIcon1->setPixmap(ApplicationPicture(32, devicePixelRatio()));
  if (JvTrayIcon1) JvTrayIcon1->SetCurrentIcon(icon);
}

void TForm1::FormShow(QObject*) {
  LoadExclusionList();
  // The focus follows a pick-up that has not failed, whenever it ends.
  PickUpClipboard([this] { JvMemo1->GiveFocus(); });
}

void TForm1::FormResize(QObject*) { Bevel1->resize(JvMemo1->width(), Bevel1->height()); }

void TForm1::ChangeCaseSelectionClick(QObject* Sender) {
  // The list as it stands at this click, even while the dialog is open.
  std::vector<std::u16string> items = Form2 ? Form2->Items() : std::vector<std::u16string>{};
  // A conversion still under way came first. (The user's own clicks wait for
  // it with the rest of the input; this is a click made by the program.)
  JvMemo1->SettleWork();
  if (JvMemo1->textView().size() >= kConvertAsideUnits) {
    ChangeCaseAside(Tag(Sender), std::move(items));
    return;
  }
  // One undoable step, and the same lines stay in view.
  MemoEditor::Step step(*JvMemo1, MemoEditor::View::kKept);
  ChangeCase(*JvMemo1, Tag(Sender), items);
}

void TForm1::Button1Click(QObject*) {
  JvMemo1->clear();
  // Clearing raises no change notification, so the counts of the cleared
  // text would stay on show without this.
  RefreshStatusLine(*this);
}

void TForm1::btnExclusionClick(QObject*) {
  if (Form2) Form2->ShowDialog();
}

void TForm1::JvMemo1Change(QObject*) {
  if (cbAutoVellumor->isChecked() && !MemoFocused && LastCaseMode >= kSentenceCase &&
      LastCaseMode <= kToggleCase) {
    btnClipFormatClick(nullptr);
  }
  if (countedStatus_ && countedStatus_->units == JvMemo1->textView().size()) {
    pnlCount->SetCaption(countedStatus_->caption);
  } else {
    RefreshStatusLine(*this);
  }
}

void TForm1::JvMemo1KeyDown(QObject*, int& Key, Qt::KeyboardModifiers Shift) {
  if (Key == 0x41 && (Shift & Qt::ControlModifier)) {
    JvMemo1->SelectAll();
    Key = 0;
  }
}

void TForm1::JvMemo1Enter(QObject*) { MemoFocused = true; }

void TForm1::JvMemo1Exit(QObject*) { MemoFocused = false; }

void TForm1::TakeClipboardText(std::u16string text) {
  Guarded([&] {
    if (text.size() >= kConvertAsideUnits) {
      TakeLongText(std::move(text));
      return;
    }
    // A new text, one undoable step, read from its start.
    MemoEditor::Step step(*JvMemo1, MemoEditor::View::kTop);
    JvMemo1->clear();
    // The read's text is the editor's now: handed over, not copied.
    JvMemo1->addOwnedLine(std::move(text));
  });
}

void TForm1::PickUpClipboard(std::function<void()> then) {
  clipboard_->PickUp().Request(std::move(then));
}

ClipboardPickUp& TForm1::PickUp() { return clipboard_->PickUp(); }

void TForm1::JvClipboardMonitor1Change(QObject*) {
  if (cbClipAutoOnOff->isChecked()) PickUpClipboard();
}

void TForm1::cbClipAutoOnOffClick(QObject*) {
  JvClipboardMonitor1->SetEnabled(cbClipAutoOnOff->isChecked());
  if (cbClipAutoOnOff->isChecked()) JvClipboardMonitor1Change(nullptr);
}

void TForm1::btnClipFormatClick(QObject*) {
  JvMemo1->SelectAll();
  WithClipboardRetry(clipboard_->Time(),
                     [this] { JvMemo1->CopyToClipboard(clipboard_->Clipboard()); });
  clipboard_->NoteOwnCopy();
}

void TForm1::cbAutoVellumorClick(QObject*) {
  if (cbAutoVellumor->isChecked()) btnClipFormatClick(nullptr);
}

void TForm1::btnWWWClick(QObject*) { OpenUrl(QLatin1String(kHomePageUrl)); }

}  // namespace vellumor

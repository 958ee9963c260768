// The exclusion list dialog in a real X session (Xvfb + openbox): typed and
// pasted text, adding, the list's mouse and keys, the delete buttons, and the
// window's placement and ownership as the window manager sees them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <functional>
#include <memory>

#include "tests/support/WindowManager.h"
#include "ui/Unit2.h"

using vellumor::TForm2;
using vellumor::testing::WindowIds;

namespace {

// Upper limit in milliseconds for one wait. qWaitFor returns as soon as its condition holds, so a
// larger value costs time only where a condition stays false.
constexpr int kWaitMs = 5000;

// Runs the event loop between looks at the condition, so the X events that a tool caused can reach
// the widgets meanwhile; a plain sleep would leave them queued. A timeout gives false and is not a
// failure in itself, so the caller has to assert the result or compare the state afterwards.
bool WaitUntil(const std::function<bool()>& done, int ms = kWaitMs) {
  return QTest::qWaitFor(done, ms);
}

// Blocks without running the event loop, so clicks and keys a tool sends are handled in a later
// wait and not by the time this returns. Failures are recorded as non-fatal: the caller goes on
// and gets whatever standard output there was. A program that cannot be started also ends up in
// the "did not finish" branch, as waitForFinished then returns false.
QString RunTool(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  if (!process.waitForFinished(10000)) {
    ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString()
                  << " did not finish";
    // The process has to be gone before the local QProcess is destroyed, so the kill is followed
    // by a second wait.
    process.kill();
    process.waitForFinished();
  } else if (process.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                  << process.readAllStandardError().toStdString();
  }
  return QString::fromUtf8(process.readAllStandardOutput());
}

// xdotool, its failures counted as the test's.
void Xdo(const QStringList& args) { RunTool(QStringLiteral("xdotool"), args); }

// Lower-case hexadecimal without leading zeros, the form xprop prints: 10485767 becomes
// "0xa00007". The ids are compared as strings, so another format would make equal windows look
// different.
QString Hex(WId id) { return QStringLiteral("0x%1").arg(id, 0, 16); }

// Comparing as std::string lets a failed expectation print readable text, or coordinates with the
// overload below.
std::string Str(const QString& s) { return s.toStdString(); }
std::string Str(QPoint p) {
  return "(" + std::to_string(p.x()) + ", " + std::to_string(p.y()) + ")";
}

// Key events from xdotool arrive through the X server some time after it
// returns; a final F12, which nothing in the dialog acts on, tells when every
// key before it has been handled.
class KeyMark : public QObject {
 public:
  // The filter sits on the application, so the marker is noticed whichever widget or menu receives
  // the key. It has to be removed again, because the application outlives the fixture that holds
  // this object.
  KeyMark() { qApp->installEventFilter(this); }
  ~KeyMark() override { qApp->removeEventFilter(this); }

  // Sends the keys, then F12, and waits until F12 is released.
  bool Keys(const QStringList& keys) {
    // Cleared before sending: the F12 of an earlier call would otherwise satisfy the wait at once.
    seen_ = false;
    QStringList args{QStringLiteral("key")};
    // With an empty list only F12 is sent, which makes Keys({}) a pure wait for the key events
    // already on their way.
    args << keys << QStringLiteral("F12");
    Xdo(args);
    return WaitUntil([this] { return seen_; });
  }
  // Types after a marker key has reached us: until then the X server may send
  // the first typed character elsewhere. Without the marker for the owner
  // window, which openbox hands the focus away from to its dialog after a
  // while.
  bool Type(const QString& text, bool afterMarker = true) {
    // With the marker, one call makes two F12 rounds: the first proves that keys reach this
    // program, the one at the end that the whole text has been handled.
    if (afterMarker && !Keys({})) return false;
    Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text});
    return Keys({});
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The release is awaited because it comes last: once it is here, the press of F12 and the keys
    // before it have been delivered. Releases generated by auto-repeat do not count. The event is
    // passed on, so the filter changes nothing for the receiver.
    if (event->type() == QEvent::KeyRelease) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_F12 && !key->isAutoRepeat()) seen_ = true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool seen_ = false;
};

// Takes Qt global coordinates as X root window pixels, which agree as long as no display scaling
// is in force. It returns before the click has been handled, so callers wait for an effect of it.
void MoveAndClick(QPoint global, int button) {
  Xdo({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
       QStringLiteral("click"), QString::number(button)});
}

// A plain top-level window standing in for the main window.
class Owner : public QWidget {
 public:
  // The edit box gives the owner something that can take the focus and typed text, which shows
  // that the window stays usable beside the dialog.
  Owner() {
    setWindowTitle(QStringLiteral("Owner"));
    edit = new QLineEdit(this);
    edit->setGeometry(10, 10, 200, 24);
  }
  QLineEdit* edit;
};

class Form2Test : public ::testing::Test {
 protected:
  void SetUp() override { OpenOwner(QRect(300, 200, 425, 420)); }

  void TearDown() override {
    // An open popup menu holds the mouse and keyboard, and a test that stopped early may leave it
    // open. The pointer is checked because it stays null when OpenOwner stops before the dialog is
    // built. Resetting the owner deletes the dialog too, so the menu has to be dealt with first.
    if (form && form->PopupMenu1->isVisible()) form->PopupMenu1->hide();
    owner.reset();
    QLocale::setDefault(savedLocale_);
  }

  void OpenOwner(QRect frame) {
    // A test may call this again to replace the owner from SetUp. The assignment below destroys
    // the old owner together with its dialog, so the pointer is cleared first and stays null if
    // one of the waits fails.
    form = nullptr;
    owner = std::make_unique<Owner>();
    // resize sets the client area while move places the frame, so the rectangle mixes the two: the
    // finished frame is larger than the given size by the window manager's borders and title bar.
    owner->resize(frame.size());
    owner->move(frame.topLeft());
    owner->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(owner.get()));
    // The frame extents come from the window manager a little after mapping.
    ASSERT_TRUE(WaitUntil([this] { return owner->frameGeometry() != owner->geometry(); }));
    form = new TForm2(owner.get());
  }

  // Used for the first and for later showings alike. When it succeeds, keys go to the dialog and
  // its frame geometry can be relied on.
  void Show() {
    form->ShowDialog();
    // Not qWaitForWindowActive: Qt counts a dialog as active while its owner
    // still has the focus, and keys sent then reach the owner. The focus is
    // the dialog's once Qt's focus window is the dialog's own.
    ASSERT_TRUE(WaitUntil([this] {
      return QGuiApplication::focusWindow() == form->windowHandle();
    })) << "the dialog never took the focus";
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    // Until the frame extents are known, both rectangles are equal, and tests that compare
    // placements or take hold of the title bar would work with wrong numbers.
    ASSERT_TRUE(WaitUntil([this] { return form->frameGeometry() != form->geometry(); }));
  }

  // Goes past the edit box and its duplicate check, so a test can start from whatever list it
  // needs.
  void Fill(const QStringList& items) {
    for (const QString& item : items) form->AppendItem(item.toStdU16String());
  }

  QStringList ListTexts() const {
    QStringList texts;
    for (const std::u16string& item : form->Items()) texts << QString::fromStdU16String(item);
    return texts;
  }

  // visualItemRect answers in viewport coordinates, so the viewport does the mapping; mapping from
  // the list itself would be off by its frame. The row must exist, as item() returns null
  // otherwise.
  QPoint ItemCentre(int row) const {
    const QRect rect = form->ExList->visualItemRect(form->ExList->item(row));
    return form->ExList->viewport()->mapToGlobal(rect.center());
  }
  // Aims 30 pixels under the last item, into the empty part of the list. The list must hold at
  // least one item, and few enough that this point is still inside the viewport.
  QPoint BelowLastItem() const {
    const int last = form->ExList->count() - 1;
    const QRect rect = form->ExList->visualItemRect(form->ExList->item(last));
    return form->ExList->viewport()->mapToGlobal(QPoint(rect.center().x(), rect.bottom() + 30));
  }
  QPoint CentreOf(const QWidget* widget) const {
    return widget->mapToGlobal(widget->rect().center());
  }

  // Both buttons have to be in the given state. With one enabled and one disabled the answer is
  // false for either argument, so ButtonsEnabled(false) is not the opposite of
  // ButtonsEnabled(true).
  bool ButtonsEnabled(bool enabled) const {
    return form->btnDelete->isEnabled() == enabled && form->btnDeleteAll->isEnabled() == enabled;
  }
  // Sets the state directly, also to one that does not fit the selection. A test can then tell
  // whether an operation sets the buttons or leaves them alone.
  void SetButtons(bool enabled) {
    form->btnDelete->setEnabled(enabled);
    form->btnDeleteAll->setEnabled(enabled);
  }

  std::unique_ptr<Owner> owner;
  TForm2* form = nullptr;  // owned by the owner window
  KeyMark mark;

 private:
  // Default-constructed with the fixture, so it holds the default locale from before the test body
  // could change it; TearDown puts it back for the tests that follow.
  QLocale savedLocale_;
};

// ---------------------------------------------------------------------------
// The window as built

TEST_F(Form2Test, LaysOutItsControlsAsDesigned) {
  struct Placed {
    const char* name;
    QWidget* widget;
    QRect geometry;
    QString caption;
    bool enabled;
  };
  // Positions are relative to the dialog's client area. The two delete buttons start disabled
  // because the new list is empty and has no selection.
  const Placed placed[] = {
      {"ExList", form->ExList, QRect(8, 8, 129, 213), {}, true},
      {"btnAdd", form->btnAdd, QRect(168, 35, 96, 25), QStringLiteral("Add"), true},
      {"edAdd", form->edAdd, QRect(143, 8, 121, 21), {}, true},
      {"btnClose", form->btnClose, QRect(189, 198, 75, 25), QStringLiteral("Close"), true},
      {"btnDelete", form->btnDelete, QRect(187, 82, 75, 25), QStringLiteral("Delete"), false},
      {"btnDeleteAll", form->btnDeleteAll, QRect(187, 113, 75, 25), QStringLiteral("Delete All"),
       false},
      {"Label1", form->Label1, QRect(143, 144, 114, 48),
       QStringLiteral("Items in List will stay in lowercase regardless of case changes"), true},
  };
  for (const Placed& p : placed) {
    SCOPED_TRACE(p.name);
    if (p.widget == form->Label1) {
      // The label may grow below its designed 48 pixels when the substitute
      // face wraps the text onto another line, but never into "Close" and
      // never cutting the text off.
      const QRect g = form->Label1->geometry();
      EXPECT_EQ(g.topLeft(), p.geometry.topLeft());
      EXPECT_EQ(g.width(), p.geometry.width());
      EXPECT_GE(g.height(), p.geometry.height());
      // heightForWidth is the height the wrapped text needs at this width, so a smaller label
      // would cut it off.
      EXPECT_GE(g.height(), form->Label1->heightForWidth(g.width()));
      // The label starts at 144 and "Close" at 198, which leaves room for 54 pixels:
      // QRect::bottom() is then 144 + 54 - 1 = 197, still under 198.
      EXPECT_LT(g.bottom(), form->btnClose->geometry().top());
    } else {
      EXPECT_EQ(p.widget->geometry(), p.geometry);
    }
    EXPECT_EQ(p.widget->isEnabled(), p.enabled);
    if (auto* button = qobject_cast<QPushButton*>(p.widget)) {
      EXPECT_EQ(Str(button->text()), Str(p.caption));
      // In a dialog, Enter clicks a default or auto-default button. Here Enter has to act on the
      // edit box alone, so both properties must be off.
      EXPECT_FALSE(button->autoDefault());
      EXPECT_FALSE(button->isDefault());
    }
    if (auto* label = qobject_cast<QLabel*>(p.widget)) {
      EXPECT_EQ(Str(label->text()), Str(p.caption));
      EXPECT_TRUE(label->wordWrap());
      EXPECT_TRUE(label->alignment() & Qt::AlignRight);
    }
  }
  EXPECT_EQ(form->size(), QSize(270, 231));
  // Equal minimum and maximum sizes are what makes the window fixed in size.
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  EXPECT_EQ(Str(form->windowTitle()), "Exclusion List");
  EXPECT_EQ(form->font().pixelSize(), 11);
  EXPECT_EQ(Str(form->font().family()), "Tahoma");
  EXPECT_EQ(form->ExList->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(form->ExList->count(), 0);
  EXPECT_TRUE(form->edAdd->text().isEmpty());
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->isModal());
}

TEST_F(Form2Test, TabVisitsTheControlsInOrderFromTheListOn) {
  Show();
  ASSERT_TRUE(WaitUntil([this] { return form->ExList->hasFocus(); }));
  // The starting point is the list, and the last entry checks that the order wraps round to it.
  // The delete buttons are missing here because disabled widgets are passed over.
  const QWidget* expected[] = {form->btnAdd, form->edAdd, form->btnClose, form->ExList};
  for (const QWidget* next : expected) {
    ASSERT_TRUE(mark.Keys({QStringLiteral("Tab")}));
    EXPECT_EQ(QApplication::focusWidget(), next) << Str(QApplication::focusWidget()->objectName());
  }
  // The delete buttons follow Close once they can take the focus.
  SetButtons(true);
  form->btnClose->setFocus();
  ASSERT_TRUE(mark.Keys({QStringLiteral("Tab")}));
  EXPECT_EQ(QApplication::focusWidget(), form->btnDelete);
  ASSERT_TRUE(mark.Keys({QStringLiteral("Tab")}));
  EXPECT_EQ(QApplication::focusWidget(), form->btnDeleteAll);
}

TEST_F(Form2Test, MenuShowsCtrlDelNextToDeleteItem) {
  const QList<QAction*> actions = form->PopupMenu1->actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0], form->miDelete);
  EXPECT_EQ(actions[1], form->miDeleteAll);
  // QMenu draws what follows a tab in the shortcut column.
  EXPECT_EQ(Str(form->miDelete->text()), "Delete Item\tCtrl+Del");
  // A real shortcut on the action could also fire while the edit box has the focus. The key is
  // only shown in the text, and the list handles it itself.
  EXPECT_TRUE(form->miDelete->shortcut().isEmpty());
  EXPECT_EQ(Str(form->miDeleteAll->text()), "Delete All");
}

// The frame as the window asks for it (Motif hints, read by every window
// manager) and as openbox grants it: a dialog belonging to the owner, with a
// title and a close button, that cannot be resized, maximised or minimised.
TEST_F(Form2Test, IsAFixedSizeDialogOwnedByTheMainWindow) {
  Show();
  const QString id = Hex(form->winId());
  EXPECT_EQ(WindowIds(RunTool("xprop", {"-id", id, "WM_TRANSIENT_FOR"})),
            QStringList{Hex(owner->winId())});
  EXPECT_TRUE(
      RunTool("xprop", {"-id", id, "_NET_WM_WINDOW_TYPE"}).contains("_NET_WM_WINDOW_TYPE_DIALOG"));

  // _MOTIF_WM_HINTS = flags, functions, decorations, input mode, status
  const QStringList motif =
      WindowIds(RunTool("xprop", {"-id", id, "_MOTIF_WM_HINTS"}).replace('=', '#'));
  // The property is a plain number list, so its "=" was turned into the "#" that precedes window
  // ids in xprop output, letting the same helper split it. Entries 1 and 2 are read next, hence
  // the fatal check of the count.
  ASSERT_EQ(motif.size(), 5) << Str(motif.join(' '));
  const uint functions = motif[1].toUInt(nullptr, 16);
  const uint decorations = motif[2].toUInt(nullptr, 16);
  enum : uint { kFuncMinimize = 0x08, kFuncMaximize = 0x10, kFuncClose = 0x20 };
  enum : uint {
    kDecorTitle = 0x08,
    kDecorMenu = 0x10,
    kDecorMinimize = 0x20,
    kDecorMaximize = 0x40
  };
  // Only the masked bits matter, others such as moving may be set or not. Of the functions mask
  // 0x38 just close, 0x20, may remain; of the decorations mask 0x78 just title and menu, 0x18.
  EXPECT_EQ(functions & (kFuncMinimize | kFuncMaximize | kFuncClose), kFuncClose)
      << motif[1].toStdString();
  EXPECT_EQ(decorations & (kDecorTitle | kDecorMenu | kDecorMinimize | kDecorMaximize),
            kDecorTitle | kDecorMenu)
      << motif[2].toStdString();

  QString actions;
  // The window manager fills this property in some time after mapping. The last answer is kept
  // outside the lambda, both for the message and for the two checks that follow, which would pass
  // trivially on an empty answer.
  ASSERT_TRUE(WaitUntil([&] {
    actions = RunTool("xprop", {"-id", id, "_NET_WM_ALLOWED_ACTIONS"});
    return actions.contains("_NET_WM_ACTION_CLOSE");
  })) << Str(actions);
  EXPECT_FALSE(actions.contains("_NET_WM_ACTION_RESIZE")) << Str(actions);
  EXPECT_FALSE(actions.contains("_NET_WM_ACTION_MAXIMIZE")) << Str(actions);
}

// ---------------------------------------------------------------------------
// The edit box and the add operation

struct TypingCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique within its suite. The same goes for the other case tables.
  const char* name;
  QString typed;
  QString left;
};
// GoogleTest finds this overload by the argument's type and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.name; }

class Form2Typing : public Form2Test, public ::testing::WithParamInterface<TypingCase> {};

// The characters are refused one by one as they are typed while the rest goes in: "Wi-Fi 2.0!"
// loses "2", ".", "0" and "!" and leaves "Wi-Fi " with its trailing space. Typing alone must not
// add anything to the list.
TEST_P(Form2Typing, RefusesDigitsFullStopsExclamationAndQuestionMarks) {
  Show();
  form->edAdd->setFocus();
  ASSERT_TRUE(mark.Type(GetParam().typed));
  EXPECT_EQ(Str(form->edAdd->text()), Str(GetParam().left));
  EXPECT_EQ(form->ExList->count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Form2Typing,
    ::testing::Values(TypingCase{"WiFi", QStringLiteral("Wi-Fi 2.0!"), QStringLiteral("Wi-Fi ")},
                      TypingCase{"AllRefused", QStringLiteral("0123456789.!?"), QString()},
                      TypingCase{"Question", QStringLiteral("Why? Because."),
                                 QStringLiteral("Why Because")},
                      TypingCase{"OtherPunctuation", QStringLiteral("a,b;c:d-e_f (g) 'h'"),
                                 QStringLiteral("a,b;c:d-e_f (g) 'h'")},
                      TypingCase{"Spaces", QStringLiteral("  "), QStringLiteral("  ")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Form2Test, PastedTextIsNotFilteredAndCanBeAdded) {
  Show();
  QGuiApplication::clipboard()->setText(QStringLiteral("Route 66!"));
  form->edAdd->setFocus();
  ASSERT_TRUE(mark.Keys({QStringLiteral("ctrl+v")}));
  // Digits and the exclamation mark survive, because the filter works on typed keys and not on the
  // content of the box.
  EXPECT_EQ(Str(form->edAdd->text()), "Route 66!");
  MoveAndClick(CentreOf(form->btnAdd), 1);
  ASSERT_TRUE(WaitUntil([this] { return form->ExList->count() == 1; }));
  EXPECT_EQ(ListTexts(), QStringList{"Route 66!"});
  EXPECT_TRUE(form->edAdd->text().isEmpty());
}

TEST_F(Form2Test, EnterAddsTheTextEmptiesTheBoxAndKeepsTheFocus) {
  Show();
  form->edAdd->setFocus();
  ASSERT_TRUE(mark.Type(QStringLiteral("New York")));
  ASSERT_TRUE(mark.Keys({QStringLiteral("Return")}));
  EXPECT_EQ(ListTexts(), QStringList{"New York"});
  EXPECT_TRUE(form->edAdd->text().isEmpty());
  EXPECT_TRUE(form->edAdd->hasFocus());
  EXPECT_TRUE(form->isVisible());
  // Enter in the empty box, and in the list, does nothing at all.
  ASSERT_TRUE(mark.Keys({QStringLiteral("Return"), QStringLiteral("KP_Enter")}));
  form->ExList->setFocus();
  ASSERT_TRUE(mark.Keys({QStringLiteral("Return")}));
  EXPECT_EQ(ListTexts(), QStringList{"New York"});
  EXPECT_TRUE(form->isVisible());
}

struct AddCase {
  const char* name;
  const char* locale;
  QStringList before;
  QString typed;
  QStringList after;
  QString left;  // what the edit box holds afterwards
};
void PrintTo(const AddCase& c, std::ostream* os) { *os << c.name; }

class Form2Adding : public Form2Test, public ::testing::WithParamInterface<AddCase> {};

// The edit box tells the two outcomes apart: a text that was added is cleared from it, while a
// refused duplicate stays. "Apple" against "apple" leaves the list alone and "Apple" in the box;
// "apple " with a space counts as a new item.
TEST_P(Form2Adding, IgnoresEmptyTextAndDuplicatesInAnyCase) {
  const AddCase& c = GetParam();
  // Which letters count as the same depends on the default locale, so it is set before anything is
  // added or compared.
  QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
  Fill(c.before);
  Show();
  form->edAdd->setText(c.typed);
  MoveAndClick(CentreOf(form->btnAdd), 1);
  // A refused text changes nothing in the list or the box that could be waited for. The focus does
  // change in every case, as the button takes it when the mouse presses it.
  ASSERT_TRUE(WaitUntil([this] { return form->btnAdd->hasFocus(); }));
  EXPECT_EQ(ListTexts(), c.after);
  EXPECT_EQ(Str(form->edAdd->text()), Str(c.left));
}

const QStringList kApple{QStringLiteral("apple")};

INSTANTIATE_TEST_SUITE_P(
    Texts, Form2Adding,
    ::testing::Values(
        AddCase{"Empty", "en_US", kApple, QString(), kApple, QString()},
        AddCase{"SameText", "en_US", kApple, "apple", kApple, "apple"},
        AddCase{"Capitalised", "en_US", kApple, "Apple", kApple, "Apple"},
        AddCase{"Shouted", "en_US", kApple, "APPLE", kApple, "APPLE"},
        AddCase{"TrailingSpace", "en_US", kApple, "apple ", {"apple", "apple "}, QString()},
        AddCase{"KeptAsTyped", "en_US", kApple, " New  YORK ", {"apple", " New  YORK "}, QString()},
        AddCase{"SpacesOnly", "en_US", {}, "  ", {"  "}, QString()},
        AddCase{"AppendedLast", "en_US", {"b", "a"}, "C", {"b", "a", "C"}, QString()},
        AddCase{"MixedCaseItem", "en_US", {"ApPlE"}, "aPPle", {"ApPlE"}, "aPPle"},
        AddCase{"LaterItemMatches", "en_US", {"pear", "plum"}, "PLUM", {"pear", "plum"}, "PLUM"},
        AddCase{"Cyrillic",
                "ru_RU",
                {QStringLiteral("москва")},
                QStringLiteral("МОСКВА"),
                {QStringLiteral("москва")},
                QStringLiteral("МОСКВА")},
        AddCase{"SharpS",
                "de_DE",
                {QStringLiteral("straße")},
                "STRASSE",
                {QStringLiteral("straße")},
                "STRASSE"},
        AddCase{"GreekFinalSigma",
                "el_GR",
                {QStringLiteral("ΟΔΟΣ")},
                QStringLiteral("οδος"),
                {QStringLiteral("ΟΔΟΣ")},
                QStringLiteral("οδος")},
        AddCase{"EnglishI", "en_US", {"istanbul"}, "ISTANBUL", {"istanbul"}, "ISTANBUL"},
        AddCase{"TurkishDottedI",
                "tr_TR",
                {"istanbul"},
                QStringLiteral("İSTANBUL"),
                {"istanbul"},
                QStringLiteral("İSTANBUL")},
        AddCase{"TurkishIIsNotI",
                "tr_TR",
                {"istanbul"},
                "ISTANBUL",
                {"istanbul", "ISTANBUL"},
                QString()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Form2Test, AddingLeavesSelectionAndDeleteButtonsAsTheyWere) {
  Fill({"one", "two"});
  Show();
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    form->ExList->setCurrentRow(1);
    SetButtons(enabled);
    form->edAdd->setFocus();
    // The two rounds need different texts, since a repeated one would be refused as a duplicate
    // and stay in the box.
    ASSERT_TRUE(mark.Type(enabled ? QStringLiteral("three") : QStringLiteral("four")));
    ASSERT_TRUE(mark.Keys({QStringLiteral("Return")}));
    EXPECT_TRUE(form->edAdd->text().isEmpty());
    // New items go to the end, so the selected row keeps its index 1 and still means "two".
    EXPECT_EQ(form->ItemIndex(), 1);
    EXPECT_TRUE(ButtonsEnabled(enabled));
  }
  EXPECT_EQ(ListTexts(), (QStringList{"one", "two", "three", "four"}));
}

// ---------------------------------------------------------------------------
// The list: mouse, keys, delete operations

enum class Where { Item1, BelowLast, DraggedOut };

// In each row the state before differs from the state after in the selection or in the buttons.
// The wait in the test can therefore not succeed before the mouse event has been handled.
struct MouseCase {
  const char* name;
  int button;  // X button: 1 left, 2 middle, 3 right
  Where where;
  int selectedBefore;
  bool enabledBefore;
  int selectedAfter;
  bool enabledAfter;
  bool menu;
};
void PrintTo(const MouseCase& c, std::ostream* os) { *os << c.name; }

class Form2Mouse : public Form2Test, public ::testing::WithParamInterface<MouseCase> {};

TEST_P(Form2Mouse, ReleaseSetsTheDeleteButtonsFromTheSelection) {
  const MouseCase& c = GetParam();
  Fill({"alpha", "beta", "gamma"});
  Show();
  form->ExList->setCurrentRow(c.selectedBefore);
  SetButtons(c.enabledBefore);
  QPoint at;
  switch (c.where) {
    case Where::Item1:
      at = ItemCentre(1);
      MoveAndClick(at, c.button);
      break;
    case Where::BelowLast:
      at = BelowLastItem();
      MoveAndClick(at, c.button);
      break;
    case Where::DraggedOut: {
      // Pressed on an item, released over the edit box.
      const QPoint press = ItemCentre(1);
      // This is the release point, and it decides the result: although the press was on item 1,
      // the release outside the list leaves nothing selected and the buttons disabled.
      at = CentreOf(form->edAdd);
      const QString b = QString::number(c.button);
      // Press and release are separate xdotool runs with the button held in between. The list
      // keeps receiving the mouse until the release, even with the pointer over another control.
      Xdo({"mousemove", QString::number(press.x()), QString::number(press.y()), "mousedown", b});
      Xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "mouseup", b});
      break;
    }
  }
  ASSERT_TRUE(WaitUntil([&] {
    return ButtonsEnabled(c.enabledAfter) && form->ItemIndex() == c.selectedAfter;
  })) << "selected "
      << form->ItemIndex();
  if (c.menu) {
    ASSERT_TRUE(WaitUntil([this] { return form->PopupMenu1->isVisible(); }));
    // The menu's top left corner is exactly where the button was released.
    EXPECT_EQ(Str(form->PopupMenu1->pos()), Str(at));
    // Escape must close just the menu. The dialog and its items have to be as they were.
    ASSERT_TRUE(mark.Keys({QStringLiteral("Escape")}));
    EXPECT_FALSE(form->PopupMenu1->isVisible());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(ListTexts(), (QStringList{"alpha", "beta", "gamma"}));
  } else {
    EXPECT_FALSE(form->PopupMenu1->isVisible());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, Form2Mouse,
    ::testing::Values(
        MouseCase{"RightOnItem", 3, Where::Item1, -1, false, 1, true, true},
        MouseCase{"RightOnItemMovesSelection", 3, Where::Item1, 2, true, 1, true, true},
        MouseCase{"RightBelowLastItem", 3, Where::BelowLast, 0, true, -1, false, false},
        MouseCase{"RightReleasedOutside", 3, Where::DraggedOut, 0, true, -1, false, false},
        MouseCase{"LeftOnItem", 1, Where::Item1, -1, false, 1, true, false},
        MouseCase{"MiddleOnSelectedItem", 2, Where::Item1, 1, false, 1, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Form2Test, ArrowKeysMoveTheSelectionButLeaveTheButtons) {
  Fill({"alpha", "beta", "gamma"});
  Show();
  form->ExList->setFocus();
  ASSERT_TRUE(mark.Keys({QStringLiteral("Down"), QStringLiteral("Down")}));
  // Where the first Down lands depends on the list's current item, so only the presence of a
  // selection is checked. The buttons stay disabled because it is the mouse release that sets
  // them.
  EXPECT_GE(form->ItemIndex(), 0);
  EXPECT_TRUE(ButtonsEnabled(false));
  MoveAndClick(ItemCentre(0), 1);
  ASSERT_TRUE(WaitUntil([this] { return ButtonsEnabled(true); }));
  ASSERT_TRUE(mark.Keys({QStringLiteral("Down")}));
  EXPECT_EQ(form->ItemIndex(), 1);
  EXPECT_TRUE(ButtonsEnabled(true));
}

struct DeleteKeyCase {
  const char* name;
  QStringList items;
  int selected;
  QString keys;  // xdotool key name
  QStringList after;
  bool enabledAfter;  // the buttons start enabled
};
void PrintTo(const DeleteKeyCase& c, std::ostream* os) { *os << c.name; }

class Form2DeleteKey : public Form2Test, public ::testing::WithParamInterface<DeleteKeyCase> {};

// The buttons are enabled first, so finding them disabled shows that the key did it. With items
// but no selection nothing is removed, yet the buttons still go off; in an empty list the key
// leaves them enabled.
TEST_P(Form2DeleteKey, DeleteKeyRemovesTheSelectedItemWhateverTheModifiers) {
  const DeleteKeyCase& c = GetParam();
  Fill(c.items);
  Show();
  form->ExList->setFocus();
  form->ExList->setCurrentRow(c.selected);
  SetButtons(true);
  ASSERT_TRUE(mark.Keys({c.keys}));
  EXPECT_EQ(ListTexts(), c.after);
  EXPECT_TRUE(ButtonsEnabled(c.enabledAfter));
  // No neighbour takes over the selection after a deletion, so pressing the key again does not
  // remove a second item.
  EXPECT_EQ(form->ItemIndex(), -1);
  EXPECT_TRUE(form->isVisible());
}

const QStringList kABC{"a", "b", "c"};
const QStringList kAC{"a", "c"};

INSTANTIATE_TEST_SUITE_P(
    Keys, Form2DeleteKey,
    ::testing::Values(DeleteKeyCase{"Plain", kABC, 1, "Delete", kAC, false},
                      DeleteKeyCase{"Ctrl", kABC, 1, "ctrl+Delete", kAC, false},
                      DeleteKeyCase{"Shift", kABC, 1, "shift+Delete", kAC, false},
                      DeleteKeyCase{"Alt", kABC, 1, "alt+Delete", kAC, false},
                      DeleteKeyCase{"LastItem", {"only"}, 0, "Delete", {}, false},
                      DeleteKeyCase{"NoSelection", kABC, -1, "Delete", kABC, false},
                      DeleteKeyCase{"EmptyList", {}, -1, "Delete", {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart to the key tests above: with item 1 selected but the focus in the edit box, the
// key belongs to the box and the list stays whole.
TEST_F(Form2Test, CtrlDelOutsideTheListDeletesNothing) {
  Fill(kABC);
  Show();
  form->ExList->setCurrentRow(1);
  form->edAdd->setFocus();
  ASSERT_TRUE(mark.Keys({QStringLiteral("ctrl+Delete")}));
  EXPECT_EQ(ListTexts(), kABC);
  EXPECT_EQ(form->ItemIndex(), 1);
}

enum class Via { MenuDeleteItem, MenuDeleteAll, ButtonDelete, ButtonDeleteAll };

struct DeleteCase {
  const char* name;
  Via via;
  QStringList after;
};
void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

class Form2Delete : public Form2Test, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(Form2Delete, DeletesWithoutAskingAndDisablesBothButtons) {
  const DeleteCase& c = GetParam();
  Fill(kABC);
  Show();
  const bool menu = c.via == Via::MenuDeleteItem || c.via == Via::MenuDeleteAll;
  // The right button selects the item, enables the buttons and opens the menu in one go; the left
  // one does the first two. Both ways thus start from item 1 selected.
  MoveAndClick(ItemCentre(1), menu ? 3 : 1);
  // A disabled button would swallow the click that follows, so the enabled state has to be there
  // first.
  ASSERT_TRUE(WaitUntil([this] { return ButtonsEnabled(true) && form->ItemIndex() == 1; }));
  if (menu) {
    ASSERT_TRUE(WaitUntil([this] { return form->PopupMenu1->isVisible(); }));
    QAction* action = c.via == Via::MenuDeleteItem ? form->miDelete : form->miDeleteAll;
    // actionGeometry is relative to the menu and is read only once the menu is visible and laid
    // out.
    const QRect rect = form->PopupMenu1->actionGeometry(action);
    MoveAndClick(form->PopupMenu1->mapToGlobal(rect.center()), 1);
  } else {
    MoveAndClick(CentreOf(c.via == Via::ButtonDelete ? form->btnDelete : form->btnDeleteAll), 1);
  }
  ASSERT_TRUE(WaitUntil([this] { return ButtonsEnabled(false); }));
  EXPECT_EQ(ListTexts(), c.after);
  EXPECT_EQ(form->ItemIndex(), -1);
  EXPECT_FALSE(form->PopupMenu1->isVisible());
  // No message box asks for confirmation, and after the menu has closed the dialog is the active
  // window again.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(QApplication::activeWindow(), form);
}

INSTANTIATE_TEST_SUITE_P(Controls, Form2Delete,
                         ::testing::Values(DeleteCase{"MenuDeleteItem", Via::MenuDeleteItem, kAC},
                                           DeleteCase{"MenuDeleteAll", Via::MenuDeleteAll, {}},
                                           DeleteCase{"ButtonDelete", Via::ButtonDelete, kAC},
                                           DeleteCase{"ButtonDeleteAll", Via::ButtonDeleteAll, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Items seen by the exclusion pass and the settings store

TEST_F(Form2Test, AppendItemTakesAnyTextAndItemsKeepsItExactly) {
  // These are texts the edit box would refuse or that are easily damaged: a second "apple" in
  // another case, an empty item, a no-break space, a character outside the basic plane and an
  // embedded NUL. The last one needs its length of 5 given, because a string built from the bare
  // literal would end after "nul".
  const std::vector<std::u16string> items{u"apple",
                                          u"APPLE",
                                          u"",
                                          u"Wi-Fi 2.0!",
                                          u"a\u00a0b",
                                          u"\U0001F600 smile",
                                          std::u16string(u"nul\0x", 5)};
  for (const std::u16string& item : items) form->AppendItem(item);
  EXPECT_EQ(form->Items(), items);
  // Deleting goes by row and not by text: "APPLE" goes, "apple" stays, and the empty item moves up
  // from index 2 to 1.
  form->ExList->setCurrentRow(1);
  form->miDeleteClick(form->btnDelete);
  EXPECT_EQ(form->Items().size(), items.size() - 1);
  EXPECT_EQ(form->Items()[1], u"");
}

// ---------------------------------------------------------------------------
// Showing, closing and placement

TEST_F(Form2Test, EscClosesNothing) {
  Fill(kABC);
  Show();
  // A dialog normally closes on Escape, whichever control has the focus, so several are tried. The
  // list type is spelled out because the pointers have different types.
  for (QWidget* focus : std::initializer_list<QWidget*>{form->ExList, form->edAdd, form->btnAdd}) {
    SCOPED_TRACE(Str(focus->metaObject()->className()));
    focus->setFocus();
    ASSERT_TRUE(mark.Keys({QStringLiteral("Escape")}));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(focus->hasFocus());
  }
}

TEST_F(Form2Test, FirstActivationFocusesTheListLaterOnesTheLastFocusedControl) {
  Show();
  EXPECT_TRUE(WaitUntil([this] { return form->ExList->hasFocus(); }));
  MoveAndClick(CentreOf(form->edAdd), 1);
  ASSERT_TRUE(WaitUntil([this] { return form->edAdd->hasFocus(); }));
  form->btnCloseClick(form->btnClose);
  // Without this wait the next Show could find the focus state left from the first showing and go
  // on before the dialog is really active again.
  ASSERT_TRUE(WaitUntil([this] { return QApplication::activeWindow() != form; }));
  Show();
  EXPECT_TRUE(WaitUntil([this] { return form->edAdd->hasFocus(); }))
      << Str(QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                         : "none");
}

enum class CloseBy { CloseButton, WindowManager };

class Form2Closing : public Form2Test, public ::testing::WithParamInterface<CloseBy> {};

// Hiding keeps the same dialog object alive, so the items, the half-typed text, the selection and
// the button states must all be there at the next showing. Each is set to something other than its
// initial value first.
TEST_P(Form2Closing, ClosingOnlyHidesAndKeepsEverything) {
  Fill(kABC);
  Show();
  MoveAndClick(ItemCentre(2), 1);
  ASSERT_TRUE(WaitUntil([this] { return ButtonsEnabled(true); }));
  form->edAdd->setText(QStringLiteral("half typed"));
  if (GetParam() == CloseBy::CloseButton) {
    MoveAndClick(CentreOf(form->btnClose), 1);
  } else {
    Xdo({"key", "alt+F4"});  // openbox: close the active window
  }
  ASSERT_TRUE(WaitUntil([this] { return !form->isVisible(); }));
  EXPECT_TRUE(owner->isVisible());
  Show();
  EXPECT_EQ(ListTexts(), kABC);
  EXPECT_EQ(Str(form->edAdd->text()), "half typed");
  EXPECT_TRUE(ButtonsEnabled(true));
  EXPECT_EQ(form->ItemIndex(), 2);
}

INSTANTIATE_TEST_SUITE_P(Ways, Form2Closing,
                         ::testing::Values(CloseBy::CloseButton, CloseBy::WindowManager),
                         [](const auto& info) {
                           return std::string(info.param == CloseBy::CloseButton ? "CloseButton"
                                                                                 : "AltF4");
                         });

TEST_F(Form2Test, StaysInFrontOfTheOwnerWhichStaysUsable) {
  Show();
  // The point lies near the owner's corner, clear of the dialog in front. Centred over a width of
  // 425, a 270 wide dialog starts about 77 pixels in, while the click is 15 pixels in.
  MoveAndClick(owner->edit->mapToGlobal(QPoint(5, 5)), 1);
  ASSERT_TRUE(WaitUntil([this] { return owner->edit->hasFocus(); }));
  ASSERT_TRUE(mark.Type(QStringLiteral("typed"), /*afterMarker=*/false));
  EXPECT_EQ(Str(owner->edit->text()), "typed");
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  const QStringList stacking = WindowIds(RunTool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}));
  const qsizetype ownerAt = stacking.indexOf(Hex(owner->winId()));
  const qsizetype formAt = stacking.indexOf(Hex(form->winId()));
  // indexOf gives -1 for a window that is not listed, and the order check below would then pass
  // for a missing owner.
  ASSERT_GE(ownerAt, 0) << Str(stacking.join(' '));
  ASSERT_GE(formAt, 0) << Str(stacking.join(' '));
  EXPECT_LT(ownerAt, formAt) << "bottom to top: " << Str(stacking.join(' '));
}

TEST_F(Form2Test, ShowingItWhileVisibleOnlyBringsItToTheFront) {
  Fill(kABC);
  Show();
  form->edAdd->setText(QStringLiteral("x"));
  const QRect frame = form->frameGeometry();
  // The activation is taken away from the dialog first, so that showing it again has something to
  // do.
  owner->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(owner.get()));
  Show();
  EXPECT_EQ(form->frameGeometry(), frame);
  EXPECT_EQ(ListTexts(), kABC);
  EXPECT_EQ(Str(form->edAdd->text()), "x");
}

struct CentringCase {
  const char* name;
  QRect owner;  // requested frame position and client size
};
void PrintTo(const CentringCase& c, std::ostream* os) { *os << c.name; }

class Form2Centring : public Form2Test, public ::testing::WithParamInterface<CentringCase> {};

// Half the size difference is added to the owner's frame position, then left and top are kept from
// going past the desktop's edge. For the 140 wide owner at 0 that is (140 - 270) / 2 = -65 before
// borders, so the dialog goes to 0.
TEST_P(Form2Centring, FirstShowingCentresOverTheOwnerWithinTheDesktop) {
  // Replaces the owner from SetUp while no dialog has been shown yet, because only the first
  // showing centres.
  OpenOwner(GetParam().owner);
  Show();
  const QRect main = owner->frameGeometry();
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  QRect dialog;
  // Reads the dialog's frame anew at each call, since its size enters the sum and may still change
  // while the window manager is at work.
  auto expected = [&] {
    dialog = form->frameGeometry();
    return QPoint(std::max(desktop.left(), main.left() + (main.width() - dialog.width()) / 2),
                  std::max(desktop.top(), main.top() + (main.height() - dialog.height()) / 2));
  };
  // The result is left unused on purpose: after a timeout the comparison below fails and prints
  // both positions.
  WaitUntil([&] { return form->frameGeometry().topLeft() == expected(); });
  EXPECT_EQ(Str(dialog.topLeft()), Str(expected())) << "owner frame " << main.x() << "," << main.y()
                                                    << " " << main.width() << "x" << main.height();
}

INSTANTIATE_TEST_SUITE_P(Owners, Form2Centring,
                         ::testing::Values(CentringCase{"Centred", QRect(300, 200, 425, 420)},
                                           CentringCase{"OddSizes", QRect(411, 93, 600, 481)},
                                           CentringCase{"ClampedToTopLeft", QRect(0, 0, 140, 90)}),
                         [](const auto& info) { return std::string(info.param.name); });

class Form2LaterShowing : public Form2Test, public ::testing::WithParamInterface<bool> {};

TEST_P(Form2LaterShowing, LaterShowingsKeepThePlaceTheUserLeftItAt) {
  const bool movedByUser = GetParam();
  Show();
  QRect frame = form->frameGeometry();
  if (movedByUser) {
    // Drag the title bar as the user would.
    const QPoint grip(frame.left() + 40, (frame.top() + form->geometry().top()) / 2);
    // Halfway between the top of the frame and the top of the client area is the middle of the
    // title bar: with 100 and 120, the grip is at 110.
    const QPoint drop = grip + QPoint(170, 110);
    Xdo({"mousemove", QString::number(grip.x()), QString::number(grip.y()), "mousedown", "1"});
    // The pointer moves in five steps of 34 by 22 pixels, which the window manager sees as a real
    // drag and not as one jump.
    for (int step = 1; step <= 5; ++step) {
      const QPoint p = grip + (drop - grip) * step / 5;
      Xdo({"mousemove", QString::number(p.x()), QString::number(p.y())});
    }
    Xdo({"mouseup", "1"});
    ASSERT_TRUE(WaitUntil([&] {
      return form->frameGeometry().topLeft() == frame.topLeft() + QPoint(170, 110);
    })) << Str(form->frameGeometry().topLeft())
        << " from " << Str(frame.topLeft());
    // From here on the place the user chose is the one that has to come back.
    frame = form->frameGeometry();
  }
  form->btnCloseClick(form->btnClose);
  ASSERT_TRUE(WaitUntil([this] { return !form->isVisible(); }));
  // The owner moves away so that a dialog centred again would land somewhere else and be noticed.
  // From 300 the left edge goes to 50, under the limit of 100 in the wait.
  owner->move(owner->pos() + QPoint(-250, 120));
  ASSERT_TRUE(WaitUntil([this] { return owner->frameGeometry().left() < 100; }));
  // Two more showings, because a placement that shifts by the frame's borders each time, or is
  // restored only once, shows up on repetition.
  for (int showing = 2; showing <= 3; ++showing) {
    SCOPED_TRACE(showing);
    Show();
    WaitUntil([&] { return form->frameGeometry() == frame; });
    EXPECT_EQ(Str(form->frameGeometry().topLeft()), Str(frame.topLeft()));
    EXPECT_EQ(form->frameGeometry().size(), frame.size());
    form->btnCloseClick(form->btnClose);
    ASSERT_TRUE(WaitUntil([this] { return !form->isVisible(); }));
  }
}

INSTANTIATE_TEST_SUITE_P(Moves, Form2LaterShowing, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "MovedByUser" : "NotMoved");
});

}  // namespace

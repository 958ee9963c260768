// The conversion in place, one round per key: take the selection of the
// focused program, convert it, paste the result and give the clipboard back.
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>
#include <exception>
#include <optional>

#include "platform/x11/X11FocusedWindow.h"
#include "platform/x11/X11GlobalShortcuts.h"
#include "platform/x11/X11Link.h"
#include "platform/x11/X11Selections.h"

namespace vellumor {

namespace {

using Ms = std::chrono::milliseconds;

constexpr Ms kCopyWait{300};
constexpr Ms kFetchWait{1000};
constexpr Ms kSnapshotWait{1000};
constexpr Ms kPasteWait{1000};

struct Flag {
  bool& on;
  explicit Flag(bool& flag) : on(flag) { on = true; }
  ~Flag() { on = false; }
};

// Our own clipboard is read in the process: its owner is this very thread,
// which cannot answer itself while it waits. It is given back by us as well,
// since Qt's time stamp is older than ours and the server would refuse it.
std::optional<SelectionContent> OwnClipboardContent(X11Link& link) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard->ownsClipboard()) return std::nullopt;
  SelectionContent content;
  content.owned = true;
  const QMimeData* data = clipboard->mimeData();
  if (data == nullptr) return content;
  const auto add = [&](const char* target, const char* type, const QByteArray& bytes) {
    content.items.push_back({link.Atom(target), link.Atom(type), 8, bytes.toStdString(), true});
  };
  for (const QString& format : data->formats()) {
    const QByteArray bytes = data->data(format);
    if (format == QLatin1String("text/plain")) {
      add("UTF8_STRING", "UTF8_STRING", bytes);
      add("text/plain;charset=utf-8", "text/plain;charset=utf-8", bytes);
      add("STRING", "STRING", QString::fromUtf8(bytes).toLatin1());
      add("TEXT", "UTF8_STRING", bytes);
    } else if (!format.startsWith(QLatin1String("application/x-qt-"))) {
      const QByteArray name = format.toLatin1();
      add(name.constData(), name.constData(), bytes);
    }
  }
  return content;
}

}  // namespace

RoundEnd X11GlobalShortcuts::Round(int mode) {
  const Flag round(inRound_);
  RoundEnd end = RoundEnd::NoTarget;
  const FocusedWindow focused = ReadFocusedWindow(*link_);
  if (focused.window == XCB_NONE || focused.pid == getpid() || !convert_) {
    emit roundEnded(mode, end);
    return end;
  }
  const xcb_atom_t clipboard = link_->Atom("CLIPBOARD");
  const bool fromPrimary = OwnedByFocused(*link_, focused, selections_->Owner(XCB_ATOM_PRIMARY));
  if (focused.terminal) {
    end = IntoTerminal(mode, fromPrimary);
    emit roundEnded(mode, end);
    return end;
  }
  std::optional<SelectionContent> own = OwnClipboardContent(*link_);
  SelectionContent before = own ? std::move(*own) : selections_->Snapshot(clipboard, kSnapshotWait);
  const int copiesBefore = foreignCopies_;
  const std::optional<std::u16string> text = TakeSelection(fromPrimary);
  end = RoundEnd::NothingToTake;
  // An error of the conversion is the caller's, once the clipboard is back.
  std::exception_ptr error;
  std::optional<std::u16string> result;
  try {
    if (text) result = convert_(mode, *text);
  } catch (...) {
    error = std::current_exception();
  }
  if (result && PutResult(*result)) {
    link_->TapWithControl('v');
    link_->WaitUntil([this] { return selections_->DataServed() > 0 && !selections_->Sending(); },
                     kPasteWait);
    end = RoundEnd::Pasted;
  }
  // Given back whenever the clipboard was changed: by the target's copy too.
  if (end == RoundEnd::Pasted || foreignCopies_ != copiesBefore)
    selections_->Serve(clipboard, std::move(before));
  if (error) std::rethrow_exception(error);
  if (end == RoundEnd::NothingToTake)
    emit notice(
        QStringLiteral("Nothing was converted: no text was selected, or the field "
                       "does not give its text away."));
  emit roundEnded(mode, end);
  return end;
}

// A terminal takes nothing typed: Ctrl+C there may end its program. What it
// has selected is in PRIMARY.
RoundEnd X11GlobalShortcuts::IntoTerminal(int mode, bool fromPrimary) {
  std::optional<std::u16string> text;
  if (fromPrimary) text = TakeSelection(true);
  if (!text || !PutResult(convert_(mode, *text))) {
    emit notice(
        QStringLiteral("A terminal has the focus and nothing is selected in it: "
                       "nothing was converted."));
    return RoundEnd::NothingToTake;
  }
  emit notice(
      QStringLiteral("A terminal has the focus: the converted text is on the "
                     "clipboard, nothing was typed."));
  return RoundEnd::ToClipboard;
}

std::optional<std::u16string> X11GlobalShortcuts::TakeSelection(bool fromPrimary) {
  xcb_atom_t selection = XCB_ATOM_PRIMARY;
  if (!fromPrimary) {
    selection = link_->Atom("CLIPBOARD");
    const int copies = foreignCopies_;
    link_->TapWithControl('c');
    // No new owner in time: nothing selected, or a field that keeps its text.
    if (!link_->WaitUntil([&] { return foreignCopies_ != copies; }, kCopyWait)) return std::nullopt;
  }
  std::optional<SelectionItem> item =
      selections_->Fetch(selection, link_->Atom("UTF8_STRING"), kFetchWait);
  if (!item) item = selections_->Fetch(selection, XCB_ATOM_STRING, kFetchWait);
  if (!item) return std::nullopt;
  const QString text = item->type == XCB_ATOM_STRING
                           ? QString::fromLatin1(item->data.data(), qsizetype(item->data.size()))
                           : QString::fromUtf8(item->data.data(), qsizetype(item->data.size()));
  return text.toStdU16String();
}

// Marked as a secret, the result stays out of clipboard histories.
bool X11GlobalShortcuts::PutResult(std::u16string_view result) {
  const QByteArray utf8 =
      QString::fromRawData(reinterpret_cast<const QChar*>(result.data()), qsizetype(result.size()))
          .toUtf8();
  const xcb_atom_t utf8Type = link_->Atom("UTF8_STRING");
  SelectionContent content;
  content.owned = true;
  for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8", "TEXT"})
    content.items.push_back({link_->Atom(target), utf8Type, 8, utf8.toStdString(), true});
  const xcb_atom_t hint = link_->Atom("x-kde-passwordManagerHint");
  content.items.push_back({hint, hint, 8, "secret", false});
  return selections_->Serve(link_->Atom("CLIPBOARD"), std::move(content));
}

}  // namespace vellumor

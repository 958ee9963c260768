#include "ui/GlobalShortcutsDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/window/ErrorBox.h"
#include "ui/Controls.h"

namespace vellumor {

namespace {

// The order of the case buttons, whose captions name the modes.
constexpr std::array<const char*, kGlobalShortcutCount> kModeCaptions = {
    "Sentence case", "lower case", "UPPER CASE", "Title Case", "tOgGle cAsE"};

// One key, not a chord of several: the first the user pressed.
void KeepFirstKey(QKeySequenceEdit* edit) {
  const QKeySequence keys = edit->keySequence();
  if (keys.count() > 1) edit->setKeySequence(QKeySequence(keys[0]));
}

}  // namespace

TGlobalShortcutsDialog::TGlobalShortcutsDialog(Apply apply, QWidget* owner)
    : QDialog(owner), apply_(std::move(apply)) {
  setObjectName(QStringLiteral("GlobalShortcutsDialog"));
  setWindowTitle(QStringLiteral("Global Shortcuts"));
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(
      QStringLiteral("Convert the text selected in any program, in place, by a key."), this);
  intro->setWordWrap(true);
  layout->addWidget(intro);
  lblSession = Named<QLabel>("lblSession", GlobalShortcutsSessionNote(), this);
  lblSession->setWordWrap(true);
  lblSession->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblSession->setVisible(!lblSession->text().isEmpty());
  layout->addWidget(lblSession);
  auto* grid = new QGridLayout();
  for (int mode = 0; mode < kGlobalShortcutCount; ++mode) {
    grid->addWidget(new QLabel(QString::fromLatin1(kModeCaptions[mode]), this), mode, 0);
    QKeySequenceEdit* edit = edKey[mode] =
        Named<QKeySequenceEdit>(qPrintable(QStringLiteral("edKey%1").arg(mode)), this);
    edit->setAccessibleName(QString::fromLatin1(kModeCaptions[mode]));
    connect(edit, &QKeySequenceEdit::editingFinished, this, [edit] { KeepFirstKey(edit); });
    grid->addWidget(edit, mode, 1);
    btnOff[mode] = Named<QPushButton>(qPrintable(QStringLiteral("btnOff%1").arg(mode)),
                                      QStringLiteral("Off"), this);
    // Five buttons of one caption: a screen reader names the mode too.
    btnOff[mode]->setAccessibleName(QStringLiteral("Off: %1").arg(kModeCaptions[mode]));
    connect(btnOff[mode], &QPushButton::clicked, edit, &QKeySequenceEdit::clear);
    grid->addWidget(btnOff[mode], mode, 2);
    lblState[mode] = Named<QLabel>(qPrintable(QStringLiteral("lblState%1").arg(mode)), this);
    grid->addWidget(lblState[mode], mode, 3);
  }
  layout->addLayout(grid);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  btnOK = Named<QPushButton>("btnOK", QStringLiteral("OK"), this);
  btnCancel = Named<QPushButton>("btnCancel", QStringLiteral("Cancel"), this);
  btnOK->setDefault(true);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, [this] { Guarded([this] { btnOKClick(); }); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TGlobalShortcutsDialog::StateText(ShortcutGrab grab) {
  switch (grab) {
    case ShortcutGrab::Grabbed:
      return QString();
    case ShortcutGrab::Off:
      return QStringLiteral("Off");
    case ShortcutGrab::HeldElsewhere:
      return QStringLiteral("Another program holds this key");
    case ShortcutGrab::SameAsAnother:
      return QStringLiteral("Another mode has this key");
    case ShortcutGrab::NotPossible:
      return QStringLiteral("This key cannot be used here");
  }
  return QString();
}

void TGlobalShortcutsDialog::ShowKeys(const GlobalShortcutKeys& keys, const ShortcutGrabs& grabs) {
  for (int mode = 0; mode < kGlobalShortcutCount; ++mode) {
    edKey[mode]->setKeySequence(keys[mode]);
    lblState[mode]->setText(StateText(grabs[mode]));
  }
}

GlobalShortcutKeys TGlobalShortcutsDialog::Keys() const {
  GlobalShortcutKeys keys;
  for (int mode = 0; mode < kGlobalShortcutCount; ++mode) {
    const QKeySequence sequence = edKey[mode]->keySequence();
    keys[mode] = sequence.isEmpty() ? QKeySequence() : QKeySequence(sequence[0]);
  }
  return keys;
}

// The dialog stays open while a key could not be had, saying which.
void TGlobalShortcutsDialog::btnOKClick() {
  const GlobalShortcutKeys keys = Keys();
  const ShortcutGrabs grabs = apply_(keys);
  ShowKeys(keys, grabs);
  for (const ShortcutGrab grab : grabs) {
    if (grab != ShortcutGrab::Grabbed && grab != ShortcutGrab::Off) return;
  }
  accept();
}

}  // namespace vellumor

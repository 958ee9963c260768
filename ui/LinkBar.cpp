#include "ui/LinkBar.h"

#include <QToolButton>

#include "platform/session/Desktop.h"
#include "platform/window/ErrorBox.h"
#include "ui/Controls.h"
#include "ui/Pictures.h"
#include "ui/Unit1.h"

namespace vellumor {
namespace {

// The subject is not percent-encoded, so it must be URL-ready; both callers pass one plain word.
QString MailTo(const char* subject) {
  return QStringLiteral("mailto:") + QLatin1String(kFeedbackAddress) + QStringLiteral("?subject=") +
         QLatin1String(subject);
}

}  // namespace

void CreateLinkBar(TForm1& form) {
  TPanel* pnlBottom = form.pnlBottom = Named<TPanel>("pnlBottom", &form);
  // clActiveBorder of the classic scheme (180, 180, 180).
  pnlBottom->SetColor(QColor(0xB4, 0xB4, 0xB4));
  TLinkLabel* JvLabel1 = form.JvLabel1 =
      Named<TLinkLabel>("JvLabel1", QStringLiteral("Email: Contact / Feedback"), pnlBottom);
  // ImageList must already hold the envelope.
  JvLabel1->SetPicture(form.ImageList[kPictureEnvelope]);
  JvLabel1->setToolTip(QStringLiteral("Email Feedback"));
  // Fixed to the panel's top-left: beyond the right edge until the window is wide.
  TLinkLabel* JvLabel2 = form.JvLabel2 =
      Named<TLinkLabel>("JvLabel2", QStringLiteral("Email Feedback"), pnlBottom);
  JvLabel2->SetCentredVertically(false);
  JvLabel2->setToolTip(QStringLiteral("Email Feedback"));
  JvLabel2->setGeometry(555, 5, 75, 13);
  QToolButton* SpeedButton1 = form.SpeedButton1 = Named<QToolButton>("SpeedButton1", pnlBottom);
  // Pressing it leaves the keyboard focus where it was.
  SpeedButton1->setFocusPolicy(Qt::NoFocus);
  SpeedButton1->setIcon(ImageListIcon(kPictureHouse));
  SpeedButton1->setIconSize(QSize(16, 16));
  SpeedButton1->setToolTip(QStringLiteral("Open Home Page"));
}

void ConnectMailLinks(TForm1& form) {
  // With the form as context, the connection ends when the form is destroyed.
  QObject::connect(form.JvLabel1, &TLinkLabel::clicked, &form,
                   [] { Guarded([] { OpenUrl(MailTo("Vellumor")); }); });
  QObject::connect(form.JvLabel2, &TLinkLabel::clicked, &form,
                   [] { Guarded([] { OpenUrl(MailTo("Tindrel")); }); });
}

void AlignLinkBar(TForm1& form) {
  const QRect links = form.pnlBottom->ClientRect();
  form.SpeedButton1->setGeometry(links.right() + 1 - 24, links.top(), 24, links.height());
  form.JvLabel1->setGeometry(form.SpeedButton1->x() - 147, links.top(), 147, links.height());
  // The second link stays where it was put and the bar is cut off at the
  // window's edge: a link that is not wholly in view would take the focus
  // unseen, and Space would open it.
  TLinkLabel* far = form.JvLabel2;
  const bool inView = form.pnlBottom->rect().contains(far->geometry());
  far->setFocusPolicy(inView ? Qt::TabFocus : Qt::NoFocus);
  if (!inView && far->hasFocus()) form.JvLabel1->setFocus(Qt::OtherFocusReason);
}

}  // namespace vellumor

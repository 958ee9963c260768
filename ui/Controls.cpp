/*
 * Implements the window's hand-painted controls, along with the font fitting and accessibility
 * they need. Fitting goes from CaptionOf and CaptionArea to FitCaptionTo, and CaptionArea repeats
 * the layout arithmetic of the paint methods, so the two must change together. The link label
 * turns mouse, key and assistive actions into one clicked() signal. The accessibility factory
 * picks its interfaces by class name and has to be installed before Qt asks for one.
 */
#include "ui/Controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

namespace vellumor {

// Setting a role without a group changes the active, inactive and disabled colours alike.
void SetTextColor(QWidget* w, const QColor& color) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, color);
  w->setPalette(pal);
}

QFont FormFont() {
  QFont font(QStringLiteral("Tahoma"));
  // Where Tahoma is missing, a narrow face keeps the captions inside controls
  // sized for it; fontconfig's own choice for Tahoma is a much wider one.
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                    QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("Arial")});
  // Pixels rather than points: the controls have pixel sizes, and the text must not grow with the
  // screen's logical dpi.
  font.setPixelSize(11);
  return font;
}

namespace {

// Qt's push buttons take Enter only as a dialog's default button.
class EnterClicks : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    // The numeric pad's Enter carries KeypadModifier, so that one is ignored. With Ctrl, Shift or
    // Alt the key goes on to the button as usual.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    // The cast holds because ClickOnEnter, which installs the filter, takes only a
    // QAbstractButton.
    auto* button = static_cast<QAbstractButton*>(watched);
    if (!button->isEnabled()) return false;
    button->click();
    return true;
  }
};

// clBtnHighlight and clBtnShadow of the classic scheme: the bevels keep these
// whatever the style's palette says, as the form's frames always did.
const QColor kHighlight(0xFF, 0xFF, 0xFF);
const QColor kShadow(0xA0, 0xA0, 0xA0);

void DrawFrame(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
  p.setPen(topLeft);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  // Drawn second, so the shared bottom-left and top-right pixels end up in this colour.
  p.setPen(bottomRight);
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
}

}  // namespace

namespace {
// Keeps a link's text off the controls beside it.
constexpr int kLinkMargin = 2;
}  // namespace

// Links are asked first as they are plain widgets, not buttons. Both kinds of check box answer as
// QAbstractButton. An unknown control gives an empty caption, which is zero wide.
QString CaptionOf(const QWidget* control) {
  if (const auto* link = qobject_cast<const TLinkLabel*>(control)) return link->Caption();
  if (const auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
  if (const auto* label = qobject_cast<const QLabel*>(control)) return label->text();
  return {};
}

QRect CaptionArea(const QWidget* control, int rightLimit) {
  QRect area = control->rect();
  QStyle* style = control->style();
  // The order of the tests matters: a TLeftCheckBox is also a QCheckBox, and tested later it would
  // get the style's own layout instead of the one it paints.
  if (const auto* link = qobject_cast<const TLinkLabel*>(control)) {
    const int picture =
        link->PictureSize().isValid() ? link->PictureSize().width() + TLinkLabel::kPictureGap : 0;
    // With a 16-pixel picture the left side loses 2 + 16 + 2 = 20 and the right side 2, so a link
    // 147 wide has 125 for its text.
    area.adjust(kLinkMargin + picture, 0, -kLinkMargin, 0);
  } else if (const auto* left = qobject_cast<const TLeftCheckBox*>(control)) {
    QStyleOptionButton opt;
    opt.initFrom(left);
    const int box = style->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, left).width();
    area.setRight(area.right() - box - TLeftCheckBox::kTextGap);
  } else if (const auto* check = qobject_cast<const QCheckBox*>(control)) {
    // initStyleOption is protected, so the option is filled by hand with what the style needs for
    // the layout.
    QStyleOptionButton opt;
    opt.initFrom(check);
    opt.text = check->text();
    area = style->subElementRect(QStyle::SE_CheckBoxContents, &opt, check);
  } else if (const auto* button = qobject_cast<const QPushButton*>(control)) {
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.text = button->text();
    opt.icon = button->icon();
    opt.iconSize = button->iconSize();
    area = style->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
    // The style's contents area holds icon and text together; a 16-pixel icon takes 20 off the
    // text's room.
    if (!button->icon().isNull()) area.setLeft(area.left() + button->iconSize().width() + 4);
  } else if (const auto* label = qobject_cast<const QLabel*>(control)) {
    area = label->contentsRect();
  }
  // The largest int means no limit. It must skip the subtraction, which would overflow for a
  // control at a negative x. Otherwise a limit of 103 for a control at x 24 puts the right edge at
  // 79.
  if (rightLimit != std::numeric_limits<int>::max()) {
    area.setRight(std::min(area.right(), rightLimit - control->x()));
  }
  return area;
}

void FitCaption(QWidget* control) { FitCaptionTo(control, CaptionArea(control).width()); }

// Tries the font as it is, then stretches 95, 90 and so on down to 50, and stops at the first that
// fits. If none does, the 50 stretch is kept.
void FitCaptionTo(QWidget* control, int room) {
  const QString caption = CaptionOf(control);
  const QFont base = control->font();
  QFont font = base;
  for (int stretch = 100; stretch >= 50; stretch -= 5) {
    // Start again from the base each time, so that the first try keeps whatever stretch the
    // control's font already had.
    font = base;
    if (stretch != 100) font.setStretch(stretch);
    if (QFontMetrics(font).horizontalAdvance(caption) <= room) break;
  }
  // A font that fits is not set again, so the control goes on inheriting its parent's font.
  if (font != base) control->setFont(font);
}

// The filter is the button's child and is deleted with it.
void ClickOnEnter(QAbstractButton* button) { button->installEventFilter(new EnterClicks(button)); }

TPanel::TPanel(QWidget* parent) : QWidget(parent) {}

void TPanel::SetCaption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  update();
  // Only a panel shown as a label has its caption as accessible name, so only then is there a name
  // change to announce.
  if (label_ && QAccessible::isActive()) {
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
  }
}

void TPanel::SetColor(const QColor& color) {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, color);
  setPalette(pal);
  // A child widget does not paint its Window colour unless this is on.
  setAutoFillBackground(true);
}

void TPanel::SetRaisedBevel(bool raised) {
  raised_ = raised;
  update();
}

// A raised panel of 100 by 20 leaves 98 by 18, starting at (1, 1).
QRect TPanel::ClientRect() const { return raised_ ? rect().adjusted(1, 1, -1, -1) : rect(); }

void TPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (raised_) DrawFrame(p, rect(), kHighlight, kShadow);
  if (!caption_.isEmpty()) {
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(ClientRect(), Qt::AlignCenter | Qt::TextSingleLine, caption_);
  }
}

TBevel::TBevel(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TBevel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  DrawFrame(p, rect(), kShadow, kHighlight);
}

void TLeftCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionButton opt;
  initStyleOption(&opt);
  // Only the size is taken from the style; the position is worked out here. A 13-pixel box in a
  // control 100 wide stands at x 87 and leaves 83 for the caption.
  const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, this);
  QStyleOptionButton box = opt;
  box.rect = QRect(width() - indicator.width(), (height() - indicator.height()) / 2,
                   indicator.width(), indicator.height());
  p.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);
  QStyleOptionButton label = opt;
  label.rect = QRect(0, 0, width() - indicator.width() - kTextGap, height());
  // The caption's leading spaces are part of it; draw it as laid out, not trimmed.
  p.drawItemText(label.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, opt.palette,
                 isEnabled(), text(), QPalette::WindowText);
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = label.rect;
    p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

// The base class follows the style's usual layout, with the box on the other side; here the whole
// control takes the click.
bool TLeftCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

TLinkLabel::TLinkLabel(const QString& caption, QWidget* parent)
    : QWidget(parent), caption_(caption) {
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  // Tab reaches the link, but a mouse click leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
}

void TLinkLabel::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if ((e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        e->accept();
        emit clicked();
        return;
      }
      break;
    default:
      break;
  }
  // Other keys, and these with a modifier, go to the base class, which lets them travel on to the
  // parent.
  QWidget::keyPressEvent(e);
}

void TLinkLabel::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  update();
}

void TLinkLabel::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  update();
}

namespace {

class LinkAccessible : public QAccessibleWidget {
 public:
  explicit LinkAccessible(TLinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {
    // Objects connected to clicked() are reported to assistive technology as controlled by this
    // link.
    addControllingSignal(QStringLiteral("clicked()"));
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return static_cast<TLinkLabel*>(widget())->Caption();
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    // The same signal as a mouse click, so the same handlers run.
    if (name == pressAction()) emit static_cast<TLinkLabel*>(widget())->clicked();
  }
};

class PanelAccessible : public QAccessibleWidget {
 public:
  explicit PanelAccessible(TPanel* panel) : QAccessibleWidget(panel, QAccessible::Pane) {}
  // Asked each time: the panel may be made a label after its interface exists.
  QAccessible::Role role() const override {
    return static_cast<const TPanel*>(widget())->AccessibleAsLabel() ? QAccessible::StaticText
                                                                     : QAccessible::Pane;
  }
  QString text(QAccessible::Text t) const override {
    const auto* panel = static_cast<const TPanel*>(widget());
    if (t == QAccessible::Name && panel->AccessibleAsLabel()) return panel->Caption();
    return QAccessibleWidget::text(t);
  }
};

// Qt passes the class name from the meta-object, namespace included. Renaming a class or the
// namespace without changing these strings would quietly lose its interface. Null leaves other
// classes to Qt's own interfaces.
QAccessibleInterface* ControlAccessible(const QString& key, QObject* object) {
  if (key == QLatin1String("vellumor::TLinkLabel"))
    return new LinkAccessible(static_cast<TLinkLabel*>(object));
  if (key == QLatin1String("vellumor::TPanel"))
    return new PanelAccessible(static_cast<TPanel*>(object));
  return nullptr;
}

}  // namespace

void InstallAccessibility() {
  // The static's initialiser runs once, so a repeated call does not install the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(ControlAccessible);
    return true;
  }();
  (void)installed;
}

void TLinkLabel::SetPicture(const QPixmap& picture) {
  picture_ = picture;
  update();
}

QSize TLinkLabel::PictureSize() const {
  // In layout units: a picture 32 pixels wide with a device pixel ratio of 2 counts as 16.
  return picture_.isNull() ? QSize() : picture_.deviceIndependentSize().toSize();
}

void TLinkLabel::SetCentredVertically(bool on) {
  centreVertically_ = on;
  update();
}

void TLinkLabel::SetHot(bool hot) {
  if (hot == hot_) return;
  hot_ = hot;
  update();
}

void TLinkLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QFont f = font();
  f.setUnderline(true);
  p.setFont(f);
  const QFontMetrics fm(f);
  const int gap = picture_.isNull() ? 0 : kPictureGap;
  const QSize pictureSize = PictureSize();
  const int textWidth = fm.horizontalAdvance(caption_);
  const int total = pictureSize.width() + gap + textWidth;
  // Picture, gap and text are centred as one block. In a width of 147, a 16-pixel picture and a
  // text of 100 make 118, so the block starts at 14 and the text at 32.
  const int left = (width() - total) / 2;
  const int contentHeight = qMax(pictureSize.height(), fm.height());
  const int top = centreVertically_ ? (height() - contentHeight) / 2 : 0;
  if (!picture_.isNull()) {
    p.drawPixmap(left, top + (contentHeight - pictureSize.height()) / 2, picture_);
  }
  p.setPen(hot_ ? HotTrackColor() : LinkColor());
  p.drawText(QRect(left + pictureSize.width() + gap, top, textWidth, contentHeight),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption_);
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = rect();
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
  }
}

void TLinkLabel::enterEvent(QEnterEvent*) {
  SetHot(window()->isActiveWindow() && QGuiApplication::mouseButtons() == Qt::NoButton);
}

void TLinkLabel::leaveEvent(QEvent*) { SetHot(false); }

void TLinkLabel::mousePressEvent(QMouseEvent* e) {
  // Any other button pressed while the left one is held clears this, and the click is dropped.
  pressed_ = e->button() == Qt::LeftButton;
  SetHot(false);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* e) {
  // Qt sends the release here even when the pointer has left the link, so the position decides
  // whether it still counts.
  const bool click =
      pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
  pressed_ = false;
  SetHot(rect().contains(e->position().toPoint()) && window()->isActiveWindow());
  // Emitted last, once the pressed and hot states are settled, as a handler may open another
  // window.
  if (click) emit clicked();
}

}  // namespace vellumor

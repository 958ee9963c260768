#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <limits>
#include <utility>

namespace vellumor {

// A new control with the name the form gives it.
template <typename Control, typename... Args>
Control* Named(const char* name, Args&&... args) {
  auto* control = new Control(std::forward<Args>(args)...);
  control->setObjectName(QString::fromLatin1(name));
  return control;
}

// Gives a control's text its own colour (the palette's window text).
void SetTextColor(QWidget* w, const QColor& color);

// Tahoma with an 11-pixel character height, the font of every control that
// does not set its own.
QFont FormFont();

// Where a control draws its caption's text, in its own coordinates, at its
// present size: a button's label area beside its picture, a check box's text
// beside its box, a link label's less its picture and a margin that keeps it
// off its neighbours, a label's contents. rightLimit, in the parent's
// coordinates, cuts the area off where something else begins.
QRect CaptionArea(const QWidget* control, int rightLimit = std::numeric_limits<int>::max());
QString CaptionOf(const QWidget* control);

// Narrows the control's font until its caption fits its caption area: the
// font's own face (the form font prefers a condensed one), then narrower
// stretches of it. The caption is never cut.
void FitCaption(QWidget* control);
// The same for a room taken earlier, in pixels of width.
void FitCaptionTo(QWidget* control, int room);

// Enter (either key) on the focused button clicks it, as Space does.
void ClickOnEnter(QAbstractButton* button);

// A panel as the form describes it: an optional raised one-pixel bevel, an
// optional colour of its own (painted whatever the style says) and a caption
// centred in it. Aligned children are laid out by the owning window.
class TPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TPanel(QWidget* parent = nullptr);

  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  // Shown to assistive technology as a label whose text is the caption (a
  // status line), rather than as a pane.
  void SetAccessibleAsLabel(bool on) { label_ = on; }
  bool AccessibleAsLabel() const { return label_; }

  void SetColor(const QColor& color);
  void SetRaisedBevel(bool raised);
  // The area inside the bevel, where aligned children go.
  QRect ClientRect() const;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QString caption_;
  bool raised_ = true;
  bool label_ = false;
};

// A lowered frame drawn under the controls it encloses; it takes no input.
class TBevel : public QWidget {
  Q_OBJECT
 public:
  explicit TBevel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* e) override;
};

// A check box whose caption stands left of the box, the box at the right edge.
class TLeftCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  using QCheckBox::QCheckBox;
  // Between the caption and the box.
  static constexpr int kTextGap = 4;

 protected:
  void paintEvent(QPaintEvent* e) override;
  bool hitButton(const QPoint& pos) const override;
};

// A link label: blue underlined text, purple while the pointer rests on it
// in the active window with no mouse button held, an optional picture left of
// the caption, the whole centred. A click (press and release on it) emits
// clicked(); so do Enter and Space while it has the focus, which Tab gives
// it. Assistive technology sees a link named by its caption.
//
// InstallAccessibility() makes Qt's accessibility use the interfaces of
// these controls; call it once, before any window is shown.
void InstallAccessibility();

class TLinkLabel : public QWidget {
  Q_OBJECT
 public:
  explicit TLinkLabel(const QString& caption, QWidget* parent = nullptr);

  QString Caption() const { return caption_; }
  void SetPicture(const QPixmap& picture);
  void SetCentredVertically(bool on);
  bool HotTracking() const { return hot_; }
  QSize PictureSize() const;
  // Between the picture and the text.
  static constexpr int kPictureGap = 2;

  static QColor LinkColor() { return QColor(0x00, 0x00, 0xFF); }      // clBlue
  static QColor HotTrackColor() { return QColor(0x80, 0x00, 0x80); }  // clPurple

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  void SetHot(bool hot);

  QString caption_;
  QPixmap picture_;
  bool centreVertically_ = true;
  bool hot_ = false;
  bool pressed_ = false;
};

}  // namespace vellumor

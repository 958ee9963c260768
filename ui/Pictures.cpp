#include "ui/Pictures.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QIconEngine>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "platform/session/Desktop.h"

namespace vellumor {

namespace {

// The drawings are made on a 16 x 16 grid; whole-pixel rectangles keep them
// sharp at 96 dpi, and the painter's scale carries them to denser screens.
QPixmap Blank(int size, qreal dpr) {
  QPixmap pixmap(QSize(size, size) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

void Frame(QPainter& p, int x, int y, int w, int h, const QColor& fill, const QColor& edge) {
  p.fillRect(x, y, w, h, edge);
  p.fillRect(x + 1, y + 1, w - 2, h - 2, fill);
}

void DrawClipboard(QPainter& p) {
  Frame(p, 2, 2, 12, 14, QColor(0xB0, 0x7A, 0x45), QColor(0x6B, 0x44, 0x23));
  Frame(p, 4, 4, 8, 10, Qt::white, QColor(0xC8, 0xC8, 0xC8));
  for (int y : {6, 8, 10}) p.fillRect(5, y, 6, 1, QColor(0x70, 0x80, 0xA0));
  p.fillRect(5, 12, 4, 1, QColor(0x70, 0x80, 0xA0));
  // The clip stands over the top edge of the board.
  Frame(p, 5, 1, 6, 4, QColor(0xD8, 0xD8, 0xD8), QColor(0x55, 0x55, 0x55));
  p.fillRect(7, 0, 2, 2, QColor(0x55, 0x55, 0x55));
}

void DrawHouse(QPainter& p) {
  const QColor brown(0x6B, 0x44, 0x23);
  p.fillRect(11, 2, 2, 5, QColor(0x80, 0x30, 0x20));  // chimney, behind the roof
  Frame(p, 3, 8, 10, 8, QColor(0xF2, 0xE2, 0xB8), brown);
  p.setRenderHint(QPainter::Antialiasing, true);
  QPolygonF roof;
  roof << QPointF(0.5, 8.5) << QPointF(8.0, 1.0) << QPointF(15.5, 8.5);
  p.setPen(QPen(QColor(0x80, 0x18, 0x10), 1.0));
  p.setBrush(QColor(0xD0, 0x30, 0x20));
  p.drawPolygon(roof);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(6, 11, 3, 5, brown);                                              // door
  Frame(p, 10, 10, 2, 3, QColor(0x80, 0xC0, 0xF0), QColor(0x80, 0xC0, 0xF0));  // window
}

void DrawPage(QPainter& p, int right) {
  const QColor edge(0x60, 0x60, 0x60);
  // A sheet with its top-right corner folded down.
  QPolygon sheet;
  sheet << QPoint(2, 1) << QPoint(right - 4, 1) << QPoint(right, 5) << QPoint(right, 15)
        << QPoint(2, 15);
  p.setPen(edge);
  p.setBrush(Qt::white);
  p.drawPolygon(sheet);
  p.setBrush(QColor(0xE0, 0xE0, 0xE0));
  QPolygon fold;
  fold << QPoint(right - 4, 1) << QPoint(right - 4, 5) << QPoint(right, 5);
  p.drawPolygon(fold);
}

void DrawDocumentCross(QPainter& p) {
  DrawPage(p, 12);
  for (int y : {4, 6, 8}) p.fillRect(4, y, 5, 1, QColor(0x90, 0x90, 0x90));
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(QColor(0xD0, 0x10, 0x10), 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(8.5, 8.5), QPointF(14.0, 14.0));
  p.drawLine(QPointF(14.0, 8.5), QPointF(8.5, 14.0));
}

void DrawEnvelope(QPainter& p) {
  const QColor edge(0x50, 0x50, 0x70);
  Frame(p, 0, 3, 16, 11, QColor(0xFF, 0xF6, 0xD8), edge);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(edge, 1.0));
  p.setBrush(Qt::NoBrush);
  QPolygonF flap;
  flap << QPointF(0.5, 3.5) << QPointF(8.0, 9.5) << QPointF(15.5, 3.5);
  p.drawPolyline(flap);
  p.drawLine(QPointF(0.5, 13.5), QPointF(6.0, 8.0));
  p.drawLine(QPointF(15.5, 13.5), QPointF(10.0, 8.0));
}

void DrawListMinus(QPainter& p) {
  Frame(p, 0, 0, 13, 14, Qt::white, QColor(0x60, 0x60, 0x60));
  for (int y : {2, 5, 8}) {
    p.fillRect(2, y, 2, 2, QColor(0x20, 0x50, 0xB0));
    p.fillRect(5, y, 6, 2, QColor(0x40, 0x40, 0x40));
  }
  // The minus sign stands out of the sheet's bottom-right corner.
  Frame(p, 7, 11, 9, 5, QColor(0xE0, 0x20, 0x20), QColor(0x80, 0x00, 0x00));
}

}  // namespace

QPixmap ImageListPicture(int index, qreal devicePixelRatio) {
  QPixmap pixmap = Blank(16, devicePixelRatio);
  QPainter p(&pixmap);
  switch (index) {
    case kPictureClipboard:
      DrawClipboard(p);
      break;
    case kPictureHouse:
      DrawHouse(p);
      break;
    case kPictureDocumentCross:
      DrawDocumentCross(p);
      break;
    case kPictureEnvelope:
      DrawEnvelope(p);
      break;
    case kPictureListMinus:
      DrawListMinus(p);
      break;
    default:
      break;
  }
  return pixmap;
}

QIcon ImageListIcon(int index) {
  QIcon icon;
  for (qreal dpr : {1.0, 2.0}) icon.addPixmap(ImageListPicture(index, dpr));
  return icon;
}

namespace {

// The letters of the application icon: a bold serif "A" and "a", each placed
// in its box as drawText would place it, for the icon drawn size units wide.
struct Letter {
  qreal sizeFactor;  // the font's pixel size over the icon's size
  int minPixels;     // never smaller than this
  QColor colour;
  QRectF unitBox;  // in units of the icon's size
  Qt::Alignment align;
  QString text;
};

const Letter* Letters() {
  static const Letter letters[] = {
      {0.50, 7, QColor(0x1E, 0x3A, 0x8A), QRectF(0, 0.10, 0.56, 0.72),
       Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("A")},
      {0.40, 6, QColor(0xB0, 0x20, 0x20), QRectF(0.52, 0.18, 0.40, 0.64),
       Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("a")},
  };
  return letters;
}
constexpr int kLetterCount = 2;

QFont LetterFont(const Letter& letter, qreal size) {
  QFont font(QStringLiteral("DejaVu Serif"));
  font.setBold(true);
  font.setPixelSize(qMax(letter.minPixels, qRound(size * letter.sizeFactor)));
  return font;
}

// The letter's shape where drawText would put it in the icon of that size.
QPainterPath LetterOutline(const Letter& letter, qreal size) {
  const QFont font = LetterFont(letter, size);
  const QRectF box(letter.unitBox.x() * size, letter.unitBox.y() * size,
                   letter.unitBox.width() * size, letter.unitBox.height() * size);
  const QFontMetricsF metrics(font);
  const qreal width = metrics.horizontalAdvance(letter.text);
  const qreal x = (letter.align & Qt::AlignRight) ? box.right() - width : box.left();
  const qreal y = box.center().y() - (metrics.ascent() + metrics.descent()) / 2 + metrics.ascent();
  QPainterPath outline;
  outline.addText(QPointF(x, y), font, letter.text);
  return outline;
}

// Text drawn at a new pixel size costs a font engine of its own, and the
// icon's eight sizes made the start-up wait for sixteen. The letters' shapes
// are taken once at the largest size and scaled to every other.
constexpr qreal kShapeSize = 256;

const QPainterPath& ScaledLetterShape(int index) {
  static const std::array<QPainterPath, kLetterCount> shapes = [] {
    std::array<QPainterPath, kLetterCount> out;
    for (int i = 0; i < kLetterCount; ++i) out[i] = LetterOutline(Letters()[i], kShapeSize);
    return out;
  }();
  return shapes[static_cast<size_t>(index)];
}

}  // namespace

void PaintApplicationPicture(QPainter& p, qreal s, bool textAsOutlines) {
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  // A sheet of vellum, slightly curled at the bottom edge.
  QPainterPath sheet;
  sheet.moveTo(s * 0.12, s * 0.06);
  sheet.lineTo(s * 0.88, s * 0.06);
  sheet.lineTo(s * 0.88, s * 0.86);
  sheet.quadTo(s * 0.70, s * 0.98, s * 0.50, s * 0.90);
  sheet.quadTo(s * 0.30, s * 0.82, s * 0.12, s * 0.94);
  sheet.closeSubpath();
  QLinearGradient tone(0, 0, s, s);
  tone.setColorAt(0.0, QColor(0xFB, 0xF0, 0xD2));
  tone.setColorAt(1.0, QColor(0xE8, 0xD2, 0x9A));
  p.setBrush(tone);
  p.setPen(QPen(QColor(0x8A, 0x60, 0x2A), qMax(1.0, s / 24.0)));
  p.drawPath(sheet);

  for (int i = 0; i < kLetterCount; ++i) {
    const Letter& letter = Letters()[i];
    // An outline of its own for a drawing of one size that must not depend
    // on fonts (SVG); the shared one, scaled, for pixels.
    const QPainterPath shape =
        textAsOutlines
            ? LetterOutline(letter, s)
            : QTransform::fromScale(s / kShapeSize, s / kShapeSize).map(ScaledLetterShape(i));
    p.fillPath(shape, letter.colour);
  }
}

namespace {

// On an image, not a pixmap, so that a thread other than the main one may
// paint it; a pixmap made from it takes its pixels as they are.
QImage ApplicationImage(int size, qreal devicePixelRatio) {
  QImage image(QSize(size, size) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(devicePixelRatio);
  image.fill(Qt::transparent);
  QPainter p(&image);
  PaintApplicationPicture(p, size);
  return image;
}

constexpr std::array<int, 8> kIconSizes = {16, 22, 24, 32, 48, 64, 128, 256};

std::vector<QImage> ApplicationImages() {
  std::vector<QImage> images;
  images.reserve(kIconSizes.size());
  for (int size : kIconSizes) images.push_back(ApplicationImage(size, 1.0));
  return images;
}

// The icon's pixels painted ahead, while the main thread builds the window;
// set by ApplicationIconAhead while it lives.
struct PaintingAhead {
  std::vector<QImage> images;
  // After the images: it goes first, and waits for the job that fills them.
  std::unique_ptr<BackgroundJob> job;
};
PaintingAhead* ahead = nullptr;

}  // namespace

QPixmap ApplicationPicture(int size, qreal devicePixelRatio) {
  return QPixmap::fromImage(ApplicationImage(size, devicePixelRatio));
}

ApplicationIconAhead::ApplicationIconAhead() {
  if (ahead) return;  // one painting at a time; its maker ends it
  owner_ = true;
  ahead = new PaintingAhead;
  PaintingAhead* painting = ahead;
  painting->job =
      std::make_unique<BackgroundJob>([painting] { painting->images = ApplicationImages(); });
}

ApplicationIconAhead::~ApplicationIconAhead() {
  // Whether or not the icon was asked for: the painting waits for its
  // thread, which must not outlive the application's fonts.
  if (!owner_) return;
  delete ahead;
  ahead = nullptr;
}

namespace {

// The pixels of every size, painted once: the program and its windows ask
// for the icon each, and share these. They go with the application, as
// pixmaps must not outlive it.
const QIcon& ApplicationPixels() {
  static QIcon* made = nullptr;
  if (!made) {
    std::vector<QImage> images;
    if (ahead) {
      ahead->job->Wait();
      images = std::move(ahead->images);
    } else {
      images = ApplicationImages();
    }
    made = new QIcon;
    for (const QImage& image : images) made->addPixmap(QPixmap::fromImage(image));
    qAddPostRoutine([] {
      delete made;
      made = nullptr;
    });
  }
  return *made;
}

// The painted pictures under the icon theme's name, so that a desktop that
// looks icons up by name (a D-Bus notification area, a task bar) finds the
// installed ones, and one that takes pixels gets these. The pixels are
// taken when first asked for, as the window goes to the screen: until then
// the icon can be handed round while they are painted ahead.
class NamedIconEngine : public QIconEngine {
 public:
  explicit NamedIconEngine(QString name) : name_(std::move(name)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    ApplicationPixels().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return ApplicationPixels().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    return ApplicationPixels().pixmap(size, scale, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return ApplicationPixels().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return ApplicationPixels().availableSizes(mode, state);
  }
  // Never without pixels, whether or not they are painted yet.
  bool isNull() override { return false; }
  QString iconName() override { return name_; }
  QString key() const override { return QStringLiteral("VellumorNamedIconEngine"); }
  QIconEngine* clone() const override { return new NamedIconEngine(name_); }

 private:
  QString name_;
};

}  // namespace

QIcon ApplicationIcon() {
  static QIcon* made = nullptr;
  if (!made) {
    made = new QIcon(new NamedIconEngine(QString::fromLatin1(kApplicationIconName)));
    qAddPostRoutine([] {
      delete made;
      made = nullptr;
    });
  }
  return *made;
}

}  // namespace vellumor

// Writes the application icon into an icon theme folder at build time, from
// the same painting code the program draws it with at run time:
//   vellumor_icons OUTPUT_FOLDER ICON_NAME
// gives OUTPUT_FOLDER/hicolor/NxN/apps/ICON_NAME.png for the usual sizes and
// OUTPUT_FOLDER/hicolor/scalable/apps/ICON_NAME.svg.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <cstdio>
#include <vector>

#include "ui/Pictures.h"

namespace {

constexpr int kScalableSize = 256;

bool WritePng(const QString& folder, const QString& name, int size) {
  const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(folder).arg(size);
  if (!QDir().mkpath(dir)) return false;
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    vellumor::PaintApplicationPicture(p, size);
  }
  return image.save(dir + u'/' + name + QStringLiteral(".png"), "PNG");
}

bool WriteSvg(const QString& folder, const QString& name) {
  const QString dir = folder + QStringLiteral("/hicolor/scalable/apps");
  if (!QDir().mkpath(dir)) return false;
  QSvgGenerator svg;
  svg.setFileName(dir + u'/' + name + QStringLiteral(".svg"));
  svg.setSize(QSize(kScalableSize, kScalableSize));
  svg.setViewBox(QRect(0, 0, kScalableSize, kScalableSize));
  svg.setTitle(QStringLiteral("Vellumor"));
  QPainter p;
  if (!p.begin(&svg)) return false;
  // Outlines, so that the drawing looks the same on a machine without our
  // font.
  vellumor::PaintApplicationPicture(p, kScalableSize, true);
  return p.end();
}

}  // namespace

int main(int argc, char** argv) {
  // Built and run where there may be no display at all.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: vellumor_icons OUTPUT_FOLDER ICON_NAME\n");
    return 2;
  }
  const QString& folder = args[1];
  const QString& name = args[2];
  for (int size : std::vector<int>{16, 22, 24, 32, 48, 64, 128, 256}) {
    if (!WritePng(folder, name, size)) {
      std::fprintf(stderr, "vellumor_icons: cannot write the %dx%d picture\n", size, size);
      return 1;
    }
  }
  if (!WriteSvg(folder, name)) {
    std::fprintf(stderr, "vellumor_icons: cannot write the scalable picture\n");
    return 1;
  }
  return 0;
}

// The application icon whose pixels are painted on a thread of their own
// while the window is built: the same pixels as painted on the main thread,
// at every size, and nothing left running when nobody asked for them.

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "ui/Pictures.h"

namespace vellumor::testing {
namespace {

QImage Pixels(const QPixmap& pixmap) {
  return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST(ApplicationIconTest, PaintedAheadOrNotItIsTheSamePictureAtEverySize) {
  // Ended before anyone asks: the thread is waited for, its pixels dropped.
  { const ApplicationIconAhead dropped; }

  const ApplicationIconAhead ahead;
  const QIcon icon = ApplicationIcon();
  EXPECT_FALSE(icon.isNull()) << "null while its pixels are still being painted";
  EXPECT_EQ(icon.name(), QString::fromLatin1(kApplicationIconName));
  const QList<QSize> sizes = icon.availableSizes();
  ASSERT_EQ(sizes.size(), 8);
  for (const QSize& size : sizes) {
    SCOPED_TRACE(size.width());
    ASSERT_EQ(size.width(), size.height());
    const QPixmap taken = icon.pixmap(size);
    ASSERT_EQ(taken.size(), size);
    EXPECT_EQ(Pixels(taken), Pixels(ApplicationPicture(size.width())))
        << "the thread painted other pixels than the main thread does";
  }
  EXPECT_EQ(ApplicationIcon().cacheKey(), icon.cacheKey()) << "each asker paints anew";
}

}  // namespace
}  // namespace vellumor::testing

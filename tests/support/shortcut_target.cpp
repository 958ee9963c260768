// A program whose one line edit a global shortcut converts, for the tests
// and the benchmark. It prints "ready" once its window has the focus and
// "text:" followed by the line's text at each change (UTF-8, one line).
//
//   shortcut_target [options] TEXT
//     --password      the line is a password field
//     --none          nothing is selected (all of TEXT otherwise)
//     --primary       the selection is also put into PRIMARY, as a mouse
//                     selection would put it
//     --ptmx          holds a pseudo-terminal's master open, as a terminal
//                     does (with a class no terminal list knows)
//     --again         selects the whole line again after each change and
//                     prints "selected" (for rounds one after the other)

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QStringList>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments().mid(1);
  const auto option = [&](const char* name) { return args.removeAll(QLatin1String(name)) > 0; };
  const bool password = option("--password");
  const bool none = option("--none");
  const bool primary = option("--primary");
  const bool again = option("--again");
  if (option("--ptmx") && ::open("/dev/ptmx", O_RDWR | O_NOCTTY) < 0) return 2;
  QLineEdit edit(args.value(0));
  edit.setWindowTitle(QStringLiteral("shortcut target"));
  if (password) edit.setEchoMode(QLineEdit::Password);
  edit.resize(400, 40);
  QObject::connect(&edit, &QLineEdit::textChanged, [&](const QString& text) {
    std::printf("text:%s\n", text.toUtf8().constData());
    std::fflush(stdout);
    if (!again) return;
    QTimer::singleShot(0, &edit, [&] {
      edit.selectAll();
      std::printf("selected\n");
      std::fflush(stdout);
    });
  });
  edit.show();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!edit.isActiveWindow()) return;
    poll.stop();
    if (none)
      edit.deselect();
    else
      edit.selectAll();
    if (primary && !none) QGuiApplication::clipboard()->setText(edit.text(), QClipboard::Selection);
    std::printf("ready\n");
    std::fflush(stdout);
  });
  poll.start(10);
  return app.exec();
}

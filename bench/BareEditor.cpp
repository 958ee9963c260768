// The yardstick of the start-up benchmark: the least a Qt program with an
// editor window does to get that window on the screen.
#include <QApplication>
#include <QPlainTextEdit>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QPlainTextEdit editor;
  editor.resize(409, 381);
  editor.show();
  return app.exec();
}

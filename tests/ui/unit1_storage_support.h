#pragma once

// Shared by the settings-store tests of the main window: a fixture that
// keeps one settings folder for the whole test, so that one window's end is
// the next one's start, and helpers that write and read Vellumor.xml there.

#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWindow>
#include <string>
#include <utility>
#include <vector>

#include "settings/FormStorage.h"
#include "settings/SettingsFile.h"
#include "tests/support/QtWait.h"
#include "tests/support/WindowManager.h"
#include "tests/ui/unit1_support.h"

// Readable rectangles in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
QT_END_NAMESPACE

namespace vellumor::testing {

// One value of Form1 as it stands in the file: name and raw (escaped) text.
using StoredValue = std::pair<std::string, std::string>;

// A settings file as the program writes it, with the given values of Form1.
inline QByteArray SettingsText(const std::vector<StoredValue>& values) {
  QByteArray out =
      "<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"no\"?>\r\n"
      "<Configuration>\r\n  <Form1>\r\n";
  for (const auto& [name, text] : values) {
    out += "    <" + QByteArray::fromStdString(name) + ">" + QByteArray::fromStdString(text) +
           "</" + QByteArray::fromStdString(name) + ">\r\n";
  }
  out += "  </Form1>\r\n</Configuration>\r\n";
  return out;
}

class StorageTest : public Unit1Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    settingsFolder = folder.path();
  }

  QString SettingsPath() const {
    return QDir(settingsFolder).filePath(QStringLiteral("Vellumor.xml"));
  }

  void WriteSettings(const QByteArray& bytes) {
    QFile f(SettingsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  void WriteSettings(const std::vector<StoredValue>& values) {
    WriteSettings(SettingsText(values));
  }

  QByteArray ReadSettings() const {
    QFile f(SettingsPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // The file as the settings library reads it back.
  struct Stored {
    SettingsFile file;
    FormStorage storage;
    explicit Stored(const QString& folder)
        : file(std::filesystem::path(QFile::encodeName(folder).toStdString())),
          storage((file.Reload(), file.Document())) {}
    // The names of Form1's elements, in file order.
    std::vector<std::string> Names() const {
      std::vector<std::string> names;
      if (const XmlElement* form = file.Document().root.FindChild("Form1")) {
        for (const XmlElement& child : form->children) names.push_back(child.name);
      }
      return names;
    }
    std::string Text(std::string_view name) const {
      return QString::fromStdU16String(storage.ReadString(name, u"<absent>")).toStdString();
    }
  };
  Stored ReadBack() const { return Stored(settingsFolder); }

  // A whole run as the user makes it: the window is built and shown, act
  // runs, the window is closed (close query, FormClose) and destroyed (the
  // file is written).
  template <typename Act>
  void Run(Act act) {
    Start(clipboard);
    act();
    EXPECT_TRUE(form->close());
    Destroy();
  }
  void Run() {
    Run([] {});
  }

  std::vector<std::u16string> ListItems() const { return Form2->Items(); }

  FakeClipboard clipboard;
  QTemporaryDir folder;
};

}  // namespace vellumor::testing

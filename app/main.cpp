#include <QApplication>
#include <iostream>

#include "app/CommandLine.h"
#include "platform/ErrorBox.h"
#include "platform/SignalBridge.h"
#include "platform/SingleInstance.h"
#include "ui/ApplicationStart.h"
#include "ui/Controls.h"
#include "ui/Pictures.h"
#include "ui/SettingsFolder.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using namespace vellumor;

int main(int argc, char** argv) {
  if (const auto rc = AnswerCommandLine(argc, argv, std::cout)) return *rc;

  BeforeApplication();
  QApplication app(argc, argv);
  AfterApplication();
  QApplication::setApplicationName(QStringLiteral("Vellumor"));
  QGuiApplication::setDesktopFileName(QStringLiteral(VELLUMOR_APP_ID));

  // One program per user and settings file: a second launch brings the
  // first one's window back and ends before it reads or writes the file.
  const std::filesystem::path settingsFile = SettingsFileName();
  SingleInstance instance(settingsFile);
  switch (instance.Claim()) {
    case SingleInstance::Role::Second:
      return 0;
    case SingleInstance::Role::Unanswered:
      std::cerr << "Vellumor is already running for " << settingsFile.string()
                << " and does not answer.\n";
      return 1;
    case SingleInstance::Role::First:
    case SingleInstance::Role::Alone:
      break;
  }
  // Taken over before the window reads the file; a signal that comes before
  // the event loop runs waits for it.
  SignalBridge signalBridge;

  QApplication::setFont(FormFont());
  QApplication::setWindowIcon(ApplicationIcon());
  // Closing the main window ends the program; the exclusion dialog, owned by
  // it, never counts as the last window.
  QApplication::setQuitOnLastWindowClosed(true);

  auto* form1 = new TForm1();  // sets Form1 and runs FormCreate
  // Owned by the main window: kept in front of it, no task-bar entry of its own.
  Form2 = new TForm2(form1);
  Form2->hide();

  QObject::connect(&instance, &SingleInstance::showRequested, form1,
                   [form1] { Guarded([form1] { form1->actMaximiseExecute(nullptr); }); });
  // The session's end closes the window as its close button does: the close
  // query and the close handler put the run into the document, and the end
  // of the run writes it. Hidden to the notification area, or under a modal
  // box, the window's close alone would not end the loop.
  QObject::connect(&signalBridge, &SignalBridge::endRequested, form1, [form1] {
    Guarded([form1] { form1->close(); });
    QCoreApplication::exit(0);
  });

  form1->show();
  const int rc = app.exec();
  // Ending: a signal now ends the program at once, and a new launch waits
  // until the file below is written.
  signalBridge.SetEnding();
  QObject::disconnect(&signalBridge, nullptr, form1, nullptr);
  instance.StopServing();
  delete form1;
  return rc;
}

#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/ProgramStart.h"
#include "app/Remote.h"
#include "app/TestTiming.h"
#include "ui/Controls.h"
#include "ui/Pictures.h"
#include "ui/SettingsAutoSave.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using namespace vellumor;

namespace {

void ShortenSaveDelayForTests(TForm1& form) {
  if (const auto delay = SaveDelayForTests()) form.AutoSave().SetDelay(*delay);
}

}  // namespace

// The window's run, loaded by the program's entry (app/Entry.cpp) once the
// command line has asked for nothing that is answered without it.
extern "C" int VellumorWindowMain(int argc, char** argv) {
  const CommandLine line = ReadCommandLine(argc, argv);
  // Qt reads its own options only, ours being taken already.
  std::vector<char*> qtArgv;
  for (const std::string& arg : line.qtArguments) qtArgv.push_back(const_cast<char*>(arg.c_str()));
  qtArgv.push_back(nullptr);
  int qtArgc = static_cast<int>(line.qtArguments.size());

  if (line.request == CommandLine::Request::Convert) {
    const QCoreApplication core(qtArgc, qtArgv.data());
    return ConvertByRunningProgram(line.mode, std::cerr);
  }

  if (const auto rc = BeforeApplication()) return *rc;
  QApplication app(qtArgc, qtArgv.data());
  AfterApplication();
  QApplication::setApplicationName(QStringLiteral("Vellumor"));
  QGuiApplication::setDesktopFileName(QStringLiteral(VELLUMOR_APP_ID));

  // One program per user and settings file: a second launch brings the
  // first one's window back and ends before it reads or writes the file.
  ProgramClaim claim;
  if (const auto rc = claim.Claim(line.hidden)) return *rc;

  const WorkAhead ahead;
  QApplication::setFont(FormFont());
  QApplication::setWindowIcon(ApplicationIcon());
  // Closing the main window ends the program; the exclusion dialog, owned by
  // it, never counts as the last window.
  QApplication::setQuitOnLastWindowClosed(true);

  auto* form1 = new TForm1();  // sets Form1 and runs FormCreate
  ShortenSaveDelayForTests(*form1);
  // Owned by the main window: kept in front of it, no task-bar entry of its own.
  Form2 = new TForm2(form1);
  Form2->hide();

  claim.Attach(form1);

  if (line.hidden) {
    form1->StartHidden();
  } else {
    form1->show();
  }
  const int rc = app.exec();
  claim.Ending(form1);
  delete form1;
  return rc;
}

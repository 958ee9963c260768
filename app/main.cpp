#include <QApplication>
#include <iostream>

#include "app/CommandLine.h"
#include "app/ProgramStart.h"
#include "ui/Controls.h"
#include "ui/Pictures.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using namespace vellumor;

int main(int argc, char** argv) {
  if (const auto rc = AnswerCommandLine(argc, argv, std::cout)) return *rc;

  if (const auto rc = BeforeApplication()) return *rc;
  QApplication app(argc, argv);
  AfterApplication();
  QApplication::setApplicationName(QStringLiteral("Vellumor"));
  QGuiApplication::setDesktopFileName(QStringLiteral(VELLUMOR_APP_ID));

  // One program per user and settings file: a second launch brings the
  // first one's window back and ends before it reads or writes the file.
  ProgramClaim claim;
  if (const auto rc = claim.Claim()) return *rc;

  const WorkAhead ahead;
  QApplication::setFont(FormFont());
  QApplication::setWindowIcon(ApplicationIcon());
  // Closing the main window ends the program; the exclusion dialog, owned by
  // it, never counts as the last window.
  QApplication::setQuitOnLastWindowClosed(true);

  auto* form1 = new TForm1();  // sets Form1 and runs FormCreate
  // Owned by the main window: kept in front of it, no task-bar entry of its own.
  Form2 = new TForm2(form1);
  Form2->hide();

  claim.Attach(form1);

  form1->show();
  const int rc = app.exec();
  claim.Ending(form1);
  delete form1;
  return rc;
}

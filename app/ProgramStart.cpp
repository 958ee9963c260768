#include "app/ProgramStart.h"

#include <QCoreApplication>
#include <iostream>

#include "app/Remote.h"
#include "app/TestTiming.h"
#include "platform/session/Desktop.h"
#include "platform/session/SignalBridge.h"
#include "platform/session/SingleInstance.h"
#include "platform/window/ErrorBox.h"
#ifdef _WIN32
#include "platform/windows/PlatformChoice.h"
#else
#include "platform/x11/PlatformChoice.h"
#endif
#include "settings/SettingsLocation.h"
#include "ui/Unit1.h"

namespace vellumor {

std::optional<int> BeforeApplication() {
  ChooseQtPlatform();
  if (const auto problem = UnreachableDisplay()) {
    std::cerr << *problem << "\n";
    return 1;
  }
  return std::nullopt;
}

void AfterApplication() { ForgetQtPlatformChoice(); }

ProgramClaim::ProgramClaim() = default;
ProgramClaim::~ProgramClaim() = default;

namespace {

// Where the lock would have been, as the system has it.
#ifdef _WIN32
constexpr const char* kLockPlaces = "the user's security identifier could not be read";
#else
constexpr const char* kLockPlaces = "$XDG_RUNTIME_DIR, ~/.cache or the temporary folder";
#endif

}  // namespace

std::optional<int> ProgramClaim::Claim(bool hidden) {
  const std::filesystem::path settingsFile = SettingsFileName(ProgramFolder());
  const std::string shown = PathForMessage(settingsFile);
  instance_ = std::make_unique<SingleInstance>(settingsFile);
  if (hidden) instance_->SetRequest(kHiddenRequest);
  switch (instance_->Claim(PatienceForTests(SingleInstance::kClaimPatience))) {
    case SingleInstance::Role::Second:
      return 0;
    case SingleInstance::Role::Unanswered:
      std::cerr << "Vellumor is already running for " << shown << " and does not answer.\n";
      return 1;
    case SingleInstance::Role::NoPlace:
      // Running unguarded would let a folder that someone else put in our
      // way make two programs write one file.
      std::cerr << "Vellumor cannot start: no folder of this user's own for the lock on " << shown
                << " (" << kLockPlaces << ").\n";
      return 1;
    case SingleInstance::Role::First:
    case SingleInstance::Role::Alone:
      break;
  }
  // Taken over before the window reads the file; a signal that comes before
  // the event loop runs waits for it.
  signals_ = std::make_unique<SignalBridge>();
  return std::nullopt;
}

void ProgramClaim::Attach(TForm1* form) {
  QObject::connect(instance_.get(), &SingleInstance::showRequested, form,
                   [form] { Guarded([form] { form->actMaximiseExecute(nullptr); }); });
  instance_->SetRequestHandler([form](const QByteArray& line) { return AnswerLaunch(form, line); });
  // The close query and the close handler put the run into the document,
  // and the end of the run writes it. Hidden to the notification area, or
  // under a modal box, the window's close alone would not end the loop.
  QObject::connect(signals_.get(), &SignalBridge::endRequested, form, [form] {
    Guarded([form] { form->close(); });
    QCoreApplication::exit(0);
  });
}

void ProgramClaim::Ending(TForm1* form) {
  signals_->SetEnding();
  QObject::disconnect(signals_.get(), nullptr, form, nullptr);
  instance_->StopServing();
}

}  // namespace vellumor

// Holds the program's lock for a settings file and answers no one: the
// socket is closed again at once, as in a program stuck between taking the
// lock and listening, or one that never finishes ending. Prints "held" once
// the lock is taken and keeps it until its standard input closes.
//   lock_holder SETTINGS_FILE

#include <QCoreApplication>
#include <iostream>
#include <string>

#include "platform/session/SingleInstance.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: lock_holder SETTINGS_FILE\n";
    return 2;
  }
  const std::string settingsFile = argv[1];
  QCoreApplication app(argc, argv);
  vellumor::SingleInstance instance(settingsFile);
  if (instance.Claim() != vellumor::SingleInstance::Role::First) {
    std::cerr << "lock_holder: the lock is someone else's\n";
    return 1;
  }
  instance.StopServing();
  std::cout << "held" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}

/*
 * Builds repeatable text of a chosen size, reads this process's own memory figures from /proc, and
 * copies a program into a temporary folder.
 */
#include "bench/WindowBenchSupport.h"

#include <QFile>
#include <cstring>
#include <fstream>
#include <string>

namespace vellumor::bench {

QByteArray LargeText(qsizetype bytes) {
  static const char* const words[] = {"the",  "quick", "brown", "fox",    "jumps", "over",
                                      "lazy", "dog.",  "Case",  "change", "of",    "text!"};
  QByteArray out;
  out.reserve(bytes);
  size_t w = 0;
  qsizetype column = 0;
  while (out.size() < bytes) {
    const char* word = words[w++ % (sizeof words / sizeof *words)];
    out.append(word);
    column += static_cast<qsizetype>(std::strlen(word));
    // Checked after the word is added, so the word that crosses column 70 stays on its line and a
    // line runs to 71 to 77 characters.
    if (column > 70) {
      out.append('\n');
      column = 0;
    } else {
      out.append(' ');
      ++column;
    }
  }
  out.truncate(bytes);
  while (out.endsWith('\n') || out.endsWith(' ')) out.chop(1);
  out.append('x');
  return out;
}

QByteArray LargeText(qsizetype bytes, qsizetype& breaks) {
  QByteArray out = LargeText(bytes);
  breaks = out.count('\n');
  return out;
}

long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    // The colon must follow at once, so "Vm" does not match "VmRSS:"; stol then skips the blanks
    // and stops at the unit.
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::stol(line.substr(n + 1));
  }
  return -1;
}

ProgramCopy::ProgramCopy(const QString& program) {
  path = dir.filePath(QStringLiteral("Vellumor"));
  if (!QFile::copy(program, path)) path.clear();
}

}  // namespace vellumor::bench

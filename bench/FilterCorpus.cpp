// Writes the filter benchmark's input: the benchmarks' text, half of it in
// scripts other than English, as UTF-8, repeated up to the size asked for
// and cut after a line break.
//   vellumor-filter-corpus BYTES FILE

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/Corpus.h"
#include "core/CaseStream.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s BYTES FILE\n", argv[0]);
    return 2;
  }
  const size_t size = std::strtoull(argv[1], nullptr, 10);
  const std::u16string text =
      vellumor::bench::MakeCorpus(4'000'000) + vellumor::bench::MakeWorldCorpus(4'000'000);
  std::string bytes(3 * text.size() + 4, '\0');
  size_t used = 0;
  bytes.resize(vellumor::EncodeUtf8Escaped(text.data(), text.size(), true, bytes.data(), &used));
  FILE* out = std::fopen(argv[2], "wb");
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  size_t left = size;
  while (left > 0) {
    size_t n = std::min(left, bytes.size());
    if (n < bytes.size()) {
      const size_t lf = bytes.rfind('\n', n);
      if (lf != std::string::npos && lf > 0) n = lf + 1;
    }
    if (std::fwrite(bytes.data(), 1, n, out) != n) {
      std::perror(argv[2]);
      return 1;
    }
    left -= n;
    if (n < std::min(left + n, bytes.size())) break;
  }
  return std::fclose(out) == 0 ? 0 : 1;
}

#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vellumor {

// The bytes of one clipboard transfer as they come in, and the text they
// make. They are kept in pieces, so that a growing transfer is never copied
// into a larger buffer, and each piece is freed as soon as its text is made:
// reading a text costs its bytes and its UTF-16 once each, not more.
class ClipboardBytes {
 public:
  enum class Encoding { Utf8, Latin1 };

  ClipboardBytes() = default;
  explicit ClipboardBytes(size_t pieceSize) : pieceSize_(pieceSize) {}

  void Append(const char* data, size_t n);
  size_t Size() const { return size_; }
  // Frees what has come.
  void Clear();
  // The text up to the first zero, its breaks (CR LF, lone CR, lone LF) as
  // CR LF; the bytes are gone afterwards.
  std::u16string TakeText(Encoding encoding);

 private:
  void CutAtFirstZero();
  void Decode(Encoding encoding, std::u16string& out);

  size_t pieceSize_ = size_t{4} << 20;
  std::vector<std::string> pieces_;
  size_t size_ = 0;
};

}  // namespace vellumor

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vellumor {

// The bytes of one clipboard transfer as they come in, and the text they
// make. They are kept in pieces, so that a growing transfer is never copied
// into a larger buffer, and each piece is freed as soon as its text is made:
// reading a text costs its bytes and its UTF-16 once each, not more. A
// piece's memory is mapped for it alone, so that freeing it gives it back to
// the system at once instead of leaving it with the allocator.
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

  class Piece {
   public:
    Piece() = default;
    explicit Piece(size_t capacity);
    ~Piece();
    Piece(Piece&& other) noexcept;
    Piece& operator=(Piece&& other) noexcept;
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;

    std::string_view View() const { return {data_, size_}; }
    size_t Room() const { return capacity_ - size_; }
    void Append(const char* data, size_t n);
    void Prepend(std::string_view bytes);
    void Cut(size_t size) { size_ = size; }

   private:
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
  };

  size_t pieceSize_ = size_t{4} << 20;
  std::vector<Piece> pieces_;
  size_t size_ = 0;
};

}  // namespace vellumor

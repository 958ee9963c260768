#include "platform/clipboard/ClipboardBytes.h"

#include <sys/mman.h>

#include <QString>
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/editor/LineBreaks.h"

namespace vellumor {

namespace {

// Room at the front of every piece for the start of a character cut at the
// end of the piece before.
constexpr size_t kCarryRoom = 4;

// How many bytes at the end of a piece begin a character that they do not
// finish: a lead byte and fewer continuation bytes than it calls for.
size_t BytesOfCutCharacter(std::string_view piece) {
  const size_t n = piece.size();
  for (size_t back = 1; back <= std::min<size_t>(3, n); ++back) {
    const auto b = static_cast<unsigned char>(piece[n - back]);
    if ((b & 0xC0) == 0x80) continue;
    const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return length > back && b >= 0xC2 && b <= 0xF4 ? back : 0;
  }
  return 0;
}

}  // namespace

ClipboardBytes::Piece::Piece(size_t capacity) : capacity_(capacity) {
  void* memory =
      mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(memory);
}

ClipboardBytes::Piece::~Piece() {
  if (data_) munmap(data_, capacity_);
}

ClipboardBytes::Piece::Piece(Piece&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ClipboardBytes::Piece& ClipboardBytes::Piece::operator=(Piece&& other) noexcept {
  if (this != &other) {
    if (data_) munmap(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void ClipboardBytes::Piece::Append(const char* data, size_t n) {
  std::memcpy(data_ + size_, data, n);
  size_ += n;
}

void ClipboardBytes::Piece::Prepend(std::string_view bytes) {
  std::memmove(data_ + bytes.size(), data_, size_);
  std::memcpy(data_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

void ClipboardBytes::Append(const char* data, size_t n) {
  while (n > 0) {
    if (pieces_.empty() || pieces_.back().Room() == kCarryRoom)
      pieces_.emplace_back(pieceSize_ + kCarryRoom);
    Piece& piece = pieces_.back();
    const size_t take = std::min(n, piece.Room() - kCarryRoom);
    piece.Append(data, take);
    data += take;
    n -= take;
    size_ += take;
  }
}

void ClipboardBytes::Clear() {
  std::vector<Piece>().swap(pieces_);
  size_ = 0;
}

void ClipboardBytes::CutAtFirstZero() {
  size_t kept = 0;
  for (size_t i = 0; i < pieces_.size(); ++i) {
    const std::string_view piece = pieces_[i].View();
    const size_t zero = piece.find('\0');
    if (zero == std::string_view::npos) {
      kept += piece.size();
      continue;
    }
    pieces_[i].Cut(zero);
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(i) + 1, pieces_.end());
    size_ = kept + zero;
    return;
  }
}

void ClipboardBytes::Decode(Encoding encoding, std::u16string& out) {
  // Each piece on its own, as the whole would be in one go: a character cut
  // at a piece's end goes on to the next piece with the rest of it, and so
  // does a CR that may be the first half of a CR LF.
  bool heldCr = false;
  for (size_t i = 0; i < pieces_.size(); ++i) {
    const std::string_view piece = pieces_[i].View();
    const bool last = i + 1 == pieces_.size();
    const size_t cut = encoding == Encoding::Utf8 && !last ? BytesOfCutCharacter(piece) : 0;
    const qsizetype whole = static_cast<qsizetype>(piece.size() - cut);
    QString text = encoding == Encoding::Utf8 ? QString::fromUtf8(piece.data(), whole)
                                              : QString::fromLatin1(piece.data(), whole);
    if (cut > 0) pieces_[i + 1].Prepend(piece.substr(size_t(whole)));
    pieces_[i] = Piece();
    if (heldCr) text.prepend(QLatin1Char('\r'));
    heldCr = !last && text.endsWith(QLatin1Char('\r'));
    if (heldCr) text.chop(1);
    out += linebreaks::FromClipboard(text);
  }
}

std::u16string ClipboardBytes::TakeText(Encoding encoding) {
  CutAtFirstZero();
  // A byte is never more than one unit, and a CR or LF byte (the same in
  // UTF-8 and Latin-1) gains at most one: the text's buffer is made once.
  size_t breaks = 0;
  for (const Piece& piece : pieces_) {
    const std::string_view bytes = piece.View();
    breaks += static_cast<size_t>(
        std::count_if(bytes.begin(), bytes.end(), [](char b) { return b == '\r' || b == '\n'; }));
  }
  std::u16string out;
  out.reserve(size_ + breaks);
  Decode(encoding, out);
  Clear();
  return out;
}

}  // namespace vellumor

#include "platform/clipboard/ClipboardBytes.h"

#include <QString>
#include <algorithm>
#include <cstring>

#include "platform/editor/LineBreaks.h"

namespace vellumor {

namespace {

// How many bytes at the end of a piece begin a character that they do not
// finish: a lead byte and fewer continuation bytes than it calls for.
size_t BytesOfCutCharacter(const std::string& piece) {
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

void ClipboardBytes::Append(const char* data, size_t n) {
  while (n > 0) {
    if (pieces_.empty() || pieces_.back().size() == pieceSize_) {
      pieces_.emplace_back();
      pieces_.back().reserve(std::min(pieceSize_, std::max(n, size_t{4096})));
    }
    std::string& piece = pieces_.back();
    const size_t take = std::min(n, pieceSize_ - piece.size());
    if (piece.capacity() < piece.size() + take) piece.reserve(pieceSize_);
    piece.append(data, take);
    data += take;
    n -= take;
    size_ += take;
  }
}

void ClipboardBytes::Clear() {
  std::vector<std::string>().swap(pieces_);
  size_ = 0;
}

void ClipboardBytes::CutAtFirstZero() {
  size_t kept = 0;
  for (size_t i = 0; i < pieces_.size(); ++i) {
    std::string& piece = pieces_[i];
    const void* zero = std::memchr(piece.data(), 0, piece.size());
    if (!zero) {
      kept += piece.size();
      continue;
    }
    piece.resize(static_cast<size_t>(static_cast<const char*>(zero) - piece.data()));
    pieces_.resize(i + 1);
    size_ = kept + piece.size();
    return;
  }
}

void ClipboardBytes::Decode(Encoding encoding, std::u16string& out) {
  // Each piece on its own, as the whole would be in one go: a character cut
  // at a piece's end goes on to the next piece with the rest of it, and so
  // does a CR that may be the first half of a CR LF.
  bool heldCr = false;
  for (size_t i = 0; i < pieces_.size(); ++i) {
    std::string& piece = pieces_[i];
    const bool last = i + 1 == pieces_.size();
    const size_t cut = encoding == Encoding::Utf8 && !last ? BytesOfCutCharacter(piece) : 0;
    const qsizetype whole = static_cast<qsizetype>(piece.size() - cut);
    QString text = encoding == Encoding::Utf8 ? QString::fromUtf8(piece.data(), whole)
                                              : QString::fromLatin1(piece.data(), whole);
    if (cut > 0) pieces_[i + 1].insert(0, piece, size_t(whole), cut);
    std::string().swap(piece);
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
  for (const std::string& piece : pieces_)
    breaks += static_cast<size_t>(
        std::count_if(piece.begin(), piece.end(), [](char b) { return b == '\r' || b == '\n'; }));
  std::u16string out;
  out.reserve(size_ + breaks);
  Decode(encoding, out);
  Clear();
  return out;
}

}  // namespace vellumor

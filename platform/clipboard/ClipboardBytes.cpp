#include "platform/clipboard/ClipboardBytes.h"

#include <QByteArrayView>
#include <QChar>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>

namespace vellumor {

namespace {

// Every lone CR and lone LF of out[0, length) becomes CR LF, working from the
// back into the room already there behind the text.
void BreaksToCrLfInPlace(std::u16string& out, size_t length) {
  size_t extra = 0;
  for (size_t i = 0; i < length; ++i) {
    if (out[i] == u'\n')
      extra += (i == 0 || out[i - 1] != u'\r') ? 1 : 0;
    else if (out[i] == u'\r')
      extra += (i + 1 == length || out[i + 1] != u'\n') ? 1 : 0;
  }
  out.resize(length + extra);
  char16_t* s = out.data();
  size_t j = length + extra;
  for (size_t i = length; i > 0 && j != i;) {
    const char16_t c = s[--i];
    if (c == u'\n') {
      s[--j] = u'\n';
      s[--j] = u'\r';
      if (i > 0 && s[i - 1] == u'\r') --i;
    } else if (c == u'\r') {
      s[--j] = u'\n';
      s[--j] = u'\r';
    } else {
      s[--j] = c;
    }
  }
}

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

size_t ClipboardBytes::Decode(Encoding encoding, std::u16string& out) {
  char16_t* const begin = out.data();
  char16_t* at = begin;
  // Each piece on its own, as the whole would be in one go: a character cut
  // at a piece's end goes on to the next piece with the rest of it.
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  for (size_t i = 0; i < pieces_.size(); ++i) {
    std::string& piece = pieces_[i];
    if (encoding == Encoding::Latin1) {
      for (const char b : piece) *at++ = static_cast<unsigned char>(b);
    } else {
      const size_t cut = i + 1 < pieces_.size() ? BytesOfCutCharacter(piece) : 0;
      const size_t whole = piece.size() - cut;
      QChar* end = utf8.appendToBuffer(reinterpret_cast<QChar*>(at),
                                       QByteArrayView(piece.data(), qsizetype(whole)));
      at = reinterpret_cast<char16_t*>(end);
      if (cut > 0) pieces_[i + 1].insert(0, piece, whole, cut);
    }
    std::string().swap(piece);
  }
  return static_cast<size_t>(at - begin);
}

std::u16string ClipboardBytes::TakeText(Encoding encoding) {
  CutAtFirstZero();
  // A byte is never more than one unit, and a CR or LF byte (the same in
  // UTF-8 and Latin-1) gains at most one: the text's buffer is made once.
  size_t breaks = 0;
  for (const std::string& piece : pieces_)
    breaks += static_cast<size_t>(
        std::count_if(piece.begin(), piece.end(), [](char b) { return b == '\r' || b == '\n'; }));
  std::u16string out(size_ + breaks + 1, u'\0');
  const size_t length = Decode(encoding, out);
  Clear();
  BreaksToCrLfInPlace(out, length);
  return out;
}

}  // namespace vellumor

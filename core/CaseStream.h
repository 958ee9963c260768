#pragma once

// A case mode and the exclusion pass over a text that arrives in pieces of
// any size, in bounded memory: the bytes written are those of converting the
// whole text at once, wherever the pieces happen to be cut.
//
//   CaseStream stream(kUpperCase, items, [&](std::string_view bytes) { write(bytes); });
//   while (read a piece) stream.Feed(piece);
//   stream.Finish();  // the end of the text
//
// The text is UTF-8. A byte-order mark at its start is passed on and is not
// part of the text converted. Bytes that are not UTF-8 are passed on as they
// came and stand, for the modes and the pass, for a unit that is no letter,
// no break and no delimiter. Nothing is trimmed or added: the end of the
// text counts as a line break for the pass (a listed last word is lowered as
// in the window), but no line break is written.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellumor {

// UTF-8 to UTF-16, a byte that is not part of a valid sequence becoming the
// lone low surrogate U+DC80 + (byte - 0x80): no valid text decodes to a lone
// surrogate, and no mapping changes one, so the encoder can tell it apart
// and give back the byte. Returns the units written to out (room for n + 1
// units is enough); *used is the bytes taken, which is all of them when
// `last`; otherwise an unfinished sequence at the end is left for the next
// call. *firstInvalid, when not null, receives the offset of the first
// escaped byte, if any.
size_t DecodeUtf8Escaped(const char* in, size_t n, bool last, char16_t* out, size_t* used,
                         std::optional<size_t>* firstInvalid);

// The reverse: a lone low surrogate in U+DC80..U+DCFF gives its byte back,
// every other unit (and surrogate pair) its UTF-8. out needs 3 bytes per
// unit and 4 more. A high surrogate at the end of the units is left unwritten unless
// `last`; *used is the units taken. Returns the bytes written.
size_t EncodeUtf8Escaped(const char16_t* in, size_t n, bool last, char* out, size_t* used);

// The same conversion of a whole text at once, in place: the mode, then the
// pass with the end of the text as a line break; nothing trimmed or added.
void ConvertWholeText(int mode, std::span<const std::u16string> items, std::u16string& text);

class CaseStream {
 public:
  using Sink = std::function<void(std::string_view bytes)>;

  // mode: 0..4 as in core/CaseModes.h. items: the exclusion list; empty for
  // no pass. The sink receives the converted bytes as they are ready.
  CaseStream(int mode, std::span<const std::u16string> items, Sink sink);

  void Feed(std::string_view bytes);
  // The end of the text: everything still held back is written.
  void Finish();

  // Where the first byte that is not UTF-8 stood, counted from the start of
  // the text (the byte-order mark included); nullopt when there was none.
  std::optional<uint64_t> FirstInvalidOffset() const { return firstInvalid_; }

 private:
  void StartText();
  void FeedBytes(const char* p, size_t n, bool last);
  size_t ConversionPrefix();
  void TakeUnits(size_t prefix, size_t count, bool last);
  void Emit(bool last);
  void Encode(const char16_t* units, size_t n);
  void Flush();

  int mode_;
  std::vector<std::u16string> items_;
  size_t longest_ = 0;  // the longest item's length in units; 0 for no pass
  Sink sink_;

  bool started_ = false;  // the byte-order mark has been decided on
  std::string head_;      // the first bytes while that is undecided
  std::string held_;      // an unfinished sequence at the end of a piece
  uint64_t fed_ = 0;      // offset of the next byte fed, from the start of the text
  std::optional<uint64_t> firstInvalid_;

  uint64_t seen_ = 0;         // source units converted so far
  char16_t lastSource_[2]{};  // the last two of them, the last one at [1]
  bool lastWasLetter_ = false;

  std::u16string source_;  // the prefix for the conversion, then the piece
  std::u16string window_;  // converted units: context already written, then pending
  size_t written_ = 0;     // how many units of window_ are written
  std::u16string passed_;  // window_ after the pass
  std::string out_;        // bytes for the sink: pending_ of them
  size_t pending_ = 0;
};

}  // namespace vellumor

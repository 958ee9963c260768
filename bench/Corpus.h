#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vellumor::bench {

// The benchmarks' one text: deterministic prose of `units` UTF-16 code units
// with CR LF lines and paragraphs, every sentence rule's punctuation, runs of
// two spaces, accented Latin, Greek, Cyrillic and CJK paragraphs and words,
// surrogate pairs, and controls (tabs, U+0015, U+0001, C1). The same call
// gives the same text on every machine.
std::u16string MakeCorpus(size_t units = 10'000'000);

// Text in scripts other than English only, one script per paragraph in
// equal shares: Cyrillic, Greek, Armenian, CJK and accented Latin, with
// CR LF line breaks, blank lines between paragraphs, runs of two spaces and
// the sentence punctuation. Deterministic like MakeCorpus.
std::u16string MakeWorldCorpus(size_t units = 10'000'000);

// An exclusion list of `count` items as a user would keep it: words of the
// corpus (most occur in it, a few do not), brand-like mixed case, phrases with
// inner spaces, and phrases that overlap single items ("new" and "new york"),
// no two equal when case is ignored. A longer list starts with the items of a
// shorter one. Any length can be asked for: once the corpus's words are used
// up, items are pairs of them.
std::vector<std::u16string> MakeExclusionList(size_t count);

// The list a user keeps over the years: MakeExclusionList(1000) first, then
// items that this text seldom or never holds: names, full names, phrases
// that share one word with the text, the vocabulary's rarest words,
// brand-like words. Its hits are nearly those of the first 1 000.
std::vector<std::u16string> MakeKeptExclusionList(size_t count);

}  // namespace vellumor::bench

// The exclusion pass as the item-by-item loop over a TStringy search copy:
// the obviously correct form the fast pass (ExclusionPass.cpp) is tested
// against. Slow for long lists, as each item is a search of its own.
#include <string>
#include <string_view>

#include "core/CaseModes.h"
#include "core/ExclusionPass.h"
#include "core/Stringy.h"

namespace vellumor {

namespace {

std::u16string Upper(std::u16string_view s) {
  std::u16string r(s);
  ToUpperInPlace(r);
  return r;
}

std::u16string Lower(std::u16string_view s) {
  std::u16string r(s);
  ToLowerInPlace(r);
  return r;
}

}  // namespace

std::u16string ExclusionTargetReference(std::u16string_view source,
                                        std::span<const std::u16string> items) {
  TStringy search(Upper(source));
  std::u16string target(source);
  const int64_t n = static_cast<int64_t>(target.size());
  for (const std::u16string& item : items) {
    const std::u16string key = Upper(item);
    const std::u16string low = Lower(item);
    const int64_t len = static_cast<int64_t>(item.size());
    for (int32_t pos = search.FindFirst(key); pos > 0; pos = search.FindNext()) {
      // pos is 1-based: the unit before is target[pos - 2], the one after
      // target[pos + len - 1].
      const bool before = pos == 1 || IsExclusionDelimiter(target[pos - 2]);
      const bool after = pos + len <= n && IsExclusionDelimiter(target[pos + len - 1]);
      if (before && after) target.replace(pos - 1, len, low);
    }
  }
  return target;
}

}  // namespace vellumor

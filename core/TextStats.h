#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vellumor {

bool IsWordDelimiter(char16_t c);
int32_t CountWords(std::u16string_view text);
// "Words: W ,  Characters: C ,  Spaces: S"
std::u16string StatusText(std::u16string_view text);

}  // namespace vellumor

// The settings reader against any bytes: it must neither crash nor misbehave,
// and whatever it accepts must survive our own write and read unchanged, since
// that is what happens to the file at every end of the program.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/CodePage.h"
#include "settings/ExclusionListStore.h"
#include "settings/FormPlacement.h"
#include "settings/FormStorage.h"
#include "settings/SettingsXml.h"

using namespace vellumor;

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "settings_reader_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  XmlParseResult first = ParseSettingsXml(bytes);
  if (!first.document) {
    if (first.error.line < 1 || first.error.reason.empty()) Fail("an error without line or reason");
    return 0;
  }

  const std::string written = WriteSettingsXml(*first.document);
  // Only a code page that gives ASCII other bytes (EBCDIC) writes others.
  const FileEncoding& encoding = first.document->encoding;
  const auto page = encoding.form == FileEncodingForm::EightBit ? FindCodePage(encoding.name)
                                                                : std::optional<CodePageInfo>();
  const bool asciiBytes = !page || page->keepsAscii;
  for (size_t i = 0; asciiBytes && i < written.size(); ++i) {
    const auto c = static_cast<unsigned char>(written[i]);
    const bool mark = i < 3 && (c == 0xEF || c == 0xBB || c == 0xBF || c == 0xFF || c == 0xFE);
    if (c >= 0x80 && !mark) Fail("the writer wrote a byte outside ASCII");
  }
  XmlParseResult second = ParseSettingsXml(written);
  if (!second.document) Fail("what the writer wrote does not read back");
  if (!(*second.document == *first.document)) Fail("the document changed on the way to the file");
  if (WriteSettingsXml(*second.document) != written) Fail("writing again changed the bytes");

  // What the program reads at its start.
  FormStorage storage(*first.document);
  const auto items = LoadExclusionItems(storage);
  if (items.size() > static_cast<size_t>(kMaxExclusionItems)) Fail("the count bound failed");
  FormPlacementEnvironment environment;
  environment.desktopWidth = 1920;
  environment.desktopHeight = 1080;
  environment.pointOnScreen = [](int x, int y) { return x >= 0 && x < 1920 && y >= 0 && y < 1080; };
  RestoreFormPlacement(storage, environment);
  return 0;
}

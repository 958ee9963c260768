// The global shortcuts' values of Form1: absent in older files, kept as text,
// an empty text for a mode without a key.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "settings/FormStorage.h"
#include "settings/GlobalShortcutStore.h"
#include "settings/SettingsXml.h"
#include "tests/settings/settings_test_support.h"

namespace vellumor {
namespace {

using testing::WithForm1;

// The form holds other values but no shortcut element, so each entry must come back as nullopt,
// not as an empty text.
TEST(GlobalShortcutValues, AFileFromBeforeTheShortcutsHasNone) {
  SettingsDocument document = WithForm1({{"ExclusionCount", u"-1"}, {"FormVersion", u"0"}});
  const FormStorage storage(document);
  for (const auto& text : LoadGlobalShortcutTexts(storage)) EXPECT_FALSE(text.has_value());
}

TEST(GlobalShortcutValues, EachModeReadsItsOwnElement) {
  // Only 2 and 4 are present, so a loader that filled entries in the order found, not by the
  // number in the name, would put Meta+U at index 0 and fail.
  SettingsDocument document = WithForm1({{"GlobalShortcut2", u"Meta+U"}, {"GlobalShortcut4", u""}});
  const GlobalShortcutTexts texts = LoadGlobalShortcutTexts(FormStorage(document));
  EXPECT_FALSE(texts[0].has_value());
  EXPECT_FALSE(texts[1].has_value());
  // Comparing the optional with a string also checks that it is set, since nullopt equals no
  // string.
  EXPECT_EQ(texts[2], std::u16string(u"Meta+U"));
  EXPECT_FALSE(texts[3].has_value());
  // Switched off is not the same as never set.
  EXPECT_EQ(texts[4], std::u16string());
}

TEST(GlobalShortcutValues, SavedBesideTheOtherValuesAndReadBack) {
  SettingsDocument document = WithForm1({{"ExclusionCount", u"0"}, {"Item0", u"apple"}});
  FormStorage storage(document);
  // Index 1 covers a mode without a key, index 4 a character that XML must escape.
  const std::array<std::u16string, kGlobalShortcutValues> texts = {
      u"Ctrl+Alt+1", u"", u"Ctrl+Alt+3", u"Ctrl+Shift+F7", u"Alt+&"};
  SaveGlobalShortcutTexts(storage, texts);

  const std::string xml = WriteSettingsXml(document);
  // The empty text still gets an element; left out, it would read back as never set.
  EXPECT_NE(xml.find("<GlobalShortcut1/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<GlobalShortcut4>Alt+&amp;</GlobalShortcut4>"), std::string::npos) << xml;
  XmlParseResult again = ParseSettingsXml(xml);
  // ASSERT, because the lines below dereference the document.
  ASSERT_TRUE(again.document.has_value()) << again.error.reason;
  const GlobalShortcutTexts read = LoadGlobalShortcutTexts(FormStorage(*again.document));
  for (int mode = 0; mode < kGlobalShortcutValues; ++mode) EXPECT_EQ(read[mode], texts[mode]);
  // The fallback is empty, so an item lost in the save fails here.
  EXPECT_EQ(FormStorage(*again.document).ReadString("Item0", u""), u"apple");
}

TEST(GlobalShortcutValues, AReadOnlyFileKeepsWhatItHad) {
  SettingsDocument document = WithForm1({{"GlobalShortcut0", u"Ctrl+Alt+1"}});
  FormStorage storage(document, kMainFormName, /*readOnly=*/true);
  // Index 0 tries to replace a value, index 1 to add one; neither may reach the document.
  SaveGlobalShortcutTexts(storage, {u"F1", u"F2", u"F3", u"F4", u"F5"});
  const GlobalShortcutTexts texts = LoadGlobalShortcutTexts(storage);
  EXPECT_EQ(texts[0], std::u16string(u"Ctrl+Alt+1"));
  EXPECT_FALSE(texts[1].has_value());
}

}  // namespace
}  // namespace vellumor

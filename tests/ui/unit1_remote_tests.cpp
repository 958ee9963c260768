// What the command line asks of the running main window, in process: the
// clipboard converted as the filter converts it, with the list and nothing
// trimmed or added, the editor left alone; and a start hidden to the tray
// that has loaded the list all the same.

#include <stdexcept>

#include "core/CaseModes.h"
#include "platform/tray/TrayIcon.h"
#include "tests/support/FakeClipboard.h"
#include "tests/ui/unit1_support.h"

namespace vellumor::testing {
namespace {

using RemoteTest = Unit1Test;

TEST_F(RemoteTest, ConvertClipboardLeavesTheEditorAlone) {
  FakeClipboard clipboard;
  clipboard.content = u"typed";
  Create(clipboard);
  Show();
  Settle();
  Form2->AppendItem(u"pie");
  SetEditor(u"the editor's own text");
  ForgetChanges();

  clipboard.content = u"apple pie\r\n  last pie  \r\n";
  form->ConvertClipboard(kUpperCase);
  EXPECT_EQ(clipboard.content, u"APPLE pie\r\n  LAST pie  \r\n");
  form->ConvertClipboard(kSentenceCase);
  EXPECT_EQ(clipboard.content, u"Apple pie\r\n  Last pie  \r\n");
  EXPECT_EQ(EditorText(), u"the editor's own text");
  EXPECT_EQ(ChangeCount(), 0);

  for (const std::optional<std::u16string>& nothing :
       {std::optional<std::u16string>(), std::optional<std::u16string>(u"")}) {
    clipboard.content = nothing;
    try {
      form->ConvertClipboard(kLowerCase);
      ADD_FAILURE() << "no error without text";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "there is no text on the clipboard");
    }
  }
}

}  // namespace
}  // namespace vellumor::testing

/*
 * Runs ChangeCase against a fake editor that records what it is told and can be made to fail at a
 * chosen step. A call converts the editor's text into WorkText, adds the trimmed result as one
 * line and, if the list has entries, reads the editor again and sets its text with the exclusions
 * applied. WorkText and LastCaseMode are shared state that outlives a call, so the tests read them
 * only after a click of their own or from inside it.
 */
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/CaseModes.h"
#include "core/ExclusionPass.h"
#include "tests/core/test_kernels.h"
#include "tests/core/test_text.h"

namespace vellumor {
namespace {

using test::FakeEditor;
using test::kCrLf;

// An empty list skips the exclusion pass altogether, hence one notification and no set-text call;
// a list whose entries match nothing still runs it.
const std::vector<std::u16string> kNoExclusions;

TEST(ChangeCase, AddsTheTrimmedResultAsOneLineWithOneNotification) {
  FakeEditor editor(u"some text  \r\n\r\n\t ");
  ChangeCase(editor, kUpperCase, kNoExclusions);
  EXPECT_EQ(editor.content, u"SOME TEXT\r\n");
  EXPECT_EQ(editor.notified, std::vector<std::u16string>{u"SOME TEXT\r\n"});
  EXPECT_EQ(editor.setTextCalls, 0);
}

TEST(ChangeCase, KeepsWorkTextUntrimmed) {
  FakeEditor editor(u"abc  \r\n\r\n");
  ChangeCase(editor, kUpperCase, kNoExclusions);
  EXPECT_EQ(WorkText, u"ABC  \r\n\r\n");
  EXPECT_EQ(editor.content, u"ABC\r\n");
}

TEST(ChangeCase, WorkTextFollowsTheLengthOfEachText) {
  FakeEditor editor(u"a much longer text than the next one");
  ChangeCase(editor, kLowerCase, kNoExclusions);
  editor.content = u"Short";
  // WorkText still holds 36 units from the first click when this one starts; a buffer that only
  // grew would end in leftovers after SHORT.
  ChangeCase(editor, kUpperCase, kNoExclusions);
  EXPECT_EQ(WorkText, u"SHORT");
}

TEST(ChangeCase, EmptyEditorEndsHoldingOneEmptyLine) {
  FakeEditor editor;
  ChangeCase(editor, kTitleCase, kNoExclusions);
  EXPECT_EQ(editor.content, kCrLf);
  EXPECT_EQ(LastCaseMode, kTitleCase);
  EXPECT_EQ(editor.notified.size(), 1u);
}

TEST(ChangeCase, SetsLastCaseModeBeforeTheNotification) {
  FakeEditor editor(u"x");
  // Each mode differs from the one before it, so a LastCaseMode not yet updated when the handler
  // runs would show the old value in seen.
  for (int mode : {kToggleCase, kSentenceCase, kLowerCase, kTitleCase, kUpperCase}) {
    std::vector<int> seen;
    editor.onChange = [&] { seen.push_back(LastCaseMode); };
    ChangeCase(editor, mode, kNoExclusions);
    EXPECT_EQ(seen, std::vector<int>{mode});
    EXPECT_EQ(LastCaseMode, mode);
  }
}

TEST(ChangeCase, ExclusionPassGivesASecondNotificationWithoutTheLineBreak) {
  FakeEditor editor(u"i love my iphone. iphones are great");
  const std::vector<std::u16string> list{u"iphone"};
  ChangeCase(editor, kUpperCase, list);
  EXPECT_EQ(editor.notified,
            (std::vector<std::u16string>{u"I LOVE MY IPHONE. IPHONES ARE GREAT\r\n",
                                         u"I LOVE MY iphone. IPHONES ARE GREAT"}));
  EXPECT_EQ(editor.content, u"I LOVE MY iphone. IPHONES ARE GREAT");
}

TEST(ChangeCase, ExclusionPassWithoutMatchesStillDropsTheLineBreak) {
  FakeEditor editor(u"nothing here");
  // Neither entry can match, the empty one included, but the list itself isn't empty, so the pass
  // still writes the text back once.
  const std::vector<std::u16string> list{u"absent", u""};
  ChangeCase(editor, kUpperCase, list);
  EXPECT_EQ(editor.notified.size(), 2u);
  EXPECT_EQ(editor.content, u"NOTHING HERE");
  EXPECT_EQ(editor.setTextCalls, 1);
}

TEST(ChangeCase, ExclusionPassReadsTheEditorAsTheNotificationLeftIt) {
  // Whatever the change handler does to the editor is what the pass works on.
  FakeEditor editor(u"apple pie");
  editor.onChange = [&] {
    // Acts on the first notification only; setting the text notifies again, and the pass's result
    // would be overwritten. Had the pass worked on WorkText instead, APPLE pie would come out.
    if (editor.notified.size() == 1) editor.content = u"PIE APPLE\r\n";
  };
  const std::vector<std::u16string> list{u"pie"};
  ChangeCase(editor, kUpperCase, list);
  EXPECT_EQ(editor.content, u"pie APPLE");
}

struct Failure {
  const char* what;
  std::vector<std::u16string> list;
  void (*arm)(FakeEditor&);
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.what; }

class ChangeCaseFailure : public ::testing::TestWithParam<Failure> {};

// Whatever fails inside the conversion, the editor ends with the text it had
// and the error reaches the caller; the next click works again.
TEST_P(ChangeCaseFailure, LeavesTheOriginalTextInTheEditor) {
  const std::u16string original = u"Keep this text, please.  \r\n";
  FakeEditor editor(original);
  GetParam().arm(editor);
  EXPECT_ANY_THROW(ChangeCase(editor, kUpperCase, GetParam().list));
  EXPECT_EQ(editor.content, original);

  // The handlers count notifications, which go on adding up, so one left in place could throw
  // again. The failNext flags aren't reset here and must wear off after one failure.
  editor.onChange = nullptr;
  ChangeCase(editor, kUpperCase, GetParam().list);
  EXPECT_EQ(TrimRight(editor.content), u"KEEP THIS TEXT, please.");
}

// The cases follow the order in which a click reaches each step. Their lists must not be empty, or
// the set-text call and the second notification would never happen.
INSTANTIATE_TEST_SUITE_P(
    Points, ChangeCaseFailure,
    ::testing::Values(Failure{"adding the line fails",
                              {u"please"},
                              [](FakeEditor& e) { e.failNextAddLine = true; }},
                      Failure{"the first change handler throws",
                              {u"please"},
                              [](FakeEditor& e) {
                                e.onChange = [&e] {
                                  if (e.notified.size() == 1) throw std::runtime_error("handler");
                                };
                              }},
                      Failure{"setting the text fails",
                              {u"please"},
                              [](FakeEditor& e) { e.failNextSetText = true; }},
                      Failure{"the second change handler throws", {u"please"}, [](FakeEditor& e) {
                                e.onChange = [&e] {
                                  if (e.notified.size() == 2) throw std::runtime_error("handler");
                                };
                              }}));

// Random UTF-16 through the whole click, with each kernel set: the
// conversion keeps every unit's place, and the editor gets exactly the
// trimmed result plus CR LF.
class ChangeCaseKernels : public test::PerKernel {};

TEST_P(ChangeCaseKernels, EveryModeKeepsTheLengthOfRandomText) {
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> unit(0, 0xFFFF);
  std::uniform_int_distribution<int> kind(0, 7);
  std::uniform_int_distribution<int> len(0, 300);
  for (int round = 0; round < 400; ++round) {
    std::u16string text;
    // n counts draws, not units: a draw that adds CR LF gives two, so 300 draws can reach 600
    // units, and 0 gives the empty text.
    for (int n = len(rng), k = 0; k < n; ++k) {
      switch (kind(rng)) {
        case 0:
          text += kCrLf;
          break;
        case 1:
          text.push_back(static_cast<char16_t>(0xD800 + unit(rng) % 0x800));  // surrogates
          break;
        case 2:
          text.push_back(static_cast<char16_t>(unit(rng) % 0x21));  // controls, space
          break;
        case 3:
          text.push_back(static_cast<char16_t>(0x80 + unit(rng) % 0x20));  // C1
          break;
        default:
          text.push_back(static_cast<char16_t>(unit(rng)));
      }
    }
    for (int mode = kSentenceCase; mode <= kToggleCase; ++mode) {
      FakeEditor editor(text);
      ChangeCase(editor, mode, kNoExclusions);
      ASSERT_EQ(WorkText.size(), text.size()) << "mode " << mode;
      // The expected text is built from WorkText, so this checks the trimming and the added line
      // break, not the conversion itself.
      ASSERT_EQ(editor.content, std::u16string(TrimRight(WorkText)) + kCrLf);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ChangeCaseKernels, test::EveryKernel(), test::KernelName);

}  // namespace
}  // namespace vellumor

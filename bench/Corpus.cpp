/*
 * Builds UTF-16 benchmark text and exclusion lists out of constant word tables and numbers drawn
 * from fixed seeds. The text makers add paragraph after paragraph to one string, each sentence
 * word by word, until the wanted length is reached, and then cut the string to size. The list
 * makers draw on the same tables and the same ranked vocabulary, so that many of their items can
 * occur in the text. Each public function runs its own generator, and the order of draws is part
 * of the result: one draw added, dropped or moved changes what follows it. Shared data sits in
 * function-local statics that are filled on first use and only read afterwards.
 */
#include "bench/Corpus.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string_view>

namespace vellumor::bench {

namespace {

// splitmix64: the standard library's distributions differ between
// implementations, so the corpus draws its own numbers.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  // Steps the state by an odd constant, so it passes through all 2^64 values before it repeats,
  // then mixes a copy of it into the result. The sums and products rely on unsigned overflow
  // wrapping.
  uint64_t Next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 <= result < n
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  // true with probability percent / 100
  bool Chance(unsigned percent) { return Below(100) < percent; }

 private:
  // The whole state: two generators with the same seed give the same sequence.
  uint64_t s_;
};

// One outcome of a weighted draw, taken when the roll is under `below` and
// not under any earlier outcome's bound.
struct Choice {
  // An exclusive bound that runs on from the entry before, not a share of its own: 8 then 9 gives
  // the first entry eight rolls and the second just one.
  size_t below;
  // A view of a string literal in the calls here, so what Pick returns stays valid after the
  // temporary array of choices is gone.
  std::u16string_view text;
};

// Rolls once under `range`; a roll past every bound gives nothing.
template <size_t N>
std::u16string_view Pick(Rng& rng, size_t range, const Choice (&choices)[N]) {
  // One number is spent whatever the outcome, so the draws that follow stay in step even when
  // nothing is picked.
  const size_t roll = rng.Below(range);
  // The first match wins, so entries must stand in rising order. With bounds 8, 9, 10 and 11 a
  // roll of 8 takes the second entry and a roll of 50 falls through.
  for (const Choice& c : choices)
    if (roll < c.below) return c.text;
  // An empty view, which callers can append without a check.
  return {};
}

// The corpus only ever raises ASCII; other letters come already cased.
char16_t AsciiUpper(char16_t c) {
  // 'a' is 0x61 and 'A' is 0x41, hence 0x20. Units outside a to z, surrogate halves included, pass
  // unchanged, so raising text never alters its length or breaks a pair.
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
}

// The order matters: a word's position becomes its rank in English(), and earlier words are drawn
// more often. Each piece but the last ends in a space because adjacent literals are joined;
// without it the last word of one line would fuse with the first of the next.
constexpr std::u16string_view kEnglish =
    u"the of and to a in is it you that he was for on are with as I his they be at one have "
    u"this from or had by not word but what some we can out other were all there when up use "
    u"your how said an each she which do their time if will way about many then them write "
    u"would like so these her long make thing see him two has look more day could go come did "
    u"number sound no most people my over know water than call first who may down side been "
    u"now find any new work part take get place made live where after back little only round "
    u"man year came show every good me give our under name very through just form sentence "
    u"great think say help low line differ turn cause much mean before move right boy old too "
    u"same tell does set three want air well also play small end put home read hand port large "
    u"spell add even land here must big high such follow act why ask men change went light "
    u"kind off need house picture try us again animal point mother world near build self earth "
    u"father head stand own page should country found answer school grow study still learn "
    u"plant cover food sun four between state keep eye never last let thought city tree cross "
    u"farm hard start might story saw far sea draw left late run don't while press close night "
    u"real life few north open seem together next white children begin got walk example ease "
    u"paper group always music those both mark often letter until mile river car feet care "
    u"second book carry took science eat room friend began idea fish mountain stop once base "
    u"hear horse cut sure watch color face wood main enough plain girl usual young ready above "
    u"ever red list though feel talk bird soon body dog family direct pose leave song measure "
    u"door product black short numeral class wind question happen complete ship area half rock "
    u"order fire south problem piece told knew pass since top whole king space heard best hour "
    u"better true during hundred five remember step early hold west ground interest reach fast "
    u"verb sing listen six table travel less morning ten simple several vowel toward war lay "
    u"against pattern slow center love person money serve appear road map rain rule govern "
    u"pull cold notice voice unit power town fine certain fly fall lead cry dark machine note "
    u"wait plan figure star box noun field rest correct able pound done beauty drive stood "
    u"contain front teach week final gave green oh quick develop ocean warm free minute strong "
    u"special mind behind clear tail produce fact street inch multiply nothing course stay "
    u"wheel full force blue object decide surface deep moon island foot system busy test "
    u"record boat common gold possible plane stead dry wonder laugh thousand ago ran check game "
    u"shape equate hot miss brought heat snow tire bring yes distant fill east paint language "
    u"among it's isn't we'll o'neil mcdonald-smith e-mail well-known";

constexpr std::u16string_view kBrands =
    u"iPhone McDonald YouTube PayPal eBay LinkedIn PowerPoint JavaScript iPad MacBook GitHub "
    u"WordPress DreamWorks FedEx PlayStation";

// Phrases the text uses as they stand, so that list items with inner spaces
// occur, overlapping items of one word ("new", "york", "city").
constexpr std::u16string_view kPhrases[] = {
    u"new york",   u"new york city", u"york city",   u"san francisco", u"los angeles",
    u"hong kong",  u"real estate",   u"ice cream",   u"high school",   u"united states",
    u"new jersey", u"post office",   u"living room", u"dead end",      u"part time"};

constexpr std::u16string_view kLatin =
    u"caf\u00e9 na\u00efve fa\u00e7ade \u00fcber stra\u00dfe \u00c5ngstr\u00f6m d\u00e9j\u00e0 "
    u"pi\u00f1ata se\u00f1or cr\u00e8me br\u00fbl\u00e9e Z\u00fcrich Krak\u00f3w "
    u"\u0142\u00f3d\u017a "
    u"sm\u00f6rg\u00e5sbord \u00e6ther \u00d8resund \u00de\u00f3r \u00e9t\u00e9 "
    u"\u00e0 l'\u00e9cole co\u00f6perate M\u00fcnchen G\u00f6teborg \u00c9milie \u0160koda "
    u"\u017eivot \u0153uvre \u00c6sir m\u00e4dchen fran\u00e7ais espa\u00f1ol portugu\u00eas "
    u"\u00eele h\u00f4tel ma\u00eetre gar\u00e7on \u00e2ge s\u00fc\u00df \u00dfig \u00ff";

// AsciiUpper leaves these letters alone, so a capital form occurs only where the table spells it
// out, as in the one word written all in capitals. Several words end in the final form of sigma.
constexpr std::u16string_view kGreek =
    u"\u03bb\u03cc\u03b3\u03bf\u03c2 \u03b1\u03bb\u03ae\u03b8\u03b5\u03b9\u03b1 "
    u"\u0391\u03b8\u03ae\u03bd\u03b1 \u03b5\u03bb\u03b5\u03c5\u03b8\u03b5\u03c1\u03af\u03b1 "
    u"\u03b8\u03ac\u03bb\u03b1\u03c3\u03c3\u03b1 \u03bf\u03c5\u03c1\u03b1\u03bd\u03cc\u03c2 "
    u"\u03c6\u03c9\u03c2 \u03c8\u03c5\u03c7\u03ae \u03ba\u03b1\u03b9 \u03c4\u03bf "
    u"\u03b5\u03af\u03bd\u03b1\u03b9 \u03bc\u03b5 \u0395\u039b\u039b\u0391\u0394\u0391 "
    u"\u03c3\u03bf\u03c6\u03af\u03b1 \u03ac\u03bd\u03b8\u03c1\u03c9\u03c0\u03bf\u03c2";

constexpr std::u16string_view kCyrillic =
    u"\u043f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440 \u041c\u043e\u0441\u043a\u0432\u0430 "
    u"\u043a\u043d\u0438\u0433\u0430 \u0447\u0435\u043b\u043e\u0432\u0435\u043a "
    u"\u0432\u0440\u0435\u043c\u044f \u0436\u0438\u0437\u043d\u044c \u0441\u043b\u043e\u0432\u043e "
    u"\u0434\u0435\u043b\u043e \u0438 \u0432 \u043d\u0435 \u043d\u0430 \u0447\u0442\u043e "
    u"\u0417\u0414\u0420\u0410\u0412\u0421\u0422\u0412\u0423\u0419\u0422\u0415 "
    u"\u0434\u0440\u0443\u0433 \u0433\u043e\u0440\u043e\u0434 \u041a\u0438\u0435\u0432 "
    u"\u0451\u043b\u043a\u0430 \u0457\u0436\u0430\u043a";

// More of each script, for the text written in those scripts only.
constexpr std::u16string_view kArmenian =
    u"\u0562\u0561\u0580\u0587 \u0561\u0577\u056d\u0561\u0580\u0570 "
    u"\u0540\u0561\u0575\u0561\u057d\u057f\u0561\u0576 \u0563\u056b\u0580\u0584 "
    u"\u0574\u0561\u0580\u0564 \u056a\u0561\u0574\u0561\u0576\u0561\u056f "
    u"\u056f\u0575\u0561\u0576\u0584 \u0562\u0561\u057c \u0584\u0561\u0572\u0561\u0584 "
    u"\u0568\u0576\u056f\u0565\u0580 \u0535\u0580\u0587\u0561\u0576 "
    u"\u056c\u0578\u0582\u0575\u057d \u057b\u0578\u0582\u0580 \u057d\u0565\u0580 "
    u"\u057f\u0578\u0582\u0576 \u0565\u0580\u056f\u056b\u0580 \u0574\u0561\u0575\u0580 "
    u"\u0570\u0561\u0575\u0580 \u0585\u0580 \u0563\u056b\u0577\u0565\u0580 \u0561\u0580\u0587 "
    u"\u056e\u0578\u057e \u056c\u0565\u057c \u0573\u0561\u0576\u0561\u057a\u0561\u0580\u0570 "
    u"\u0564\u057a\u0580\u0578\u0581 \u0578\u0582\u057d\u0561\u0576\u0578\u0572 "
    u"\u0563\u0578\u0580\u056e \u056d\u0578\u057d\u0584 \u0570\u0561\u0581 "
    u"\u0540\u0531\u0545\u0531\u054d\u054f\u0531\u0546 \u0531\u0580\u0561\u0580\u0561\u057f "
    u"\u0587 \u0578\u0582 \u0567 \u0565\u0574";

constexpr std::u16string_view kGreekMore =
    u"\u03ba\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 "
    u"\u03b5\u03c5\u03c7\u03b1\u03c1\u03b9\u03c3\u03c4\u03ce "
    u"\u03c0\u03b1\u03c1\u03b1\u03ba\u03b1\u03bb\u03ce \u03c3\u03ae\u03bc\u03b5\u03c1\u03b1 "
    u"\u03b1\u03cd\u03c1\u03b9\u03bf \u03ae\u03bb\u03b9\u03bf\u03c2 "
    u"\u03b8\u03ac\u03bb\u03b1\u03c3\u03c3\u03b1 \u03bf\u03c5\u03c1\u03b1\u03bd\u03cc\u03c2 "
    u"\u03ac\u03bd\u03b8\u03c1\u03c9\u03c0\u03bf\u03c2 "
    u"\u03b3\u03c5\u03bd\u03b1\u03af\u03ba\u03b1 \u03c0\u03b1\u03b9\u03b4\u03af "
    u"\u03c3\u03c0\u03af\u03c4\u03b9 \u03b4\u03c1\u03cc\u03bc\u03bf\u03c2 "
    u"\u03c0\u03cc\u03bb\u03b7 \u03c7\u03ce\u03c1\u03b1 \u03b3\u03bb\u03ce\u03c3\u03c3\u03b1 "
    u"\u03b9\u03c3\u03c4\u03bf\u03c1\u03af\u03b1 \u03bc\u03bf\u03c5\u03c3\u03b9\u03ba\u03ae "
    u"\u0395\u03bb\u03bb\u03ac\u03b4\u03b1 \u0391\u03b8\u03ae\u03bd\u03b1 "
    u"\u0398\u03b5\u03c3\u03c3\u03b1\u03bb\u03bf\u03bd\u03af\u03ba\u03b7 "
    u"\u039a\u0391\u039b\u0397\u039c\u0395\u03a1\u0391 \u03c8\u03c9\u03bc\u03af "
    u"\u03bd\u03b5\u03c1\u03cc \u03c6\u03af\u03bb\u03bf\u03c2";

constexpr std::u16string_view kCyrillicMore =
    u"\u0437\u0434\u0440\u0430\u0432\u0441\u0442\u0432\u0443\u0439\u0442\u0435 "
    u"\u0441\u043f\u0430\u0441\u0438\u0431\u043e "
    u"\u043f\u043e\u0436\u0430\u043b\u0443\u0439\u0441\u0442\u0430 "
    u"\u0441\u0435\u0433\u043e\u0434\u043d\u044f \u0437\u0430\u0432\u0442\u0440\u0430 "
    u"\u0441\u043e\u043b\u043d\u0446\u0435 \u043c\u043e\u0440\u0435 \u043d\u0435\u0431\u043e "
    u"\u0447\u0435\u043b\u043e\u0432\u0435\u043a \u0436\u0435\u043d\u0449\u0438\u043d\u0430 "
    u"\u0440\u0435\u0431\u0451\u043d\u043e\u043a \u0434\u043e\u043c "
    u"\u0443\u043b\u0438\u0446\u0430 \u0433\u043e\u0440\u043e\u0434 "
    u"\u0441\u0442\u0440\u0430\u043d\u0430 \u044f\u0437\u044b\u043a "
    u"\u0438\u0441\u0442\u043e\u0440\u0438\u044f \u043c\u0443\u0437\u044b\u043a\u0430 "
    u"\u0420\u043e\u0441\u0441\u0438\u044f \u041c\u043e\u0441\u043a\u0432\u0430 "
    u"\u041f\u0435\u0442\u0435\u0440\u0431\u0443\u0440\u0433 "
    u"\u041f\u0420\u0418\u0412\u0415\u0422 \u0445\u043b\u0435\u0431 \u0432\u043e\u0434\u0430 "
    u"\u0434\u0440\u0443\u0433 \u0423\u043a\u0440\u0430\u0457\u043d\u0430 "
    u"\u041a\u0438\u0457\u0432 \u0457\u0436\u0430\u043a \u0491\u0430\u043d\u043e\u043a";

constexpr std::u16string_view kLatinMore =
    u"le caf\u00e9 de la rue est tr\u00e8s agr\u00e9able o\u00f9 l'\u00e9t\u00e9 "
    u"d\u00e9j\u00e0 No\u00ebl gar\u00e7on \u00e0 c\u00f4t\u00e9 \u00e9l\u00e8ve \u00fcber "
    u"sch\u00f6n M\u00e4dchen Stra\u00dfe gr\u00fcn K\u00f6ln Z\u00fcrich \u00c6r\u00f8 "
    u"s\u00f8ster bl\u00e5b\u00e6r \u0141\u00f3d\u017a \u017ad\u017ab\u0142o "
    u"\u017c\u00f3\u0142w Krak\u00f3w Gda\u0144sk p\u0159\u00edli\u0161 "
    u"\u017elu\u0165ou\u010dk\u00fd k\u016f\u0148 \u00fap\u011bl \u010f\u00e1belsk\u00e9 "
    u"\u00f3dy \u0160\u0165astn\u00fd \u0130stanbul \u0131\u015f\u0131k A\u011fr\u0131 "
    u"\u015feker \u00e1rv\u00edzt\u0171r\u0151 t\u00fck\u00f6rf\u00far\u00f3g\u00e9p "
    u"Espa\u00f1a ni\u00f1o a\u00f1o ma\u00f1ana canci\u00f3n S\u00e3o Paulo a\u00e7\u00e3o "
    u"cora\u00e7\u00e3o";

// Runs of CJK without spaces between words, as those scripts are written.
constexpr std::u16string_view kCjk[] = {u"\u4e2d\u6587",
                                        u"\u65e5\u672c\u8a9e",
                                        u"\u6f22\u5b57",
                                        u"\u6771\u4eac",
                                        u"\u5317\u4eac",
                                        u"\u4e16\u754c",
                                        u"\u4f60\u597d",
                                        u"\u5b66\u751f",
                                        u"\u3042\u308a\u304c\u3068\u3046",
                                        u"\ud55c\uad6d\uc5b4",
                                        u"\u30ab\u30bf\u30ab\u30ca",
                                        u"\U00020000\u4eba"};

// Surrogate pairs: emoji, mathematical letters, Deseret (which has case in
// full Unicode but not code unit by code unit).
constexpr std::u16string_view kAstral[] = {u"\U0001F600", u"\U0001F389", u"\U0001D400\U0001D401",
                                           u"\U00010400\U00010428", u"\U0001F44D\U0001F3FD"};

// The results are views into s, so s must outlive them; the callers pass the constant tables.
std::vector<std::u16string_view> Split(std::u16string_view s) {
  std::vector<std::u16string_view> r;
  size_t at = 0;
  while (at < s.size()) {
    size_t end = s.find(u' ', at);
    if (end == std::u16string_view::npos) end = s.size();
    // Doubled, leading or trailing spaces give no empty word, so a random pick from the result
    // always has at least one unit.
    if (end > at) r.push_back(s.substr(at, end - at));
    // After the last word this lies one past the size, which ends the loop: for "a b" it goes 0,
    // 2, 4.
    at = end + 1;
  }
  return r;
}

// Made-up words, so the vocabulary is as wide as a long document's. Another
// seed gives words of the same sounds that the text mostly does not hold.
std::vector<std::u16string> MadeUpWords(size_t count, uint64_t seed = 7) {
  // 30 onsets, 9 vowels and 10 codas make 2,700 combinations for one syllable. The empty coda
  // leaves a syllable open.
  constexpr std::u16string_view onsets[] = {u"b",  u"c",  u"d",  u"f",  u"g",  u"h",  u"j",  u"k",
                                            u"l",  u"m",  u"n",  u"p",  u"r",  u"s",  u"t",  u"v",
                                            u"w",  u"z",  u"br", u"ch", u"cl", u"dr", u"fl", u"gr",
                                            u"pl", u"pr", u"sh", u"st", u"th", u"tr"};
  constexpr std::u16string_view vowels[] = {u"a",  u"e",  u"i",  u"o", u"u",
                                            u"ai", u"ea", u"ou", u"io"};
  constexpr std::u16string_view codas[] = {u"",  u"n", u"r",  u"s",  u"t",
                                           u"l", u"m", u"nd", u"st", u"ck"};
  Rng rng(seed);
  std::vector<std::u16string> words;
  words.reserve(count);
  // Repeats are not filtered, and a result can equal a real word: "s", "ea" and the empty coda
  // give "sea". Callers that need distinct or foreign words must check for themselves.
  while (words.size() < count) {
    std::u16string w;
    // One to three syllables; the count is drawn once, ahead of the parts.
    for (size_t k = 1 + rng.Below(3); k > 0; --k) {
      w += onsets[rng.Below(std::size(onsets))];
      w += vowels[rng.Below(std::size(vowels))];
      w += codas[rng.Below(std::size(codas))];
    }
    words.push_back(std::move(w));
  }
  return words;
}

// Two parallel vectors of equal length. cumulative[i] is the sum of the weights of words 0 to i,
// so it rises all the way, can be searched by halves, and ends with the total.
struct Vocabulary {
  std::vector<std::u16string> words;  // by rank: frequent first
  std::vector<double> cumulative;     // Zipf weights, summed
};

// Built once, on first use; C++ lets one thread run the initialiser while others wait. References
// to its words stay good because nothing changes it afterwards.
const Vocabulary& English() {
  static const Vocabulary v = [] {
    Vocabulary r;
    // The real words go in first and take the low, frequent ranks; the made-up ones form the long
    // tail. Code that counts back from the end of the vocabulary relies on this order.
    for (auto w : Split(kEnglish)) r.words.emplace_back(w);
    for (auto& w : MadeUpWords(4000)) r.words.push_back(std::move(w));
    double sum = 0;
    for (size_t i = 0; i < r.words.size(); ++i) {
      // Rank 0 weighs 1 / 2.7, about 0.37, rank 1 about 0.27 and rank 300 about 0.0033. The offset
      // flattens the top: without it a rank counted from 1 would give the first word twice the
      // weight of the second.
      sum += 1.0 / (static_cast<double>(i) + 2.7);
      r.cumulative.push_back(sum);
    }
    return r;
  }();
  return v;
}

const std::u16string& ZipfWord(Rng& rng, const Vocabulary& v) {
  // The upper 53 bits fill a double's precision exactly. Times 2^-53 they give a value from 0 up
  // to but not including 1, which is then stretched to the total weight. The vocabulary must not
  // be empty, since back() needs an element.
  const double x = static_cast<double>(rng.Next() >> 11) * 0x1.0p-53 * v.cumulative.back();
  // Finds the first sum not below x, so each word is hit in proportion to its weight: with sums
  // 0.37, 0.64 and 0.85 an x of 0.5 gives index 1.
  const size_t i =
      std::lower_bound(v.cumulative.begin(), v.cumulative.end(), x) - v.cumulative.begin();
  // The clamp keeps the index valid even if x were to lie above the last sum.
  return v.words[std::min(i, v.words.size() - 1)];
}

void AppendCapitalised(std::u16string& out, std::u16string_view w) {
  if (w.empty()) return;
  // The old end is where the word's first unit lands. An index is kept rather than a pointer
  // because the append may move the buffer.
  const size_t at = out.size();
  out.append(w);
  out[at] = AsciiUpper(out[at]);
}

void AppendUpper(std::u16string& out, std::u16string_view w) {
  for (char16_t c : w) out.push_back(AsciiUpper(c));
}

// Paragraph kinds of MakeCorpus. MakeWorldCorpus numbers its own five, with Armenian where this
// has English.
enum class Script { English, Latin, Greek, Cyrillic, Cjk };

// Adds one item without any space around it. Greek and Cyrillic return straight from their own
// tables; English, and Latin part of the time, go on to the mix below the switch.
void AppendWord(std::u16string& out, Rng& rng, Script script) {
  static const auto latin = Split(kLatin);
  static const auto greek = Split(kGreek);
  static const auto cyrillic = Split(kCyrillic);
  static const auto brands = Split(kBrands);
  switch (script) {
    case Script::Latin:
      // The other 40 percent leave the switch for the common mix, so a Latin paragraph is accented
      // words set among English ones.
      if (rng.Chance(60)) {
        out += latin[rng.Below(latin.size())];
        return;
      }
      break;
    case Script::Greek:
      out += greek[rng.Below(greek.size())];
      return;
    case Script::Cyrillic:
      out += cyrillic[rng.Below(cyrillic.size())];
      return;
    // MakeCorpus sends its CJK paragraphs to AppendCjkSentence instead, so this value does not
    // arrive here from it.
    case Script::Cjk:
    case Script::English:
      break;
  }
  // One roll in 1000 against rising bounds, each share being the gap to the bound before: 12
  // brands, 18 phrases, 12 Latin, 6 Greek, 6 Cyrillic, 4 astral, 8 numbers, 4 names, 3 shouted,
  // and the remaining 927 plain words.
  const unsigned roll = static_cast<unsigned>(rng.Below(1000));
  if (roll < 12) {
    out += brands[rng.Below(brands.size())];
  } else if (roll < 30) {
    // A phrase brings its own inner spaces but counts as one word towards the sentence's length.
    out += kPhrases[rng.Below(std::size(kPhrases))];
  } else if (roll < 42) {
    out += latin[rng.Below(latin.size())];
  } else if (roll < 48) {
    out += greek[rng.Below(greek.size())];
  } else if (roll < 54) {
    out += cyrillic[rng.Below(cyrillic.size())];
  } else if (roll < 58) {
    out += kAstral[rng.Below(std::size(kAstral))];
  } else if (roll < 66) {
    // A single draw supplies the whole number. The remainder by 10 is the first digit, bit 4
    // decides whether there is a second, and the bits from 8 up give that one: 791 (0x317) has bit
    // 4 set and yields "13". A leading zero can occur.
    const uint64_t n = rng.Next();
    out += std::u16string(1, static_cast<char16_t>(u'0' + n % 10));
    if (n & 16) out += static_cast<char16_t>(u'0' + (n >> 8) % 10);
  } else if (roll < 70) {
    AppendCapitalised(out, ZipfWord(rng, English()));  // a name
  } else if (roll < 73) {
    AppendUpper(out, ZipfWord(rng, English()));  // shouted
  } else {
    out += ZipfWord(rng, English());
  }
}

void AppendCjkSentence(std::u16string& out, Rng& rng) {
  // 4 to 15 runs follow one another without spaces, and the sentence closes with an ideographic
  // full stop or a fullwidth question mark.
  for (size_t k = 4 + rng.Below(12); k > 0; --k) {
    out += kCjk[rng.Below(std::size(kCjk))];
    if (rng.Chance(10)) out += u'\u3001';
  }
  out += rng.Chance(80) ? u'\u3002' : u'\uff1f';
}

void AppendSentence(std::u16string& out, Rng& rng, Script script) {
  // 3 to 18 words.
  const size_t words = 3 + rng.Below(16);
  // Decided before the words are drawn but applied at the end, once the whole sentence is there to
  // raise.
  const bool shout = rng.Chance(3);
  const size_t start = out.size();
  for (size_t k = 0; k < words; ++k) {
    if (k > 0) out += u' ';
    const size_t at = out.size();
    // The same roll is tested before and after the word, so an opening mark always gets its
    // partner: 0 and 1 mean brackets, 2 and 3 quotes, the rest neither.
    const unsigned open = static_cast<unsigned>(rng.Below(100));
    if (open < 2) out += u'(';
    if (open >= 2 && open < 4) out += u'"';
    AppendWord(out, rng, script);
    // The && stops early, so the 8 percent draw is spent on the first word only. A unit that is
    // not a small ASCII letter stays as it is.
    if (k == 0 && !rng.Chance(8) && out.size() > at) out[at] = AsciiUpper(out[at]);
    if (open < 2) out += u')';
    if (open >= 2 && open < 4) out += u'"';
    // Nothing goes after the last word, where the end mark follows. Of 100 rolls 8 give a comma,
    // one each a semicolon, a colon and a dash, and 89 nothing.
    if (k + 1 < words) out += Pick(rng, 100, {{8, u","}, {9, u";"}, {10, u":"}, {11, u" -"}});
  }
  if (shout) {
    // Starts at this sentence, since out already holds the text before it.
    for (size_t i = start; i < out.size(); ++i) out[i] = AsciiUpper(out[i]);
  }
  // The last bound equals the range, so an end mark always comes. The space or line break after it
  // is left to the caller.
  out += Pick(rng, 100, {{68, u"."}, {78, u"!"}, {90, u"?"}, {96, u"..."}, {100, u"?!"}});
}

// A sentence in one script: words of its vocabulary, commas, and the
// script's own full stop now and then beside the ASCII ones.
void AppendScriptSentence(std::u16string& out, Rng& rng,
                          const std::vector<std::u16string_view>& words,
                          std::u16string_view ownStop) {
  // 3 to 16 words. The word list must not be empty, because Below(0) would divide by zero.
  const size_t count = 3 + rng.Below(14);
  for (size_t k = 0; k < count; ++k) {
    if (k > 0) out += u' ';
    out += words[rng.Below(words.size())];
    if (k + 1 < count) out += Pick(rng, 100, {{8, u","}, {10, u";"}, {11, u" -"}});
  }
  // Two separate rolls: the own stop takes one sentence in ten, and otherwise Pick rolls afresh
  // over the full 100. The ASCII full stop thus ends 0.9 * 70 = 63 percent, or 73 where the own
  // stop is that same character.
  const size_t roll = rng.Below(100);
  out += roll < 10 ? ownStop : Pick(rng, 100, {{70, u"."}, {82, u"!"}, {94, u"?"}, {100, u"..."}});
}

// Words found in both tables are kept twice, so they come up twice as often as the others.
std::vector<std::u16string_view> Joined(std::u16string_view a, std::u16string_view b) {
  std::vector<std::u16string_view> r = Split(a);
  for (auto w : Split(b)) r.push_back(w);
  return r;
}

}  // namespace

// Whole paragraphs are added until the text is at least long enough, and the surplus is cut off at
// the end.
std::u16string MakeWorldCorpus(size_t units) {
  static const auto latin = Joined(kLatin, kLatinMore);
  static const auto greek = Joined(kGreek, kGreekMore);
  static const auto cyrillic = Joined(kCyrillic, kCyrillicMore);
  static const auto armenian = Split(kArmenian);
  Rng rng(20261220);
  std::u16string out;
  out.reserve(units + 4096);
  while (out.size() < units) {
    // One paragraph in one script, the five in turn at random.
    const size_t script = rng.Below(5);
    // 2 to 8 sentences. The loop is left from its middle at the last one, so that no separator
    // stands between it and the paragraph's line break.
    for (size_t s = 2 + rng.Below(7); s > 0; --s) {
      switch (script) {
        case 0:
          AppendScriptSentence(out, rng, cyrillic, u".");
          break;
        case 1:
          AppendScriptSentence(out, rng, greek, u"\u037e");  // Greek question mark
          break;
        case 2:
          AppendScriptSentence(out, rng, armenian, u"\u0589");  // Armenian full stop
          break;
        case 3:
          AppendCjkSentence(out, rng);
          break;
        default:
          AppendScriptSentence(out, rng, latin, u"\u00bf");
          break;
      }
      if (s == 1) break;
      // The last bound is the full range, so two sentences never run together: 60 percent one
      // space, 20 two spaces, 20 a line break.
      out += Pick(rng, 100, {{60, u" "}, {80, u"  "}, {100, u"\r\n"}});
    }
    out += rng.Chance(85) ? u"\r\n\r\n" : u"\r\n";
  }
  // The string is at least this long by now, so this only shortens it. The cut can fall inside a
  // word or between CR and LF.
  out.resize(units);
  // A high surrogate at the end has lost its partner to the cut. Replacing it rather than dropping
  // it keeps the length at exactly units. For units of 0 the string is empty and back() must not
  // be called.
  if (!out.empty() && out.back() >= 0xD800 && out.back() <= 0xDBFF) out.back() = u'.';
  return out;
}

// No draw depends on units, which only decides when to stop. A shorter text is therefore the
// beginning of a longer one, save for a last unit that had to be replaced.
std::u16string MakeCorpus(size_t units) {
  Rng rng(20240611);
  std::u16string out;
  out.reserve(units + 4096);
  while (out.size() < units) {
    // One paragraph, most in English with words of other scripts in it.
    const unsigned pick = static_cast<unsigned>(rng.Below(100));
    // 80 percent English and 5 percent for each of the other four. One script holds for the whole
    // paragraph.
    const Script script = pick < 80   ? Script::English
                          : pick < 85 ? Script::Latin
                          : pick < 90 ? Script::Greek
                          : pick < 95 ? Script::Cyrillic
                                      : Script::Cjk;
    if (rng.Chance(10)) out += u'\t';
    for (size_t s = 2 + rng.Below(7); s > 0; --s) {
      if (script == Script::Cjk) {
        AppendCjkSentence(out, rng);
      } else {
        AppendSentence(out, rng, script);
      }
      if (s == 1) break;
      // In thousandths: 600 one space, 250 two, 120 a line break, 15 U+0015, 7 U+0001 and a space,
      // 8 U+008A between spaces. U+0015 comes without a space, so it alone parts the two
      // sentences.
      out += Pick(rng, 1000,
                  {{600, u" "},
                   {850, u"  "},
                   {970, u"\r\n"},
                   {985, u"\u0015"},
                   {992, u"\u0001 "},
                   {1000, u" \u008a "}});
    }
    out += rng.Chance(85) ? u"\r\n\r\n" : u"\r\n";
  }
  out.resize(units);
  // Do not end on half a surrogate pair.
  if (!out.empty() && out.back() >= 0xD800 && out.back() <= 0xDBFF) out.back() = u'.';
  return out;
}

// Goes round a fixed cycle of 20 kinds of item until enough have been accepted. count serves only
// to reserve room and to end the loop, which is what makes a shorter list the start of a longer
// one.
std::vector<std::u16string> MakeExclusionList(size_t count) {
  static const auto brands = Split(kBrands);
  static const auto latin = Split(kLatin);
  static const auto greek = Split(kGreek);
  static const auto cyrillic = Split(kCyrillic);
  const Vocabulary& v = English();
  Rng rng(31337);
  std::vector<std::u16string> list;
  list.reserve(count);
  // The dialog refuses an item equal to one in the list when case is
  // ignored; ASCII folding is enough to keep these apart.
  std::set<std::u16string> seen;
  // Compares a folded copy but stores the item as written. A refused item vanishes silently, while
  // the numbers drawn for it stay spent.
  auto add = [&](std::u16string item) {
    std::u16string folded = item;
    for (char16_t& c : folded) c = AsciiUpper(c);
    if (seen.insert(folded).second) list.push_back(std::move(item));
  };
  // Past the few hundred most common words: nobody keeps "the" or "when" on
  // the list, but names and terms that come up now and then.
  constexpr size_t kFirstRank = 300;
  // Shared by the capitalised names and the plain words, so the two walk one path through the
  // ranks and do not offer the same word in both forms until it wraps.
  size_t rank = kFirstRank;
  // i counts attempts, not accepted items. It moves on after a refusal too, so a small table whose
  // entries are all listed, such as the 15 brands, cannot hold up the loop.
  for (size_t i = 0; list.size() < count; ++i) {
    // Of 20 turns two go to phrases, one each to a brand, an absent word, an accented word, a
    // Greek or Cyrillic word and a name, and the other 13 to the default.
    switch (i % 20) {
      case 3:
      case 11:
        add(std::u16string(kPhrases[rng.Below(std::size(kPhrases))]));
        break;
      case 0:
        add(std::u16string(brands[rng.Below(brands.size())]));
        break;
      case 7: {
        // A word the user added once and that this text does not hold.
        std::u16string w = u"zq";
        w += v.words[rng.Below(v.words.size())];
        add(std::move(w));
        break;
      }
      case 13:
        add(std::u16string(latin[rng.Below(latin.size())]));
        break;
      case 15:
        add(std::u16string(rng.Chance(50) ? greek[rng.Below(greek.size())]
                                          : cyrillic[rng.Below(cyrillic.size())]));
        break;
      case 17: {
        // A name: written with a capital.
        std::u16string w = v.words[rank % v.words.size()];
        // Skips ahead 1 to 4 ranks, so the list takes about two words in five and leaves their
        // neighbours out.
        rank += 1 + rng.Below(4);
        if (!w.empty()) w[0] = AsciiUpper(w[0]);
        add(std::move(w));
        break;
      }
      default:
        if (rank < v.words.size()) {
          add(v.words[rank]);
        } else {
          // The vocabulary is used up: two words the text may hold side by
          // side, the first again past the common ones. There are enough of
          // these for any list a test asks for, where single words would
          // only repeat.
          const size_t lap = v.words.size() - kFirstRank;
          // Wraps within the ranks from 300 to the end: a rank equal to the vocabulary's size maps
          // to 300, and so does one a full lap later. rank can thus go on growing while the index
          // stays valid.
          std::u16string phrase = v.words[kFirstRank + (rank - v.words.size()) % lap];
          phrase += u' ';
          // Drawn anew each time, so a first word met again on a later lap can still form a new
          // pair.
          phrase += ZipfWord(rng, v);
          add(std::move(phrase));
        }
        rank += 1 + rng.Below(4);
        break;
    }
  }
  return list;
}

}  // namespace vellumor::bench

namespace vellumor::bench {

namespace {

// Works on its own copy, so a word from a shared list stays as it was.
std::u16string Capitalised(std::u16string w) {
  if (!w.empty()) w[0] = AsciiUpper(w[0]);
  return w;
}

// One item of the part of a long list that the text seldom meets: a name, a
// person's full name, a phrase that shares one word with the text, a word
// from the vocabulary's rare end, or a brand-like word. Made-up words none
// of the text's, and the text's own from its less common half: the list of
// a user who excludes what a text like this one does not say often.
std::u16string SeldomItem(Rng& rng, const std::vector<std::u16string>& fresh, size_t& rare) {
  // rare is the caller's cursor and lives on between calls. fresh must hold at least one word.
  const Vocabulary& v = English();
  auto word = [&] { return fresh[rng.Below(fresh.size())]; };
  // In tenths: two single names, one each for a full name, the two kinds of mixed phrase, a rare
  // word and a "Mc" name, and three (6, 8 and 9) for a bare made-up word.
  switch (rng.Below(10)) {
    case 0:
    case 1:
      return Capitalised(word());
    case 2:
      return Capitalised(word()) + u' ' + Capitalised(word());
    // Takes ranks from size - 2000 to size - 1001, just before the thousand that case 5 uses up.
    // The 4,000 made-up words in the vocabulary keep the subtraction from wrapping.
    case 3:
      // A word of the text's less common half, then one it does not hold.
      return v.words[v.words.size() - 2000 + rng.Below(1000)] + u' ' + word();
    case 4:
      return word() + u' ' + v.words[300 + rng.Below(1000)];
    case 5:
      // The last thousand ranks come up a few dozen times in 10 M units.
      if (rare < v.words.size()) return v.words[rare++];
      // Once the cursor has reached the end, this case gives made-up words as well, so the list
      // can go on growing.
      return word();
    case 7:
      return u"Mc" + Capitalised(word());
    default:
      return word();
  }
}

}  // namespace

std::vector<std::u16string> MakeKeptExclusionList(size_t count) {
  // For a count up to 1000 this is already the whole result, and the loop below does not run.
  std::vector<std::u16string> list = MakeExclusionList(std::min<size_t>(count, 1000));
  std::set<std::u16string> seen;
  // Must fold as MakeExclusionList does, or items equal but for case could get in beside its own.
  auto folded = [](std::u16string item) {
    for (char16_t& c : item) c = AsciiUpper(c);
    return item;
  };
  for (const std::u16string& item : list) seen.insert(folded(item));
  // Words of the same sounds as the text's but none of its words: a short
  // one would otherwise often be one the text is full of.
  std::set<std::u16string> vocabulary(English().words.begin(), English().words.end());
  std::vector<std::u16string> fresh;
  // A seed other than the default 7, which would give the vocabulary's own made-up words again.
  // The set then removes chance matches; repeats within fresh may remain and are caught by seen.
  for (std::u16string& w : MadeUpWords(20000, 4711))
    if (!vocabulary.count(w)) fresh.push_back(std::move(w));
  Rng rng(8086);
  // The first of the last thousand ranks; SeldomItem moves it forward by one for each rare word it
  // gives out.
  size_t rare = English().words.size() - 1000;
  while (list.size() < count) {
    std::u16string item = SeldomItem(rng, fresh, rare);
    if (seen.insert(folded(item)).second) list.push_back(std::move(item));
  }
  return list;
}

}  // namespace vellumor::bench

// The note caption: its text over show date, title and sender, dates in
// English whatever the locale, fitting the text (a 65,535-character title
// included), the boxes and clicks, the icons and the tips.
#include "console/notes/notecaption.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "germanlocale.h"

namespace ostrel {
namespace {

// 2024-03-05 10:20:30 UTC.
constexpr std::time_t kMarch5 = 1709634030;

// Only the time, date flag, title and sender are set; every other field keeps its default, so each
// case below differs from the next in just these.
NoteRecord Note(bool showDate, const char* title, const char* sender) {
  NoteRecord n;
  n.Time = kMarch5;
  n.ShowDate = showDate;
  n.Title = title;
  n.Sender = sender;
  return n;
}

// 10 points at the screen's upright resolution, to the nearest pixel.
TEST(CaptionFont, HeightFollowsTheScreensResolution) {
  const struct {
    int dpi, height;
  } cases[] = {{96, -13}, {72, -10}, {100, -14}, {120, -17}, {144, -20}, {192, -27}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(CaptionFontHeight(c.dpi), c.height) << c.dpi;
}

TEST(CaptionText, DateTitleAndSender) {
  const struct {
    NoteRecord note;
    const char* text;
  } cases[] = {
      {Note(false, "Lunch", ""), "Lunch"},
      {Note(true, "Lunch", ""), "March 05, 2024 - Lunch"},
      {Note(true, "", ""), "March 05, 2024  "},
      {Note(false, "", ""), ""},
      {Note(false, "Lunch", "pc3"), "Lunch From : Pc3"},
      {Note(true, "Lunch", "pc3"), "March 05, 2024 - Lunch From : Pc3"},
      {Note(true, "", "pc3"), "March 05, 2024   From : Pc3"},
      {Note(false, "caf\xE9", ""), "caf\xC3\xA9"},  // Windows-1252 in the record, UTF-8 on the screen
  };
  // Worked from the cases: date and title are joined by " - ", an empty title leaves the date with
  // two trailing spaces, and " From : " adds one more, hence three spaces before "From". The
  // sender's first letter is raised, so "pc3" shows as "Pc3".
  for (const auto& c : cases) EXPECT_EQ(CaptionText(c.note), c.text);
}

// The time zone for one test.
class TimeZone {
 public:
  // The earlier TZ is saved so the destructor can put it back, or unset it if there was none;
  // tzset makes the C library read TZ again each time.
  explicit TimeZone(const char* zone) {
    if (const char* tz = std::getenv("TZ")) was_ = tz;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (was_)
      ::setenv("TZ", was_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  // Empty when TZ was unset before the test.
  std::optional<std::string> was_;
};

TEST(CaptionText, DatesAreEnglishOnAGermanDesktop) {
  TimeZone utc("UTC");
  testing::GermanLocale german(LC_ALL);
  char month[32] = "";
  std::tm march{};
  march.tm_mon = 2;
  // Asking strftime for month 2's name checks that the German locale really took hold, so the
  // English dates below can't pass merely because the locale fell back to the default.
  std::strftime(month, sizeof month, "%B", &march);
  // scripts/setup installs Debian's locales, from which one is always made.
  ASSERT_EQ(std::string(month), "M\xC3\xA4rz") << "no German locale could be made (localedef needs Debian's locales)";
  EXPECT_EQ(CaptionDate(kMarch5), "March 05, 2024");
  EXPECT_EQ(InfoTipDate(kMarch5), "Tue, 05 Mar 2024 10:20:30");
}

TEST(CaptionText, TheDateIsTheUtcDate) {
  TimeZone kiritimati("Pacific/Kiritimati");             // fourteen hours ahead: already the next day there
  // At Kiritimati's +14 hours, 22:20 UTC is already March 6 locally, yet the caption must still
  // show March 5.
  EXPECT_EQ(CaptionDate(1709677200), "March 05, 2024");  // 22:20 UTC
}

// Every character 7 pixels wide.
std::function<int(std::size_t)> Fixed(int* asked = nullptr) {
  // Counts each call through `asked` when given, so a test can bound how often the text is
  // measured.
  return [asked](std::size_t n) {
    if (asked) ++*asked;
    return static_cast<int>(n) * 7;
  };
}

TEST(CaptionFit, WholeCutOrOnlyTheDots) {
  // -1 means the whole text is drawn; any other result is how many characters are kept ahead of
  // the dots. With room 69, keeping 6 costs 42 + 21 = 63, while keeping 7 costs 70, so the answer
  // is 6.
  EXPECT_EQ(FitCaption(10, 71, 21, Fixed()), -1);  // 70 < 71: whole
  EXPECT_EQ(FitCaption(10, 70, 21, Fixed()), 7);   // 49 + 21 = 70
  EXPECT_EQ(FitCaption(10, 69, 21, Fixed()), 6);
  EXPECT_EQ(FitCaption(10, 21, 21, Fixed()), 0);  // "..." does not fit
  EXPECT_EQ(FitCaption(10, 22, 21, Fixed()), 0);  // "..." alone
  // Empty text with no room gives 0, not -1.
  EXPECT_EQ(FitCaption(0, 0, 21, Fixed()), 0);
}

TEST(CaptionFit, A65535CharacterTitleIsMeasuredAFewTimesOnly) {
  int asked = 0;
  // 25 characters and the dots take 175 + 21 = 196 pixels, and 26 would take 203, more than 200.
  // At most 20 measurements of a 65,535-character title rules out trying the lengths one by one.
  EXPECT_EQ(FitCaption(65535, 200, 21, Fixed(&asked)), 25);
  EXPECT_LE(asked, 20);
}

// For a 200-pixel caption this leaves 132 pixels for the text.
TEST(CaptionFit, RoomLeftBesideTheBoxes) { EXPECT_EQ(CaptionTextRoom(200), 200 - (2 * 4 + 3 * 16 + 12)); }

TEST(CaptionBoxes, WhereTheyAreAndWhatAClickMeans) {
  CaptionBoxes b = CaptionBoxesFor(200);
  EXPECT_EQ(b.status, (Rect{4, 4, 20, 20}));
  EXPECT_EQ(b.priority, (Rect{164, 4, 180, 20}));
  EXPECT_EQ(b.close, (Rect{180, 4, 196, 20}));
  EXPECT_EQ(CaptionClickAt({5, 5}, 200), CaptionClick::Status);
  EXPECT_EQ(CaptionClickAt({170, 10}, 200), CaptionClick::Priority);
  EXPECT_EQ(CaptionClickAt({195, 19}, 200), CaptionClick::Close);
  // The close box's right edge, x = 196, lies outside it, and its bottom edge does too (y = 19
  // hits, y = 20 is the strip's end), so the frame beside it counts as a plain caption click.
  EXPECT_EQ(CaptionClickAt({196, 10}, 200), CaptionClick::Caption);  // the frame
  EXPECT_EQ(CaptionClickAt({100, 10}, 200), CaptionClick::Caption);
  EXPECT_EQ(CaptionStrip(200), (Rect{0, 0, 200, 20}));
}

TEST(CaptionIcons, SendStatesAndPriorities) {
  EXPECT_EQ(SendStatusArtwork(kSendIdle), Artwork::MenuNewNote);
  EXPECT_EQ(SendStatusArtwork(kSendFrame1), Artwork::CaptionSending1);
  EXPECT_EQ(SendStatusArtwork(kSendFrame2), Artwork::CaptionSending2);
  EXPECT_EQ(SendStatusArtwork(kSendDelivered), Artwork::SmileyFirst);
  EXPECT_EQ(SendStatusArtwork(kSendFailed), static_cast<Artwork>(static_cast<int>(Artwork::SmileyFirst) + 1));
  // A send state outside the known ones falls back to the idle icon.
  EXPECT_EQ(SendStatusArtwork(9), Artwork::MenuNewNote);
  EXPECT_EQ(PriorityArtwork(0), Artwork::CaptionPriorityLow);
  EXPECT_EQ(PriorityArtwork(1), Artwork::CaptionPriorityNormal);
  EXPECT_EQ(PriorityArtwork(2), Artwork::CaptionPriorityHigh);
}

TEST(CaptionTips, CloseAndPriority) {
  EXPECT_STREQ(CloseTipText(true), "Delete Note");
  EXPECT_STREQ(CloseTipText(false), "Hide Note");
  EXPECT_EQ(PriorityTipText(0), "Priority : Low");
  EXPECT_EQ(PriorityTipText(1), "Priority : Normal");
  EXPECT_EQ(PriorityTipText(2), "Priority : High");
}

// The tip's text with its labels in brackets.
std::string Shown(const std::vector<ToolTipItem>& items) {
  std::string text;
  bool bold = false;
  for (const ToolTipItem& i : items) {
    // A Bold item switches the state for every Text item after it, until the next Bold item.
    if (i.type == ToolTipItem::Bold) bold = i.value != 0;
    if (i.type == ToolTipItem::Text) {
      std::string piece = i.text;
      // Leading newlines stay outside the brackets, so "\n      Date : " shows as "\n[      Date :
      // ]".
      std::size_t nl = piece.find_first_not_of('\n');
      text += bold ? piece.substr(0, nl) + "[" + piece.substr(nl) + "]" : piece;
    }
  }
  return text;
}

TEST(InfoTip, ReceivedAndSentNotes) {
  TimeZone utc("UTC");
  NoteRecord received = Note(false, "Lunch", "PC3");
  received.Flags = NOTE_READONLY | NOTE_RECEIVED;
  received.ReceivedTo = "pc1;pc2";
  received.ReceivedCc = "pc4";
  auto items = InfoTipItems(received);
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items[0].type, ToolTipItem::FaceName);
  EXPECT_EQ(items[0].text, "Courier New");
  EXPECT_EQ(items[1].value, 9);
  // The labels are padded to one width so their colons line up in the fixed-width face. The
  // ';'-separated lists are shown with ", ", and the sender is capitalised as in the caption.
  EXPECT_EQ(Shown(items),
            "[   Subject : ]Lunch\n[      Date : ]Tue, 05 Mar 2024 10:20:30\n[      From : ]Pc3\n"
            "[        To : ]pc1, pc2\n[        Cc : ]pc4");

  NoteRecord sent = Note(false, "Lunch", "");
  sent.Flags = NOTE_READONLY | NOTE_SENT;
  sent.SentTo = "pc1;pc2;";
  sent.FailedTo = "pc2;";
  // A trailing ';' in the stored list gives a trailing ", ".
  EXPECT_EQ(Shown(InfoTipItems(sent)),
            "[   Subject : ]Lunch\n[      Date : ]Tue, 05 Mar 2024 10:20:30\n[        To : ]pc1, pc2, \n"
            "[ Failed To : ]pc2, ");

  // Without a received or sent flag, only the subject and the date are shown.
  EXPECT_EQ(Shown(InfoTipItems(Note(false, "Mine", ""))),
            "[   Subject : ]Mine\n[      Date : ]Tue, 05 Mar 2024 10:20:30");
}

}  // namespace
}  // namespace ostrel

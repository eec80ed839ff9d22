// Recipients: the Send To dialog's lists, names compared whole and without
// regard to case, and where replies go; the titles and quote lines of
// replies and forwards.
#include <gtest/gtest.h>

#include "console/notes/notereply.h"
#include "console/core/pclist.h"

namespace ostrel {
namespace {

TEST(SendToLists, Normalisation) {
  const struct {
    const char* to;
    const char* cc;
    bool accepted;
    const char* wantTo;
    const char* wantCc;
  } cases[] = {
      // Comma, two blanks and ";" between three names, the first repeated in other case.
      {"Alpha,beta  gamma;ALPHA", "", true, "alpha;beta;gamma;", ""},
      {"  pc1 ", "pc2; PC1 ,pc3", true, "pc1;", "pc2;pc3;"},
      {"pc1", "pc1;PC1", true, "pc1;", ""},              // Cc of only To names becomes empty
      {"pc1", "pc10;pc11", true, "pc1;", "pc10;pc11;"},  // a To name is never cut out of a longer one
      {";,pc1", ",,;pc2", true, "pc1;", "pc2;"},         // leading separators skip nothing
      {"", "pc2", false, "", ""},
      {" ;, ;", "pc2", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.to) + " | " + c.cc);
    std::optional<SendToLists> lists = NormaliseSendTo(c.to, c.cc);
    ASSERT_EQ(lists.has_value(), c.accepted);
    if (!lists) continue;
    EXPECT_EQ(lists->to, c.wantTo);
    EXPECT_EQ(lists->cc, c.wantCc);
  }
}

TEST(SendToLists, PickedNamesComeBeforeWhatWasTyped) {
  // The picker hands "Pc3;Pc1;"; the edit held "pc2".
  std::optional<SendToLists> lists = NormaliseSendTo(std::string("Pc3;Pc1;") + "pc2", "");
  ASSERT_TRUE(lists);
  EXPECT_EQ(lists->to, "pc3;pc1;pc2;");
}

NoteRecord Received(const char* sender, const char* to, const char* cc) {
  NoteRecord r;
  r.Sender = sender;
  r.ReceivedTo = to;
  r.ReceivedCc = cc;
  return r;
}

TEST(ReplyRecipients, SenderAloneInToAndEverybodyElseInCc) {
  const struct {
    const char* what;
    NoteRecord note;
    bool all;
    const char* to;
    const char* cc;
  } cases[] = {
      {"reply", Received("pc3", "pc1;pc2", "pc4"), false, "pc3", ""},
      {"reply all", Received("pc3", "pc1;pc2", "pc4"), true, "pc3", "pc1;pc2;pc4;"},
      {"sender in the middle of To", Received("pc3", "pc1;pc3;pc2", ""), true, "pc3", "pc1;pc2;"},
      {"sender in Cc, other case", Received("pc3", "pc1", "PC3;pc4;"), true, "pc3", "pc1;pc4;"},
      {"a prefix of the sender stays", Received("pc1", "pc10;pc1;pc11", "pc1x"), true, "pc1", "pc10;pc11;pc1x;"},
      {"empty lists", Received("pc3", "", ""), true, "pc3", ""},
      {"a note sent from here has no sender", Received("", "pc1;pc2", ""), true, "", "pc1;pc2;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NoteRecipients r = ReplyRecipients(c.note, c.all);
    EXPECT_EQ(r.To, c.to);
    EXPECT_EQ(r.Cc, c.cc);
    EXPECT_EQ(r.Bcc, "");
  }
}

TEST(ReplyAndForward, TitlesAndQuoteLines) {
  EXPECT_EQ(ReplyTitle(ReplyTitle("t")), "Re: Re: t");
  EXPECT_EQ(ForwardTitle("t"), "[Fwd: t]");
  EXPECT_EQ(ReplyTitle(""), "Re: ");
  EXPECT_EQ(ReplyQuoteLine("pc3"), "\n---- Pc3 wrote ----\n");
  EXPECT_EQ(ForwardQuoteLine(), "\n---- Original Message ----\n");
}

}  // namespace
}  // namespace ostrel

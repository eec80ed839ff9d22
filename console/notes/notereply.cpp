// Reply and forward preparation.
#include "console/notes/notereply.h"

#include "console/core/pclist.h"

namespace ostrel {

// The prefix is always added, so a reply to "Re: x" is titled "Re: Re: x".
std::string ReplyTitle(std::string_view title) { return "Re: " + std::string(title); }

std::string ForwardTitle(std::string_view title) { return "[Fwd: " + std::string(title) + "]"; }

std::string ReplyQuoteLine(std::string_view sender) { return "\n---- " + CapitalisedPcName(sender) + " wrote ----\n"; }

std::string ForwardQuoteLine() { return "\n---- Original Message ----\n"; }

NoteRecipients ReplyRecipients(const NoteRecord& received, bool all) {
  NoteRecipients r;
  r.To = received.Sender;
  // The To and Cc lists are joined with ';' before the sender's name is removed from the joined
  // list.
  if (all) r.Cc = RemovePcNames(received.ReceivedTo + ";" + received.ReceivedCc, received.Sender);
  return r;
}

}  // namespace ostrel

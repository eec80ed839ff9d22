// Preparing a reply or a forward from a stored note: the new title, the line
// put in front of the body, and where the reply goes.
#pragma once

#include <string>
#include <string_view>

#include "protocol/noterecord.h"

namespace ostrel {

std::string ReplyTitle(std::string_view title);    // "Re: " in front
std::string ForwardTitle(std::string_view title);  // "[Fwd: " ... "]"

// The line above the quoted body: "\n---- Pc3 wrote ----\n" (the sender with
// its first letter in upper case), or the forward's "\n---- Original
// Message ----\n".
std::string ReplyQuoteLine(std::string_view sender);
std::string ForwardQuoteLine();

// A reply goes to the sender; a reply to all also copies everybody the note
// was received with, the sender left out. A note this console sent has no
// sender: its reply goes to nobody until the user says where.
NoteRecipients ReplyRecipients(const NoteRecord& received, bool all);

}  // namespace ostrel

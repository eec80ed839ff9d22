// Opening a link a user double-clicks in text that came from elsewhere (the
// history window, received notes). The text is never run: it goes to the
// desktop's opener, and only the schemes a browser or mail client handles
// open without a question:
//   http://, https://, ftp://, mailto:   open directly
//   any other scheme, file:, \\host\...  open only after the user confirms
//   no scheme at all                     taken as a web address (http://)
// The scheme is compared in lower case (ASCII); the text itself is opened as
// it stands.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ostrel {

enum class LinkAction { Open, AskFirst, Ignore };

struct LinkTarget {
  LinkAction action = LinkAction::Ignore;
  std::string url;  // what the opener gets; empty when ignored
};

// What a link's text asks for. Empty text (after trimming blanks) is ignored.
LinkTarget ClassifyLink(std::string_view text);

// The desktop's side: asking the user (the question names the text as
// shown) and handing a URL to the default program.
struct LinkOpener {
  std::function<bool(const std::string& question)> confirm;
  std::function<bool(const std::string& url)> open;
};

// The question put before a link of the second kind is opened.
std::string LinkQuestion(std::string_view text);

// Classifies the text and opens it as the rules say; true when it was
// handed to the opener and the opener took it.
bool OpenLink(std::string_view text, const LinkOpener& opener);

}  // namespace ostrel

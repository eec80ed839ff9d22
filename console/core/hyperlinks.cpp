// The link rules and the confirm-then-open flow.
#include "console/core/hyperlinks.h"

#include "platform/textcodec.h"

namespace ostrel {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSchemeChar(char c) { return IsAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// The scheme before the first ":", in lower case; empty when the text has
// none. A single letter is a drive ("C:\..."), not a scheme.
std::string SchemeOf(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2 || !IsAsciiAlpha(text[0])) return {};
  for (std::size_t i = 1; i < colon; ++i)
    if (!IsSchemeChar(text[i])) return {};
  return AsciiLowerCopy(text.substr(0, colon));
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && AsciiIEquals(text.substr(0, prefix.size()), prefix);
}

// A Windows share path as the desktop's file manager takes it:
// \\host\share\dir becomes smb://host/share/dir.
std::string ShareUrl(std::string_view text) {
  std::string url = "smb://";
  for (char c : text.substr(2)) url += c == '\\' ? '/' : c;
  return url;
}

}  // namespace

LinkTarget ClassifyLink(std::string_view text) {
  text = TrimChars(text, kBlanks);
  if (text.empty()) return {};
  if (text.starts_with("\\\\")) return {LinkAction::AskFirst, ShareUrl(text)};
  std::string scheme = SchemeOf(text);
  std::string url(text);
  if (scheme.empty()) {
    // A local path is a file; a drive letter means nothing here but is
    // still a file; anything else is a web address.
    if (text[0] == '/') return {LinkAction::AskFirst, "file://" + url};
    if (text[0] == '\\' || (text.size() >= 2 && text[1] == ':')) return {LinkAction::AskFirst, url};
    return {LinkAction::Open, "http://" + url};
  }
  bool web = (scheme == "http" || scheme == "https" || scheme == "ftp") && StartsWithNoCase(text, scheme + "://");
  if (web || scheme == "mailto") return {LinkAction::Open, url};
  return {LinkAction::AskFirst, url};
}

std::string LinkQuestion(std::string_view text) {
  return "This link does not lead to a web page or a mail address:\n\n" + std::string(TrimChars(text, kBlanks)) +
         "\n\nOpen it anyway?";
}

bool OpenLink(std::string_view text, const LinkOpener& opener) {
  LinkTarget target = ClassifyLink(text);
  switch (target.action) {
    case LinkAction::Ignore:
      return false;
    case LinkAction::AskFirst:
      if (!opener.confirm || !opener.confirm(LinkQuestion(text))) return false;
      break;
    case LinkAction::Open:
      break;
  }
  return opener.open && opener.open(target.url);
}

}  // namespace ostrel

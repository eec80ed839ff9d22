// SendOstrelNote: builds one API_MESSAGE from the caller's request and text
// and hands it to the server in one TCP exchange. The three buffers are the
// ones a console sends (note header, note record, RTF body); only the code
// and the message ID 0 differ. The server answers nothing.
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "driftcard.h"
#include "platform/hostname.h"
#include "platform/netsettings.h"
#include "platform/socket.h"
#include "platform/textcodec.h"
#include "protocol/codes.h"
#include "protocol/noterecord.h"
#include "protocol/rtf.h"

namespace {

constexpr int kConnectTimeoutMs = 5000;
// Bounds each send; a server busy relaying another note reads ours later.
constexpr int kSendTimeoutMs = 30000;

constexpr int kSent = 0;
constexpr int kNoSocket = -1;
constexpr int kNoBuffer = -3;
constexpr int kNoConnection = -4;
constexpr int kSendFailed = -5;

std::string_view TextOrEmpty(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// The fixed frame a plain text is sent in; the text is escaped, so that a
// caller's text cannot turn into RTF commands.
std::string RtfFrame(std::string_view text) {
  std::string body =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033"
      "{\\fonttbl{\\f0\\fnil\\fprq12\\fcharset0 Times New Roman;}}\n"
      "{\\colortbl ;\\red0\\green0\\blue0;}\n"
      "\\viewkind4\\uc1\\pard\\cf1\\f0\\fs20 ";
  body += ostrel::EscapeRtfText(text);
  body += "\\par\n}";
  return body;
}

std::string NoteBody(const char* text, uint32_t length, int asIs) {
  if (asIs) return std::string(text, length);
  return RtfFrame(text);
}

// The note record a console reads as complete: everything at its default but
// what the request gives, the request's lists as the lists it was sent to.
ostrel::NoteRecord ControlRecord(const NoteRequest& request) {
  ostrel::NoteRecord r;
  r.ClientColor = request.clientColor;
  r.FrameColor = request.frameColor;
  r.TitleTextColor = request.titleTextColor;
  r.Priority = request.priority & 0xFF;
  r.Title = TextOrEmpty(request.title);
  r.StayOnTop = request.stayOnTop ? 1 : 0;
  r.ShowDate = request.showDate ? 1 : 0;
  r.SentTo = TextOrEmpty(request.to);
  r.SentCc = TextOrEmpty(request.cc);
  r.SentBcc = TextOrEmpty(request.bcc);
  return r;
}

std::optional<ostrel::Bytes> BuildApiMessage(const char* text, uint32_t length, int asIs,
                                             const NoteRequest& request) {
  ostrel::NoteRecipients recipients{std::string(TextOrEmpty(request.to)), std::string(TextOrEmpty(request.cc)),
                                    std::string(TextOrEmpty(request.bcc))};
  auto header = ostrel::WriteNoteHeader(ostrel::AsciiLowerCopy(ostrel::ComputerName()), recipients);
  auto control = ostrel::WriteNoteRecord(ControlRecord(request));
  if (!header || !control) return std::nullopt;
  std::string body = NoteBody(text, length, asIs);
  return ostrel::BuildNoteMessage(ostrel::API_MESSAGE, 0, *header, *control, ostrel::AsBytes(body));
}

}  // namespace

extern "C" int SendOstrelNote(uint32_t serverAddress, const char* text, uint32_t length, int asIs,
                              const NoteRequest* request) {
  if (!text || !request) return kNoBuffer;
  std::optional<ostrel::Bytes> message = BuildApiMessage(text, length, asIs, *request);
  if (!message) return kNoBuffer;
  if (serverAddress == 0) return kNoConnection;

  ostrel::Socket s = ostrel::ConnectTcp({serverAddress, ostrel::Net().serverRequestPort}, kConnectTimeoutMs);
  if (!s) return ostrel::IsSocketCreateError(errno) ? kNoSocket : kNoConnection;
  ostrel::SetIoTimeouts(s, kSendTimeoutMs);
  bool sent = ostrel::SendAll(s, message->data(), message->size());
  s.shutdownBoth();
  return sent ? kSent : kSendFailed;
}

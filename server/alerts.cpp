// Alert settings and alert notes. The settings file is
// read and replaced under the alert-settings lock; the server search and the
// post of a note run with no store held, so a slow search never holds up the
// licence requests or the alert dialog.
#include "server/alerts.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>

#include "driftcard.h"
#include "platform/atomicfile.h"
#include "platform/fileio.h"
#include "platform/hostname.h"
#include "platform/netsettings.h"
#include "platform/socket.h"
#include "platform/storemutex.h"
#include "protocol/codes.h"
#include "protocol/rtf.h"
#include "server/error.h"
#include "server/init.h"

namespace ostrel::server {
namespace {

// Shown in the alert dialog and used nowhere else.
constexpr char kPlaceholderMailRecipient[] = "administrator@example.com";
constexpr char kPlaceholderSmtpServer[] = "mail.example.com";
constexpr char kPlaceholderSender[] = "ostrelserver@example.com";

// Four counted texts and two u32: anything longer is not our file.
constexpr std::size_t kMaxAlertFile = 8 + 4 * (2 + MAX_COUNTED);

}  // namespace

Parsed ParseAlertInfo(ByteView bytes, AlertInfo& info, const char** failure) {
  ByteReader r(bytes);
  r.u32();
  std::string recipients = r.str16();
  if (!r.ok()) {
    *failure = "Unable to read from alert file";
    return Parsed::Nothing;
  }
  info.noteRecipients = std::move(recipients);
  std::string mail = r.str16();
  std::uint32_t type = r.u32();
  std::string smtp = r.str16();
  std::string display = r.str16();
  if (!r.ok()) {
    *failure = "Unable to read from alert file";
    return Parsed::RecipientsOnly;
  }
  info.mailRecipients = std::move(mail);
  info.mailType = type;
  info.smtpServer = std::move(smtp);
  info.displayEmail = std::move(display);
  if (type > 1) {
    *failure = "Invalid mail type alert dialog";
    return Parsed::RecipientsOnly;
  }
  return Parsed::All;
}

namespace {

// Under the alert-settings lock: the file's fields and how far they read.
Parsed LoadAlertInfo(const std::string& path, AlertInfo& info) {
  StoreLock lock(Store::Alerts);
  auto bytes = ReadWholeFile(path, kMaxAlertFile);
  if (!bytes) {
    REPORT_ERROR(SEV_WARNING, "Unable to create alert file", "", errno);
    return Parsed::Nothing;
  }
  const char* failure = nullptr;
  Parsed parsed = ParseAlertInfo(AsBytes(*bytes), info, &failure);
  if (failure) REPORT_ERROR(SEV_WARNING, failure, "", 0);
  return parsed;
}

// The note's numbers are signed decimals, as the Windows server prints them:
// unlimited licences (0xFFFFFFFF) read "-1".
std::string Signed(std::uint32_t value) { return std::to_string(static_cast<std::int32_t>(value)); }

// This machine's own address, for when no server answers the search.
std::optional<std::uint32_t> OwnAddress() {
  std::string name = ComputerName();
  if (name.empty()) {
    REPORT_ERROR(SEV_WARNING, "GetCompName failed", "", errno);
    return std::nullopt;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int failed = ::getaddrinfo(name.c_str(), nullptr, &hints, &found); failed != 0 || !found) {
    // The look-up's own error: its EAI_ code (negative), or the system's.
    REPORT_ERROR(SEV_WARNING, "gethostbyname failed", "", failed == EAI_SYSTEM ? errno : failed);
    return std::nullopt;
  }
  std::uint32_t addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return addr;
}

std::optional<std::uint32_t> ServerAddressForAlerts() {
  std::uint32_t addr = 0;
  int found = FindOstrelServer(&addr);
  if (found == 0 && addr != 0) return addr;
  // Nothing answered in time, or the search's socket failed with errno.
  REPORT_ERROR(SEV_WARNING, "Unable to find OstrelServer", "", found >= 0 ? ETIMEDOUT : errno);
  return OwnAddress();
}

int PostAlertNote(const std::string& recipients, const std::string& text) {
  auto addr = ServerAddressForAlerts();
  if (!addr) return 0;
  NoteRequest request{};
  request.title = "Licence Violation Alert";
  request.to = recipients.c_str();
  request.cc = "";
  request.bcc = "";
  request.frameColor = 0x63B3BE;
  request.clientColor = 0xD3EAED;
  request.titleTextColor = 0xFF0000;
  request.priority = 2;
  request.stayOnTop = 1;
  request.showDate = 0;
  if (int sent = SendOstrelNote(*addr, text.data(), static_cast<std::uint32_t>(text.size()), 1, &request); sent != 0) {
    // A note that could not be built has no system error; a failed socket,
    // connection or send left its own.
    REPORT_ERROR(SEV_WARNING, "Unable to Send Ostrel Note", "", sent == -3 ? 0 : errno);
    return 0;
  }
  return 1;
}

}  // namespace

std::optional<Bytes> EncodeAlertInfo(const AlertInfo& info) {
  ByteWriter w;
  w.u32(0).str16(info.noteRecipients).str16(info.mailRecipients).u32(info.mailType);
  w.str16(info.smtpServer).str16(info.displayEmail);
  if (!w.ok()) return std::nullopt;
  return w.take();
}

int IsAlertInfoFilePresent(const std::string& path) { return IS_STORE_FILE_PRESENT(path, "Alert Info"); }

int CreateAlertInfoFile(const std::string& path) {
  AlertInfo info;
  info.noteRecipients = ComputerName();
  if (info.noteRecipients.empty()) {
    REPORT_ERROR(SEV_WARNING, "Unable to get computer name", "", errno);
    return ERR_FAILED;
  }
  info.mailRecipients = kPlaceholderMailRecipient;
  info.smtpServer = kPlaceholderSmtpServer;
  info.displayEmail = kPlaceholderSender;
  auto bytes = EncodeAlertInfo(info);
  StoreLock lock(Store::Alerts);
  if (!bytes || !ReplaceFileAtomically(path, AsString(*bytes))) {
    REPORT_ERROR(SEV_WARNING, "Unable to create alert file", "", bytes ? errno : EMSGSIZE);
    return ERR_FAILED;
  }
  return 0;
}

int ReadFromAlertInfoFile(const std::string& path, AlertInfo& info) {
  return LoadAlertInfo(path, info) == Parsed::All ? 0 : ERR_FAILED;
}

int UpdateAlertInfoFile(const std::string& path, const AlertInfo& info) {
  // An empty control counted as a failed read of the control.
  const char* missing = info.noteRecipients.empty() ? "Unable to read from control - note rcpts"
                        : info.mailRecipients.empty() ? "Unable to read from control - mail rcpts"
                        : info.smtpServer.empty()     ? "Unable to read from control - smtp server"
                        : info.displayEmail.empty()   ? "Unable to read from control - display email"
                                                      : nullptr;
  if (missing) {
    REPORT_ERROR(SEV_WARNING, missing, "", 0);
    return ERR_FAILED;
  }
  AlertInfo stored = info;
  stored.mailType = info.mailType == 0 ? 0 : 1;
  auto bytes = EncodeAlertInfo(stored);
  if (!bytes) {
    REPORT_ERROR(SEV_WARNING, "Unable to write to alert file", "", EMSGSIZE);
    return ERR_FAILED;
  }
  StoreLock lock(Store::Alerts);
  if (!ReplaceFileAtomically(path, AsString(*bytes))) {
    REPORT_ERROR(SEV_WARNING, "Unable to update alert file. copy failed", "", errno);
    return ERR_FAILED;
  }
  return 0;
}

void InitializeAlertInfoFile() {
  if (IsAlertInfoFilePresent("alerts") == 0) CreateAlertInfoFile("alerts");
}

std::string BuildAlertNote(std::string_view product, std::uint32_t licences, std::uint32_t installed,
                           std::uint32_t alertLimit) {
  std::string t;
  t.reserve(600 + product.size() * 4);
  t += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\froman\\fprq13\\fcharset0 Times New Roman;}"
       "{\\f1\\fswiss\\fcharset0 Arial;}}{\\colortbl ;\\red0\\green0\\blue0;}\\viewkind4\\uc1\\pard\\cf1\\f0\\fs20 "
       "Hello,\\par\n";
  t += "This is to alert you that the number of installations has exceeded the alert limit for:\\par\n";
  t += "\\par\n";
  t += "Software: \\b ";
  t += EscapeRtfText(product);
  t += "\\b0\\par\n";
  t += "Number of Licences: \\b " + Signed(licences) + "\\b0\\par\n";
  t += "Number of installations: \\b " + Signed(installed) + "\\b0\\par\n";
  t += "Alert limit: \\b " + Signed(alertLimit) + "\\b0\\par\n";
  t += "\\par\nRegards,\\par\nAutoAlert\\par\nfrom OstrelServer\\par\n\\par\n";
  t += "PS: This is an automated note. \\b DO NOT REPLY\\b0\\par\n";
  t += "\\cf0\\f1\\par\n}";
  return t;
}

int AlertHandler(const std::string& path, std::string_view product, std::uint32_t licences,
                 std::uint32_t installed, std::uint32_t alertLimit) {
  AlertInfo info;
  Parsed parsed = LoadAlertInfo(path, info);
  if (parsed == Parsed::Nothing) return ERR_FAILED;
  int result = 0;
  if (!info.noteRecipients.empty())
    result = PostAlertNote(info.noteRecipients, BuildAlertNote(product, licences, installed, alertLimit));
  return parsed == Parsed::All ? result : ERR_FAILED;
}

}  // namespace ostrel::server

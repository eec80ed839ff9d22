// The alert settings "alerts" (who receives the licence-violation notes, and
// mail settings that are kept and shown but never used) and the alert note
// itself, which the violation check posts.
//
// "alerts", little-endian, packed, strings as u16 length + bytes:
//   u32 0, note_recipients, mail_recipients, u32 mail_type (0 MAPI, 1 SMTP),
//   smtp_server, display_email.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/bytes.h"

namespace ostrel::server {

struct AlertInfo {
  std::string noteRecipients;  // PC names separated by ";"
  std::string mailRecipients;
  std::uint32_t mailType = 0;
  std::string smtpServer;
  std::string displayEmail;
};

// The file's bytes; none when a text passes 65535 bytes.
std::optional<Bytes> EncodeAlertInfo(const AlertInfo& info);

// How far the fields of the file's bytes read.
enum class Parsed { All, RecipientsOnly, Nothing };
// Reads the fields in file order into `info`: the note recipients once they
// read, the mail fields only when all of them read. *failure gets the error
// record's message when not every field read or the mail type is neither 0
// nor 1.
Parsed ParseAlertInfo(ByteView bytes, AlertInfo& info, const char** failure);

int IsAlertInfoFilePresent(const std::string& path);
// The defaults: this computer's name as the only recipient, mail type 0 and
// placeholder mail values. 0 written, 0xFFFE not.
int CreateAlertInfoFile(const std::string& path);
// 0 every field read; 0xFFFE otherwise, with the fields read so far in `info`
// (a mail type other than 0 or 1 is such a failure).
int ReadFromAlertInfoFile(const std::string& path, AlertInfo& info);
// Replaces the file with the values; each of the four texts must be given.
// 0 written, 0xFFFE not (the file then keeps its old content).
int UpdateAlertInfoFile(const std::string& path, const AlertInfo& info);

// Start-up: creates "alerts" with its defaults when it is missing.
void InitializeAlertInfoFile();

inline constexpr std::uint32_t kUnlimitedLicences = 0xFFFFFFFF;

// The RTF body of the "Licence Violation Alert" note.
std::string BuildAlertNote(std::string_view product, std::uint32_t licences, std::uint32_t installed,
                           std::uint32_t alertLimit);
// Posts the note for one product to the recipients of the settings file.
// 1 posted, 0 not posted, 0xFFFE the settings could not be read or are
// invalid. Holds no store while it searches for the server and posts.
int AlertHandler(const std::string& path, std::string_view product, std::uint32_t licences,
                 std::uint32_t installed, std::uint32_t alertLimit);

}  // namespace ostrel::server

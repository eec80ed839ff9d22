// The query sheet's pages, their checks and the criteria text.
#include "console/inventory/querypages.h"

#include <array>

#include "platform/textcodec.h"

namespace ostrel {
namespace {

// Each combo list except kDeviceTypes begins with "*", the value a reset gives every field but the
// up time's hours and minutes, so a freshly reset combo shows its first entry.
constexpr const char* kMemorySizes[] = {"*", "32", "64", "128", "256"};
constexpr const char* kWindowsVersions[] = {"*", "Windows 95", "Windows 98", "Windows NT", "Windows 2000"};
constexpr const char* kDriveTypes[] = {"*", "Hard Drive", "Floppy Drive", "CD-ROM Drive"};
constexpr const char* kDriveLetters[] = {"*",  "A:", "B:", "C:", "D:", "E:", "F:", "G:", "H:", "I:",
                                         "J:", "K:", "L:", "M:", "N:", "O:", "P:", "Q:", "R:", "S:",
                                         "T:", "U:", "V:", "W:", "X:", "Y:", "Z:"};
constexpr const char* kPrinterTypes[] = {"*", "Local", "Network"};
// Holds only "*", and field 31 that uses it is built with enabled false.
constexpr const char* kPrinterStates[] = {"*"};
constexpr const char* kDeviceTypes[] = {"Display", "Keyboard", "Monitor", "Mouse", "Net", "Ports"};
// Common software of other makers, as package names: an anti-virus program,
// an office suite, a mail client, a compiler, a developer help library, two
// web browsers and an archiver.
constexpr const char* kSampleSoftware[] = {"clamav", "libreoffice", "thunderbird", "gcc",
                                           "devhelp", "firefox-esr", "chromium", "p7zip-full"};

using K = QueryFieldKind;
using C = QueryCheck;

// Initialisers follow QueryField's member order: criterion, kind, label, unit, items, enabled,
// digitsOnly, sorted, check, message, heading, sameRow. For example, field 5 is a combo of
// kMemorySizes with a Decimal check and the sub-heading "Memory".
constexpr QueryField kProcessor[] = {
    {1, K::Edit, "Type    :"},
    {2, K::Edit, "Speed  :", "MHz", {}, true, false, false, C::Count, "Processor Speed is wrong."},
    {3, K::Edit, "Vendor :"},
    {4, K::Edit, "No.Of.Processors :", nullptr, {}, true, false, false, C::Count, "Number of processors is wrong."},
    {5, K::Combo, "Size :", "MB", kMemorySizes, true, false, false, C::Decimal, "Memory size is wrong.", "Memory"},
};
// Fields 8, 9 and 10 set sameRow, so they sit beside field 7 under its "Version No :" heading;
// only 7, 8 and 9 are checked.
constexpr QueryField kWindows[] = {
    {6, K::Combo, "Version : ", nullptr, kWindowsVersions},
    {7, K::Edit, "Major", nullptr, {}, true, false, false, C::Count, "Windows major version is wrong.", "Version No :"},
    {8, K::Edit, "Minor", nullptr, {}, true, false, false, C::Count, "Windows minor version is wrong.", nullptr, true},
    {9, K::Edit, "Build No", nullptr, {}, true, false, false, C::Count, "Windows build no is wrong.", nullptr, true},
    {10, K::Edit, "Additional Info", nullptr, {}, true, false, false, C::None, nullptr, nullptr, true},
    {11, K::Edit, "Product Id : "},
    {12, K::Edit, "Product Key : "},
    {13, K::Edit, "Registered Org : "},
    {14, K::Edit, "Registered User : "},
};
// Entries are in page order, not criterion order, so 17 comes before 15. Fields 19 and 20 only
// take digits and have no check; their reset value "0" keeps the up time readable beside field 18.
constexpr QueryField kComputer[] = {
    {17, K::Edit, "IP Address : "},
    {15, K::Edit, "System Name : "},
    {16, K::Edit, "User Name : "},
    {18, K::Edit, "", "Days,", {}, true, false, false, C::Count, "Computer up time is wrong.", "System Up Time : "},
    {19, K::Edit, "", "Hrs,", {}, true, true, false, C::None, nullptr, nullptr, true},
    {20, K::Edit, "", "Minutes", {}, true, true, false, C::None, nullptr, nullptr, true},
};
// Field 26 is disabled but still checked, because CheckQueryPage ignores enabled; its reset value
// "*" passes the check. Criterion 26 is not listed in QueryCriteriaText.
constexpr QueryField kDrives[] = {
    {21, K::Edit, "No of Drives : ", nullptr, {}, true, false, false, C::Count, "Total number of drives is wrong."},
    {22, K::Combo, "Drive Type : ", nullptr, kDriveTypes},
    {23, K::Combo, "Drive Letter : ", nullptr, kDriveLetters},
    {25, K::Edit, "Total Memory : ", "GB", {}, true, false, false, C::Decimal, "Drive total memory is wrong."},
    {24, K::Edit, "Free Memory : ", "GB", {}, true, false, false, C::Decimal, "Drive free memory is wrong."},
    {26, K::Edit, "Total disk capacity : ", "GB", {}, false, false, false, C::Decimal, "Total disk capacity is wrong."},
};
constexpr QueryField kPrinter[] = {
    {27, K::Edit, "No Of Printers : ", nullptr, {}, true, false, false, C::Count, "No of printers is wrong."},
    {28, K::Combo, "Type : ", nullptr, kPrinterTypes},
    {29, K::Edit, "Name : "},
    {30, K::Edit, "Path : "},
    {31, K::Combo, "Status : ", nullptr, kPrinterStates, false},
};
constexpr QueryField kDevice[] = {
    {32, K::Edit, "No Of Device Types : ", nullptr, {}, true, false, false, C::Count, "No of device classes is wrong."},
    {33, K::Combo, "Type : ", nullptr, kDeviceTypes},
    {34, K::Edit, "No Of Devices : ", nullptr, {}, true, false, false, C::Count, "No of devices is wrong."},
    {35, K::Edit, "Description : "},
    {36, K::Edit, "Friendly Name : "},
    {37, K::Edit, "Manufacturer : "},
};
constexpr QueryField kSoftware[] = {
    {40, K::Combo, "Software 1 : ", nullptr, kSampleSoftware, true, false, true},
    {41, K::Combo, "Software 2 : ", nullptr, kSampleSoftware, true, false, true},
    {42, K::Combo, "Software 3 : ", nullptr, kSampleSoftware, true, false, true},
};

constexpr std::array<QueryPage, kQueryPageCount> kPages = {{
    {"Processor", "Processor", kProcessor, Artwork::PageProcessor},
    {"Windows", "Windows", kWindows, Artwork::PageWindows},
    {"Computer", "Computer", kComputer, Artwork::PageProcessor},
    {"Drives", "Drives", kDrives, Artwork::PageDrives},
    {"Printer", "Printer", kPrinter, Artwork::PagePrinter},
    {"Device", "Device", kDevice, Artwork::PageDevice},
    {"Software", "Software", kSoftware, Artwork::PageSoftware},
}};

// The blanks TrimChars strips from both ends of a checked field.
constexpr std::string_view kBlanks = " \t\r\n\v\f";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

const std::array<QueryPage, kQueryPageCount>& QueryPages() { return kPages; }

// Hours and minutes reset to "0", not "*", because QueryCriteriaText prints them only through the
// up-time line of criterion 18.
std::string QueryFieldDefault(int criterion) { return criterion == 19 || criterion == 20 ? "0" : "*"; }

void ResetQueryPage(const QueryPage& page, QueryCriteria& criteria) {
  // Only criteria listed on a page are touched, so 38 and 39, which no page lists, keep whatever
  // they held.
  for (const QueryField& f : page.fields) criteria.c(f.criterion) = QueryFieldDefault(f.criterion);
}

void ResetQueryPages(QueryCriteria& criteria) {
  for (const QueryPage& page : kPages) ResetQueryPage(page, criteria);
}

// "*" is accepted only as the whole text: "*" and "7" pass, "12" passes, and "1*", "**" and ""
// fail.
bool IsCountOrAny(std::string_view text) {
  if (text.empty()) return false;
  if (text.size() == 1) return IsDigit(text[0]) || text[0] == '*';
  for (char c : text)
    if (!IsDigit(c)) return false;
  return true;
}

// Traces: "3.5" and ".5" pass, "3." fails on the last character, "1.2.3" fails on the dot count,
// and "." alone fails the one-character branch.
bool IsDecimalOrAny(std::string_view text) {
  if (text.empty()) return false;
  if (text.size() == 1) return IsDigit(text[0]) || text[0] == '*';
  int dots = 0;
  for (char c : text) {
    if (c == '.') ++dots;
    else if (!IsDigit(c)) return false;
  }
  return dots <= 1 && text.back() != '.';
}

// Fields are stripped as they are checked and the loop stops at the first failure, so fields after
// a failing one keep their blanks until the next check.
std::optional<QueryCheckFailure> CheckQueryPage(const QueryPage& page, QueryCriteria& criteria) {
  for (const QueryField& f : page.fields) {
    if (f.check == QueryCheck::None) continue;
    std::string& value = criteria.c(f.criterion);
    // The stripped text is written back into the criteria before the check, so it stays stripped
    // even when the check fails.
    value = std::string(TrimChars(value, kBlanks));
    bool ok = f.check == QueryCheck::Count ? IsCountOrAny(value) : IsDecimalOrAny(value);
    if (!ok) return QueryCheckFailure{f.criterion, f.message};
  }
  return std::nullopt;
}

namespace {

struct TextLine {
  int criterion;
  const char* label;
};
struct TextGroup {
  const char* heading;
  std::initializer_list<TextLine> lines;
};

// With 18 = "2" and the defaults for 19 and 20, this gives "2 Days, 0 Hours, 0 Minutes".
std::string UpTimeText(const QueryCriteria& q) {
  return q.c(18) + " Days, " + q.c(19) + " Hours, " + q.c(20) + " Minutes";
}

}  // namespace

// Every heading but the first starts with "\r\n", so groups are separated by line breaks; when the
// Processor group has no lines, the text begins with a line break.
std::string QueryCriteriaText(const QueryCriteria& q) {
  static const TextGroup groups[] = {
      {"Processor", {{1, "Name : "}, {2, "Speed : "}, {3, "Vendor : "}, {4, "No of processors : "}}},
      {"\r\nMemory", {{5, "Size : "}}},
      {"\r\nWindows",
       {{6, "Version : "}, {7, "Major Version : "}, {8, "Minor Version : "}, {9, "Build No : "},
        {10, "Additional Info : "}, {11, "Product Id : "}, {12, "Product Key : "}, {13, "Registered Org : "},
        {14, "Registered User : "}}},
      {"\r\nComputer", {{17, "IP Address : "}, {15, "Name : "}, {16, "User : "}, {18, "Up Time : "}}},
      {"\r\nDrive",
       {{21, "No Of Drives : "}, {22, "Drive Type : "}, {23, "Drive Letter : "}, {25, "Drive Total Memory : "},
        {24, "Drive Free Memory : "}}},
      {"\r\nPrinter", {{27, "No Of Printers : "}, {28, "Type : "}, {29, "Name : "}, {30, "Path : "}, {31, "Status : "}}},
      {"\r\nDevice",
       {{32, "No Of Device Types : "}, {33, "Type : "}, {34, "No Of Devices : "}, {35, "Name : "},
        {36, "Friendly Name : "}, {37, "Manufacturer : "}}},
      {"\r\nSoftware", {{40, "Software 1 : "}, {41, "Software 2 : "}, {42, "Software 3 : "}}},
  };
  std::string text;
  for (const TextGroup& g : groups) {
    std::string lines;
    for (const TextLine& l : g.lines) {
      // Criteria left at "*" are skipped. Hours and minutes have no lines of their own, so they
      // show only when criterion 18 is not "*".
      if (q.c(l.criterion) == "*") continue;
      lines += "\r\n \t";
      lines += l.label;
      lines += l.criterion == 18 ? UpTimeText(q) : q.c(l.criterion);
    }
    // A group with no remaining lines adds neither its heading nor any text.
    if (!lines.empty()) text += g.heading + lines;
  }
  return text;
}

}  // namespace ostrel

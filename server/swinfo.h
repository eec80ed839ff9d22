// The software inventory and licence table: the software list counted from
// the machine database files, the licence store "swinfo" that carries the
// administrator's values (alert flag, licences, alert limit) from one use to
// the next, the licence-table requests GET_SOFTWARE_INFO and
// SET_SOFTWARE_INFO, and the violation check.
//
// LicenceRecord (in "swinfo" after u32 0 and u32 count, and on the wire):
//   u8 alert_flag, u16 length + swname, u32 installed, u32 licences
//   (0xFFFFFFFF unlimited), u32 alert_limit, u32 length + sysnames
//   (each PC name followed by ";").
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "protocol/bytes.h"
#include "server/reqserv.h"

namespace ostrel::server {

struct SWNode {
  std::uint8_t alert_flag = 1;
  std::string swname;
  std::uint32_t installed = 0;
  std::uint32_t licences = 0;
  std::uint32_t alert_limit = 0;
  std::string sysnames;
};

enum class BuildMode { Fresh = 0, Merge = 1 };

// The products, one per name without regard to ASCII case; the spelling
// counted or stored first stays.
class SoftwareList {
 public:
  // Counts one installation of the product on the PC. A product new to the
  // list gets 1 licence and an alert limit of 1; in a fresh build every
  // installation also adds one to both.
  void InsertToSoftwareList(std::string_view name, std::string_view pc, BuildMode mode);
  // A product of the store, with its values and no installations. A name
  // already in the list is passed over.
  void AppendToSoftwareList(std::uint8_t alertFlag, std::string_view name, std::uint32_t licences,
                            std::uint32_t alertLimit);
  // Adds the counts of a list built from a later part of the same
  // enumeration (in Fresh mode): its products, spellings and PCs follow ours.
  void AbsorbPart(const SoftwareList& part, BuildMode mode);
  bool empty() const { return nodes_.empty(); }
  std::size_t size() const { return nodes_.size(); }
  // The products in ascending order of their names, ASCII case folded.
  std::vector<const SWNode*> sorted() const;
  const SWNode* find(std::string_view name) const;

 private:
  struct FoldHash {
    std::size_t operator()(std::string_view s) const;
  };
  struct FoldEqual {
    bool operator()(std::string_view a, std::string_view b) const;
  };
  SWNode* lookup(std::string_view name);
  SWNode& add(std::string_view name);

  std::deque<SWNode> nodes_;  // stable: the index keys view the names
  std::unordered_map<std::string_view, SWNode*, FoldHash, FoldEqual> index_;
  // Every spelling met so far, looked up byte for byte first: the same
  // spelling comes back from machine after machine, and an exact hash is
  // far cheaper than a case-folded one.
  std::deque<std::string> spellings_;
  std::unordered_map<std::string_view, SWNode*> exact_;
};

int IsSoftwareInfoPresent();
// Appends the records of the store's bytes to the list. False when a record
// runs past the end; the records before it stay appended.
bool DecodeLicenceStore(ByteView store, SoftwareList& list);
// 0 the store is in the list; 1 it could not be read.
int ReadSoftwareInfoFile(SoftwareList& list);
// Counts the software block of one stored report (from its block count on)
// for the PC it names, else for the file's name. A report cut short, or
// damaged part-way, keeps the names counted before the damage (a warning).
void CountReport(ByteView report, const std::string& fileName, SoftwareList& list, BuildMode mode);
// Counts the software of every machine database file. 0 built; 0xFFFE the
// directory could not be listed or a file could not be opened.
int BuildSoftwareInfoList(SoftwareList& list, BuildMode mode);
// The store's bytes for the list.
Bytes EncodeLicenceStore(const SoftwareList& list);
// 0 written (the bytes in *written); 1 nothing to write or the write failed.
int WriteSoftwareInfoFile(const SoftwareList& list, Bytes* written);
// The refresh of the table; the caller holds the software-information lock.
// The store's new bytes, or none on failure.
std::optional<Bytes> RefreshSoftwareInfo(SoftwareList& list);

// ---- Licence-table requests ------------------------------------------------

struct SoftwareEntry {
  std::uint8_t alertFlag = 0;
  std::string name;
  std::uint32_t licences = 0;
  std::uint32_t alertLimit = 0;
};
// The most entries one SET_SOFTWARE_INFO may carry (the console sends one).
inline constexpr std::uint32_t kMaxSoftwareEntries = 4096;

// The store's bytes as the readers of GET_SOFTWARE_INFO share them. Readers
// slow to take their reply all hold the copy of the last refresh instead of
// one each; a refresh that changes the store makes a new copy, and the old
// one goes with its last reader. So memory does not grow with the readers.
class SharedLicenceStore {
 public:
  // The shared copy of these bytes: the current one when they are the same.
  std::shared_ptr<const Bytes> share(Bytes fresh);

 private:
  std::mutex lock_;
  std::shared_ptr<const Bytes> current_;
};

// 0 reply sent; 0xFFFE failure before anything was sent; 1 a send failed.
int GetSoftwareInfo(Connection& conn);
// The reply [0x1022][0] and the store's bytes from offset 4, in pieces.
int SendSoftwareInfo(const Connection& conn, ByteView store);
// 0 all entries applied; 0xFFFE otherwise.
int SetSoftwareInfo(Connection& conn);
int ReadSoftwareEntry(const Connection& conn, std::uint32_t count, std::vector<SoftwareEntry>& entries);
int UpdateSoftwareInfoEntries(const std::vector<SoftwareEntry>& entries);
// Changes the records of the store's bytes that the entries name (exact
// name, first equal entry): flag, licences and alert limit. 0 when every
// entry found its record; 0xFFFE otherwise (what matched stays changed).
// The names of the changed records go to *updated.
int PatchLicenceStore(Bytes& store, const std::vector<SoftwareEntry>& entries, std::vector<std::string>* updated);

void ServeGetSoftwareInfo(Connection& conn);
void ServeSetSoftwareInfo(Connection& conn);

// ---- The violation check ---------------------------------------------------

bool IsViolation(const SWNode& node);
struct Violation {
  std::string swname;
  std::uint32_t licences, installed, alertLimit;
};
// The products in violation, in list order.
std::vector<Violation> CollectViolations(const SoftwareList& list);
// Refreshes the table and posts an alert for every product in violation.
// 0 checked; 0xFFFE the refresh failed.
int CheckSoftwareViolation();

}  // namespace ostrel::server

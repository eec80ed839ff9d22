// The software inventory and licence table: the table counted from the
// machine database files (the count itself is swcount.h), the licence store
// "swinfo" that carries the administrator's values (alert flag, licences,
// alert limit) from one use to the next, the licence-table requests
// GET_SOFTWARE_INFO and SET_SOFTWARE_INFO, and the violation check.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "protocol/bytes.h"
#include "protocol/licencerecord.h"
#include "server/connection.h"
#include "server/swcount.h"

namespace ostrel::server {

int IsSoftwareInfoPresent();
// Appends the records of the store's bytes to the list. False when a record
// runs past the end; the records before it stay appended.
bool DecodeLicenceStore(ByteView store, SoftwareList& list);
// 0 the store is in the list; 1 it could not be read.
int ReadSoftwareInfoFile(SoftwareList& list);
// The table: the stored products and the software of every machine database
// file, counted on every processor. 0 built; 0xFFFE the directory could not
// be listed, a file could not be opened or the table would be too big.
int BuildSoftwareInfoList(const SoftwareList& stored, BuildMode mode, Bytes& table);
// The refresh of the table; the caller holds the software-information lock.
// The store's new bytes, or none on failure. While the store stays the same,
// every refresh hands out the one copy of its bytes: readers slow to take
// their reply all hold that copy rather than one each.
std::shared_ptr<const Bytes> RefreshSoftwareInfo();

// ---- Licence-table requests ------------------------------------------------

struct SoftwareEntry {
  std::uint8_t alertFlag = 0;
  std::string name;
  std::uint32_t licences = 0;
  std::uint32_t alertLimit = 0;
};
// The most entries one SET_SOFTWARE_INFO may carry (the console sends one).
inline constexpr std::uint32_t kMaxSoftwareEntries = 4096;

// The refreshes of the table that its readers share. One runs at a time;
// every caller gets a table counted after it asked, and the callers that ask
// while one runs all share the next one, so that many readers at once cost
// two refreshes, not one each.
class SharedRefresh {
 public:
  // `refresh` runs the refresh; none on failure.
  explicit SharedRefresh(std::function<std::shared_ptr<const Bytes>()> refresh) : refresh_(std::move(refresh)) {}
  // The table of a refresh that started after this call; none when it failed.
  std::shared_ptr<const Bytes> get();
  // The callers waiting for a refresh that runs or is to come (for tests).
  std::size_t waiting();

 private:
  // Runs one refresh with the lock let go; its table becomes the last.
  void run(std::unique_lock<std::mutex>& guard);

  std::function<std::shared_ptr<const Bytes>()> refresh_;
  std::mutex lock_;
  std::condition_variable done_;
  bool running_ = false;
  std::size_t waiting_ = 0;
  std::size_t inside_ = 0;                    // callers in get()
  std::uint64_t started_ = 0, finished_ = 0;  // refreshes so far
  std::shared_ptr<const Bytes> last_;         // of the last one finished, while callers are inside
};
// The server's one SharedRefresh, running RefreshSoftwareInfo under the
// software-information lock.
std::shared_ptr<const Bytes> RefreshedSoftwareInfo();

// 0 the reply goes out; 0xFFFE failure, nothing sent.
int GetSoftwareInfo(Connection& conn);
// The reply [0x1022][0] and the store's bytes from offset 4, left to the
// listener to send as the reader takes them (a failed send is logged
// then). 0, or 0xFFFE when replies in flight hold all they may already.
int SendSoftwareInfo(Connection& conn, std::shared_ptr<const Bytes> store);
// 0 all entries applied; 0xFFFE otherwise.
int SetSoftwareInfo(Connection& conn);
// The exact names of the store's products as keyed hashes: whether an entry
// may name a record is told without keeping its name.
class StoreNames {
 public:
  StoreNames() = default;
  explicit StoreNames(ByteView store);
  bool mayHold(std::uint64_t keyedHash) const { return hashes_.count(keyedHash) != 0; }

 private:
  std::unordered_set<std::uint64_t> hashes_;
};
// Those of the store as it is now; none after a warning when it cannot be read.
StoreNames ReadStoreNames();
// The entries of one SET_SOFTWARE_INFO worth applying.
struct SoftwareEntries {
  std::vector<SoftwareEntry> kept;  // each name once, each possibly a product of the store
  std::uint32_t passedOver = 0;     // entries that name no product, or one named before
};
// Reads the entries one at a time, keeping an entry only when `names` may
// hold its name and no entry before it had the same. 0 all read; 0xFFFE a
// read failed (nothing kept).
int ReadSoftwareEntry(const Connection& conn, std::uint32_t count, const StoreNames& names, SoftwareEntries& out);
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
// The products of the store's bytes in violation, in order.
std::vector<Violation> CollectViolations(ByteView store);
// Refreshes the table and posts an alert for every product in violation.
// 0 checked; 0xFFFE the refresh failed.
int CheckSoftwareViolation();

}  // namespace ostrel::server

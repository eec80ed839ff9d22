// The software inventory, the licence store and the licence-table requests.
// The store is replaced whole on every change (temporary file, fsync,
// rename), and the requests send their reply with no store held, from one
// copy of the store that all readers share; readers that ask at once share
// one refresh.
#include "server/swinfo.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>

#include "platform/atomicfile.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/heap.h"
#include "platform/machinedir.h"
#include "platform/parallel.h"
#include "platform/storemutex.h"
#include "platform/textcodec.h"
#include "protocol/codes.h"
#include "protocol/machinereport.h"
#include "server/alerts.h"
#include "server/config.h"
#include "server/database.h"
#include "server/error.h"
#include "server/init.h"
#include "server/swcount.h"
#include "server/usrinfo.h"

namespace ostrel::server {
namespace {

constexpr char kStore[] = "swinfo";
// Far above any real table; a bigger file is not ours.
constexpr std::size_t kMaxStoreSize = std::size_t{1} << 30;


// Names that are one only byte for byte, hashed with the process's key.
struct ExactHash {
  std::size_t operator()(std::string_view s) const { return static_cast<std::size_t>(KeyedHash(s)); }
};

// A file is the one whose status was taken before while these stay the same.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Seconds by which a file's last change must come before its status was
// taken for that status to show any later change: file systems stamp times
// from a clock that lags by a tick, and some keep them to two seconds.
constexpr std::time_t kSettled = 2;

// The store's bytes as they are now: the known copy, or read from the file.
struct StoreBytes {
  std::shared_ptr<const Bytes> known;
  std::string read;
  struct stat status {};  // of the file read
  std::time_t at = 0;     // when that status was taken, at the latest
  ByteView bytes() const { return known ? ByteView(*known) : AsBytes(read); }
};

// Lets go of a table's memory at once.
void Free(Bytes& table) {
  const bool large = table.capacity() >= kLargeFree;
  Bytes().swap(table);
  if (large) ReturnFreedMemory();
}

// A table built in the memory of a larger one keeps only what it needs.
Bytes Fitted(Bytes table) {
  if (table.capacity() <= 2 * table.size()) return table;
  Bytes fitted(table.begin(), table.end());
  Free(table);
  return fitted;
}

// The store's bytes as a refresh last read or wrote them, with the file's
// status then. The store is only ever replaced whole, by a new file renamed
// over it, so while the file keeps that status its bytes are these: a
// refresh takes them from here instead of reading the file again, and every
// reader of the table shares this one copy. A status read from a file whose
// last change had not settled is not trusted: a change in the same tick of
// the file system's clock would not show in it. Used under the
// software-information lock, like the store itself.
//
// A refresh builds its table in spare memory: that of the last table that
// turned out to be the store's bytes already, or of a copy no one holds any
// more. Counting the database again so touches no new page (a page first
// touched costs more than the count of it). The spare is the only memory
// kept besides the store's own copy, and never more than twice what the
// store needs: a server that once had a large table does not stay large.
class KnownStore {
 public:
  // None with errno set when the file cannot be read.
  std::optional<StoreBytes> current() {
    struct stat now {};
    if (bytes_ && ::stat(kStore, &now) == 0 && SameFile(now, status_) && now.st_ctim.tv_sec + kSettled < at_) {
      StoreBytes kept;
      kept.known = bytes_;
      return kept;
    }
    StoreBytes fresh;
    fresh.at = std::time(nullptr);
    auto text = ReadWholeFile(kStore, kMaxStoreSize, &fresh.status);
    if (!text) return std::nullopt;
    fresh.read = std::move(*text);
    return fresh;
  }
  // Memory for the next table.
  Bytes spare() {
    std::lock_guard<std::mutex> guard(spareLock_);
    return std::move(spare_);
  }
  // The store (as `store` gave it) holds the table's very bytes. A copy
  // handed out before stays the one handed out, and the table's memory is
  // the spare.
  std::shared_ptr<const Bytes> same(Bytes table, const StoreBytes& store) {
    if (store.known) {
      keep(std::move(table));
      return store.known;
    }
    if (bytes_ && *bytes_ == table) keep(std::move(table));
    else bytes_ = share(Fitted(std::move(table)));
    status_ = store.status;
    at_ = store.at;
    return bytes_;
  }
  // Replaces the file with these bytes; none with errno set when that failed.
  std::shared_ptr<const Bytes> replace(Bytes bytes) {
    size_ = bytes.size();  // what the spare is judged by once the old copy goes
    bytes_.reset();
    if (!ReplaceFileAtomically(kStore, AsText(bytes))) return nullptr;
    auto written = share(Fitted(std::move(bytes)));
    if (::stat(kStore, &status_) == 0) {
      bytes_ = written;
      // Ours, renamed into place whole: nothing else writes the store.
      at_ = std::numeric_limits<std::time_t>::max();
    }
    return written;
  }

 private:
  // The store's copy, handed out; its memory comes back as the spare, or
  // goes back to the system, when its last holder lets go of it (on
  // whichever thread that is).
  std::shared_ptr<const Bytes> share(Bytes bytes) {
    size_ = bytes.size();
    return {new Bytes(std::move(bytes)), [this](const Bytes* copy) {
              std::unique_ptr<Bytes> owned(const_cast<Bytes*>(copy));
              keep(std::move(*owned));
            }};
  }
  // The memory of a table let go of is the spare when there is none and it
  // is no more than twice the store's size; otherwise it is freed.
  void keep(Bytes memory) {
    {
      std::lock_guard<std::mutex> guard(spareLock_);
      if (spare_.capacity() == 0 && memory.capacity() <= 2 * size_) std::swap(spare_, memory);
    }
    Free(memory);
  }

  std::shared_ptr<const Bytes> bytes_;
  struct stat status_ {};
  std::time_t at_ = 0;
  std::mutex spareLock_;
  Bytes spare_;
  std::atomic<std::size_t> size_{0};  // of the store's copy
};

// Never destroyed: the copies readers hold may outlive every other object.
KnownStore& Known() {
  static KnownStore* known = new KnownStore;
  return *known;
}

// The store into the list, and its bytes; none after a warning when it
// cannot be read.
std::optional<StoreBytes> ReadStoreInto(SoftwareList& list) {
  auto store = Known().current();
  if (!store) {
    REPORT_ERROR(SEV_WARNING, "Error opening Software info database file", "", errno);
    return std::nullopt;
  }
  if (!DecodeLicenceStore(store->bytes(), list)) {
    REPORT_ERROR(SEV_WARNING, "Error reading from Software info database file", "", 0);
    return std::nullopt;
  }
  return store;
}

}  // namespace

// ---- The store -------------------------------------------------------------

int IsSoftwareInfoPresent() { return IS_STORE_FILE_PRESENT(kStore, "Software Info"); }

bool DecodeLicenceStore(ByteView store, SoftwareList& list) {
  return ForEachLicenceRecord(store, [&](const LicenceRecordView& v) {
    list.AppendToSoftwareList(v.alert_flag, v.swname, v.licences, v.alert_limit);
    return true;
  });
}

int ReadSoftwareInfoFile(SoftwareList& list) { return ReadStoreInto(list) ? 0 : 1; }

namespace {

// Files counted per thread at the least: below that, threads cost more than they save.
constexpr std::size_t kFilesPerThread = 64;

// What the count met, in listing order, in the error log.
void ReportCountNotes(const SoftwareCount& count) {
  for (const CountNote& note : count.notes()) {
    switch (note.problem) {
      case CountProblem::Unreadable:
        REPORT_ERROR(SEV_WARNING, "Unable to open database file", "", note.error);
        break;
      case CountProblem::ReadError:
        REPORT_ERROR(SEV_WARNING, "Error reading database file", "", note.error);
        break;
      case CountProblem::Damaged:
      case CountProblem::ReportCut:
        REPORT_ERROR(SEV_WARNING, "Unexpected end of file encountered", "", 0);
        break;
    }
  }
}

// Counts every machine database file under the machine-database lock, held
// for the reading alone. False when the build fails; what it met is in the
// count's notes.
bool CountMachineFiles(SoftwareCount& count) {
  StoreLock lock(Store::SysInfo);
  const std::string dir = DatabaseDir();
  std::vector<std::string> others;
  auto names = MachineFileNames(&others);
  if (!names) {
    // Counting nothing would report every product as no longer installed.
    REPORT_ERROR(SEV_WARNING, "_findfirst failed to get database files", "", errno);
    return false;
  }
  // A folder or device in the database is passed over, not the whole build.
  for (const std::string& other : others)
    REPORT_ERROR(SEV_WARNING, "Not a machine database file, skipped", EscapeControl(other), 0);
  return count.count(
      *names, [&](std::size_t i) { return OpenMachineFile(MachineFilePath(dir, (*names)[i])).read(); },
      WorkerCount(names->size(), kFilesPerThread));
}

}  // namespace

int BuildSoftwareInfoList(const SoftwareList& stored, BuildMode mode, Bytes& table) {
  // One count's memory serves the next (builds run one at a time, under the
  // software-information lock).
  static SoftwareCount count;
  const bool counted = CountMachineFiles(count);
  ReportCountNotes(count);
  if (!counted) return ERR_FAILED;
  if (!count.table(stored, mode, kMaxStoreSize, table)) {
    // Written, it could not be read back: better no table than a lost store.
    REPORT_ERROR(SEV_WARNING, "Software info too large", "", 0);
    return ERR_FAILED;
  }
  return 0;
}

namespace {

// The store holds the table now: written, unless it held those very bytes
// already (`old`, when there is a store). Its shared copy, or none when the
// table has no product or the write failed.
std::shared_ptr<const Bytes> WriteSoftwareInfoFile(Bytes table, const StoreBytes* old) {
  if (LicenceRecordCount(table) == 0) return nullptr;  // no product
  // The same bytes again are not worth a sync to the disk.
  if (old && std::ranges::equal(old->bytes(), table)) return Known().same(std::move(table), *old);
  auto written = Known().replace(std::move(table));
  if (!written) REPORT_ERROR(SEV_WARNING, "Error writing to Software info database file", "", errno);
  return written;
}

}  // namespace

std::shared_ptr<const Bytes> RefreshSoftwareInfo() {
  int present = IsSoftwareInfoPresent();
  if (present == ERR_FAILED) return nullptr;
  SoftwareList stored;
  std::optional<StoreBytes> old;
  if (present == 1) {
    old = ReadStoreInto(stored);
    if (!old) return nullptr;
  }
  Bytes table = Known().spare();
  if (BuildSoftwareInfoList(stored, old ? BuildMode::Merge : BuildMode::Fresh, table) != 0) return nullptr;
  return WriteSoftwareInfoFile(std::move(table), old ? &*old : nullptr);
}

// ---- Licence-table requests ------------------------------------------------

int SendSoftwareInfo(Connection& conn, std::shared_ptr<const Bytes> store) {
  // [code][result] in the place of the table's reserved word, then the
  // table from its count on.
  LaterReply reply;
  reply.head.resize(4);
  StoreU16(reply.head.data(), GET_SOFTWARE_INFO);
  StoreU16(reply.head.data() + 2, RESULT_OK);
  reply.shared = std::move(store);
  reply.from = LICENCE_TABLE_COUNT_OFFSET;
  reply.failed = [peer = conn.peerText](int error) {
    ReportError({"SendSoftwareInfo", __FILE_NAME__, __LINE__}, SEV_WARNING, "Unable to send swinfo to the client", peer,
                error);
  };
  // The table goes out as its reader takes it, holding no request slot: a
  // reader who takes minutes keeps no other request waiting. Every reader
  // of one table shares its bytes; one who would keep yet another table
  // in memory past what replies may hold is turned away.
  if (!conn.sendLater(std::move(reply))) {
    REPORT_ERROR(SEV_WARNING, "Too many licence tables being sent", conn.peerText, 0);
    return ERR_FAILED;
  }
  return 0;
}

std::shared_ptr<const Bytes> SharedRefresh::get() {
  std::unique_lock<std::mutex> guard(lock_);
  // The table is its callers' to keep: once none is left to take it, this
  // holds it no longer, so that it goes when they are done with it.
  ++inside_;
  struct Leave {
    SharedRefresh& self;
    ~Leave() {
      if (--self.inside_ == 0) self.last_.reset();
    }
  } leave{*this};
  // Any refresh that starts from now on counts what there is now.
  const std::uint64_t wanted = started_ + 1;
  while (finished_ < wanted) {
    if (running_) {
      ++waiting_;
      done_.wait(guard);
      --waiting_;
    } else {
      run(guard);
    }
  }
  return last_;
}

std::size_t SharedRefresh::waiting() {
  std::lock_guard<std::mutex> guard(lock_);
  return waiting_;
}

void SharedRefresh::run(std::unique_lock<std::mutex>& guard) {
  running_ = true;
  const std::uint64_t mine = ++started_;
  guard.unlock();
  std::shared_ptr<const Bytes> table;
  std::exception_ptr failure;
  try {
    table = refresh_();
  } catch (...) {
    failure = std::current_exception();
  }
  guard.lock();
  running_ = false;
  if (!failure) {
    finished_ = mine;
    last_ = std::move(table);
  }
  done_.notify_all();
  if (failure) std::rethrow_exception(failure);
}

std::shared_ptr<const Bytes> RefreshedSoftwareInfo() {
  static SharedRefresh refreshes([] {
    StoreLock lock(Store::SwInfo);
    return RefreshSoftwareInfo();
  });
  return refreshes.get();
}

int GetSoftwareInfo(Connection& conn) {
  std::shared_ptr<const Bytes> store = RefreshedSoftwareInfo();
  if (!store) return ERR_FAILED;
  return SendSoftwareInfo(conn, std::move(store));
}

StoreNames::StoreNames(ByteView store) {
  ForEachLicenceRecord(store, [this](const LicenceRecordView& v) {
    hashes_.insert(KeyedHash(v.swname));
    return true;
  });
}

StoreNames ReadStoreNames() {
  StoreLock lock(Store::SwInfo);
  auto store = Known().current();
  if (!store) {
    REPORT_ERROR(SEV_WARNING, "Error opening Software info database file", "", errno);
    return StoreNames();
  }
  return StoreNames(store->bytes());
}

int ReadSoftwareEntry(const Connection& conn, std::uint32_t count, const StoreNames& names, SoftwareEntries& out) {
  // Recorded where the read failed, which the lambda's own name would not say.
  auto fail = [&](const ErrorPlace& where, const char* message) {
    ReportError(where, SEV_WARNING, message, conn.peerText, errno);
    out = {};
    return ERR_FAILED;
  };
  // The kept entries by the hashes of their names, to tell a name sent again.
  std::unordered_multimap<std::uint64_t, std::size_t> kept;
  std::string name;  // each entry's in turn: the one name this request holds
  for (std::uint32_t i = 0; i < count; ++i) {
    SoftwareEntry e;
    std::uint16_t n = 0;
    if (!conn.read(&e.alertFlag, 1)) return fail(ERROR_PLACE, "Unable to read alert flag");
    if (!conn.readU16(n)) return fail(ERROR_PLACE, "Unable to read software length");
    name.resize(n);
    if (n && !conn.read(name.data(), n)) return fail(ERROR_PLACE, "Unable to read software name");
    if (!conn.readU32(e.licences)) return fail(ERROR_PLACE, "Unable to read number of licences");
    if (!conn.readU32(e.alertLimit)) return fail(ERROR_PLACE, "Unable to read upper limit");
    const std::uint64_t hash = KeyedHash(name);
    auto [first, last] = kept.equal_range(hash);
    const bool again = std::any_of(first, last, [&](const auto& k) { return out.kept[k.second].name == name; });
    if (again || !names.mayHold(hash)) {
      ++out.passedOver;
      continue;
    }
    e.name = name;
    kept.emplace(hash, out.kept.size());
    out.kept.push_back(std::move(e));
  }
  return 0;
}

int PatchLicenceStore(Bytes& store, const std::vector<SoftwareEntry>& entries, std::vector<std::string>* updated) {
  std::size_t left = entries.size();
  if (left == 0) return ERR_FAILED;
  // Each name's first entry; looked up once per record.
  std::unordered_map<std::string_view, const SoftwareEntry*, ExactHash> byName;
  for (const SoftwareEntry& e : entries) byName.try_emplace(e.name, &e);
  const bool whole = ForEachLicenceRecord(store, [&](const LicenceRecordView& v) {
    auto it = byName.find(v.swname);
    if (it == byName.end()) return true;
    const SoftwareEntry* found = it->second;
    SetLicenceSettings(store, v, found->alertFlag, found->licences, found->alertLimit);
    if (updated) updated->push_back(found->name);
    return --left > 0;
  });
  if (left == 0) return 0;
  if (!whole) REPORT_ERROR(SEV_WARNING, "Error reading from Software info database file", "", 0);
  return ERR_FAILED;
}

int UpdateSoftwareInfoEntries(const std::vector<SoftwareEntry>& entries) {
  auto old = Known().current();
  if (!old) {
    REPORT_ERROR(SEV_WARNING, "Error opening Software info database file", "", errno);
    return ERR_FAILED;
  }
  Bytes store(old->bytes().begin(), old->bytes().end());
  std::vector<std::string> updated;
  int result = PatchLicenceStore(store, entries, &updated);
  if (updated.empty()) return ERR_FAILED;
  // The same bytes with the matched records changed, replaced whole.
  if (!Known().replace(std::move(store))) {
    REPORT_ERROR(SEV_WARNING, "Error writing to Software info database file", "", errno);
    return ERR_FAILED;
  }
  for (const std::string& name : updated)
    LogPrintf(Log::Client, "<%s> - Updated SW Entry <%s>\n", CtimeTextNoNewline().c_str(), EscapeControl(name).c_str());
  return result;
}

int SetSoftwareInfo(Connection& conn) {
  std::uint32_t count = 0;
  if (!conn.readU32(count)) {
    REPORT_ERROR(SEV_WARNING, "Unable to read total entries", conn.peerText, errno);
    return ERR_FAILED;
  }
  if (count == 0 || count > kMaxSoftwareEntries) {
    REPORT_ERROR(SEV_WARNING, "Unable to allocate for entries", conn.peerText, 0);
    return ERR_FAILED;
  }
  // Each entry is checked as it comes: only one that names a product of the
  // store, once, is kept, so what a request holds is bounded by the store's
  // names rather than by what the peer sends.
  SoftwareEntries entries;
  if (ReadSoftwareEntry(conn, count, ReadStoreNames(), entries) != 0) return ERR_FAILED;
  if (entries.kept.empty()) return ERR_FAILED;
  StoreLock lock(Store::SwInfo);
  const int result = UpdateSoftwareInfoEntries(entries.kept);
  return entries.passedOver > 0 ? ERR_FAILED : result;
}

void ServeGetSoftwareInfo(Connection& conn) {
  int check = 0;
  if (!CheckCredentials(conn, &check)) return;
  int result = check == 1 ? GetSoftwareInfo(conn) : check;
  if (result != 0) SendErrorCodeToClient(conn, GET_SOFTWARE_INFO, static_cast<std::uint16_t>(result));
}

void ServeSetSoftwareInfo(Connection& conn) {
  int check = 0;
  if (!CheckCredentials(conn, &check)) return;
  int result = check == 1 ? SetSoftwareInfo(conn) : check;
  SendErrorCodeToClient(conn, SET_SOFTWARE_INFO, static_cast<std::uint16_t>(result));
}

// ---- The violation check ---------------------------------------------------

bool IsViolation(const SWNode& node) {
  return node.alert_flag == 1 && (node.installed > node.alert_limit || node.installed > node.licences);
}

std::vector<Violation> CollectViolations(ByteView store) {
  std::vector<Violation> out;
  ForEachLicenceRecord(store, [&](const LicenceRecordView& v) {
    SWNode n;
    n.alert_flag = v.alert_flag;
    n.installed = v.installed;
    n.licences = v.licences;
    n.alert_limit = v.alert_limit;
    if (IsViolation(n)) out.push_back({std::string(v.swname), v.licences, v.installed, v.alert_limit});
    return true;
  });
  return out;
}

int CheckSoftwareViolation() {
  std::shared_ptr<const Bytes> store = RefreshedSoftwareInfo();
  if (!store) return ERR_FAILED;
  // Posted with no store held: each post may wait 11 s for the server search.
  for (const Violation& v : CollectViolations(*store))
    AlertHandler("alerts", v.swname, v.licences, v.installed, v.alertLimit);
  return 0;
}

}  // namespace ostrel::server

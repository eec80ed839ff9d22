// The software inventory, the licence store and the licence-table requests.
// The store is replaced whole on every change (temporary file, fsync,
// rename), and the requests send their reply with no store held, from one
// copy of the store that all readers share.
#include "server/swinfo.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/atomicfile.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/machinedir.h"
#include "platform/storemutex.h"
#include "platform/textcodec.h"
#include "protocol/codes.h"
#include "protocol/machinereport.h"
#include "server/alerts.h"
#include "server/config.h"
#include "server/database.h"
#include "server/error.h"
#include "server/init.h"
#include "server/usrinfo.h"

namespace ostrel::server {
namespace {

constexpr char kStore[] = "swinfo";
// Far above any real table; a bigger file is not ours.
constexpr std::size_t kMaxStoreSize = std::size_t{1} << 30;
constexpr std::size_t kReplyPiece = 65535;

void Warn(const char* function, int line, int err, const char* message, std::string_view context = "",
          const char* handlerText = nullptr) {
  errno = err;
  WriteErrorRecord(function, __FILE_NAME__, line, message, context);
  ErrorHandler(SEV_WARNING, handlerText ? handlerText : message, ERRSRC_CRT, err);
}
// A failed call, with its errno; and a finding of our own about what was
// read, which has no system error to tell.
#define WARN(...) Warn(__func__, __LINE__, errno, __VA_ARGS__)
#define WARN_FINDING(...) Warn(__func__, __LINE__, 0, __VA_ARGS__)

// The store's bytes; none with errno set when it cannot be read.
std::optional<Bytes> ReadStore() {
  auto text = ReadWholeFile(kStore, kMaxStoreSize);
  if (!text) return std::nullopt;
  ByteView bytes = AsBytes(*text);
  return Bytes(bytes.begin(), bytes.end());
}

bool IsEmptyFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_size == 0;
}

}  // namespace

void CountReport(ByteView report, const std::string& fileName, SoftwareList& list, BuildMode mode) {
  // A report cut short still counts the names before the cut.
  ReportBlocks split = SplitReportPrefix(report);
  std::optional<std::string> system;
  if (split.whole(0)) system = FindHardwareItem(split.blocks[0], INFO_SYSTEM_NAME);
  std::string pc = system && !system->empty() ? *system : fileName;
  if (split.blocks.size() < 2) {
    WARN_FINDING("Unexpected end of file encountered");
    return;
  }
  ByteReader r(split.blocks[1]);
  std::uint16_t count = r.u16();
  for (std::uint16_t i = 0; i < count; ++i) {
    std::uint16_t n = r.u16();
    ByteView name = r.raw(n);
    if (!r.ok()) {
      WARN_FINDING("Unexpected end of file encountered");
      return;
    }
    list.InsertToSoftwareList({reinterpret_cast<const char*>(name.data()), name.size()}, pc, mode);
  }
}

// ---- The software list -----------------------------------------------------

std::size_t SoftwareList::FoldHash::operator()(std::string_view s) const {
  std::uint64_t h = 1469598103934665603ULL;
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + ('a' - 'A'));
    h = (h ^ b) * 1099511628211ULL;
  }
  return static_cast<std::size_t>(h);
}

bool SoftwareList::FoldEqual::operator()(std::string_view a, std::string_view b) const { return AsciiIEquals(a, b); }

SWNode* SoftwareList::lookup(std::string_view name) {
  if (auto e = exact_.find(name); e != exact_.end()) return e->second;
  auto it = index_.find(name);
  if (it == index_.end()) return nullptr;
  exact_.emplace(spellings_.emplace_back(name), it->second);
  return it->second;
}

const SWNode* SoftwareList::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : it->second;
}

SWNode& SoftwareList::add(std::string_view name) {
  SWNode& node = nodes_.emplace_back();
  node.swname.assign(name);
  index_.emplace(node.swname, &node);
  exact_.emplace(node.swname, &node);
  return node;
}

void SoftwareList::InsertToSoftwareList(std::string_view name, std::string_view pc, BuildMode mode) {
  SWNode* node = lookup(name);
  if (!node) {
    node = &add(name);
    node->alert_flag = 1;
    node->licences = 1;
    node->alert_limit = 1;
  } else if (mode == BuildMode::Fresh) {
    ++node->licences;
    ++node->alert_limit;
  }
  ++node->installed;
  node->sysnames.append(pc);
  node->sysnames.push_back(';');
}

void SoftwareList::AppendToSoftwareList(std::uint8_t alertFlag, std::string_view name, std::uint32_t licences,
                                        std::uint32_t alertLimit) {
  if (lookup(name)) return;
  SWNode& node = add(name);
  node.alert_flag = alertFlag;
  node.licences = licences;
  node.alert_limit = alertLimit;
}

void SoftwareList::AbsorbPart(const SoftwareList& part, BuildMode mode) {
  for (const SWNode& n : part.nodes_) {
    SWNode* node = lookup(n.swname);
    if (!node) {
      node = &add(n.swname);
      node->alert_flag = 1;
      // Counted one by one, the first installation gives 1 and, in a fresh
      // build, each further one adds 1 more.
      node->licences = mode == BuildMode::Fresh ? n.installed : 1;
      node->alert_limit = node->licences;
    } else if (mode == BuildMode::Fresh) {
      node->licences += n.installed;
      node->alert_limit += n.installed;
    }
    node->installed += n.installed;
    node->sysnames += n.sysnames;
  }
}

std::vector<const SWNode*> SoftwareList::sorted() const {
  std::vector<const SWNode*> out;
  out.reserve(nodes_.size());
  for (const SWNode& n : nodes_) out.push_back(&n);
  std::sort(out.begin(), out.end(),
            [](const SWNode* a, const SWNode* b) { return AsciiICompare(a->swname, b->swname) < 0; });
  return out;
}

// ---- The store -------------------------------------------------------------

int IsSoftwareInfoPresent() { return IS_STORE_FILE_PRESENT(kStore, "Software Info"); }

bool DecodeLicenceStore(ByteView store, SoftwareList& list) {
  ByteReader r(store);
  r.u32();
  std::uint32_t count = r.u32();
  for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
    std::uint8_t flag = r.u8();
    std::uint16_t n = r.u16();
    ByteView name = r.raw(n);
    r.u32();  // installed: recounted
    std::uint32_t licences = r.u32();
    std::uint32_t limit = r.u32();
    r.skip(r.u32());  // sysnames: recounted
    if (r.ok()) list.AppendToSoftwareList(flag, {reinterpret_cast<const char*>(name.data()), name.size()}, licences, limit);
  }
  return r.ok();
}

int ReadSoftwareInfoFile(SoftwareList& list) {
  auto bytes = ReadStore();
  if (!bytes) {
    WARN("Error opening Software info database file");
    return 1;
  }
  if (!DecodeLicenceStore(*bytes, list)) {
    WARN_FINDING("Error reading from Software info database file");
    return 1;
  }
  return 0;
}

namespace {

// Counts the files [begin, end) of the listing into the list (in Fresh
// mode). False when a file could not be opened: the whole build fails.
bool CountFiles(const std::string& dir, const std::vector<std::string>& names, std::size_t begin, std::size_t end,
                SoftwareList& list) {
  for (std::size_t i = begin; i < end; ++i) {
    const std::string& name = names[i];
    std::string path = MachineFilePath(dir, name);
    MachineFileRead file = ReadMachineFile(path);
    switch (file.status) {
      case MachineFileStatus::Missing:
        errno = file.error;
        WARN("Unable to open database file", "", "Unable to database file");
        return false;
      case MachineFileStatus::Damaged:
        errno = file.error;
        if (file.error != 0) WARN("Error reading database file");
        else if (!IsEmptyFile(path)) WARN_FINDING("Unexpected end of file encountered");
        continue;
      case MachineFileStatus::Ok:
      case MachineFileStatus::Truncated:
        CountReport(file.report, name, list, BuildMode::Fresh);
        continue;
    }
  }
  return true;
}

// Large databases are counted in parts on several threads; the parts are
// then added in listing order, so the result is the one a single pass gives.
constexpr std::size_t kFilesPerPart = 512;
constexpr unsigned kMaxParts = 8;

unsigned PartCount(std::size_t files) {
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<std::size_t>({cores, kMaxParts, files / kFilesPerPart + 1}));
}

}  // namespace

int BuildSoftwareInfoList(SoftwareList& list, BuildMode mode) {
  StoreLock lock(Store::SysInfo);
  const std::string dir = DatabaseDir();
  std::vector<std::string> others;
  auto names = MachineFileNames(&others);
  if (!names) {
    // Counting nothing would report every product as no longer installed.
    WARN("_findfirst failed to get database files");
    return ERR_FAILED;
  }
  // A folder or device in the database is passed over, not the whole build.
  for (const std::string& other : others) WARN_FINDING("Not a machine database file, skipped", EscapeControl(other));
  unsigned parts = PartCount(names->size());
  std::vector<SoftwareList> counted(parts);
  std::vector<char> ok(parts, 1);
  std::vector<std::thread> threads;
  for (unsigned p = 0; p < parts; ++p) {
    std::size_t begin = names->size() * p / parts, end = names->size() * (p + 1) / parts;
    auto run = [&, p, begin, end] { ok[p] = CountFiles(dir, *names, begin, end, counted[p]); };
    try {
      if (p + 1 == parts) run();  // the last part on this thread
      else threads.emplace_back(run);
    } catch (const std::system_error&) {
      run();  // no thread to be had: count it here
    }
  }
  for (auto& t : threads) t.join();
  if (std::find(ok.begin(), ok.end(), 0) != ok.end()) return ERR_FAILED;
  for (const SoftwareList& part : counted) list.AbsorbPart(part, mode);
  return 0;
}

Bytes EncodeLicenceStore(const SoftwareList& list) {
  auto nodes = list.sorted();
  ByteWriter w;
  w.u32(0).u32(static_cast<std::uint32_t>(nodes.size()));
  for (const SWNode* n : nodes) {
    w.u8(n->alert_flag).str16(n->swname).u32(n->installed).u32(n->licences).u32(n->alert_limit);
    w.str32(n->sysnames);
  }
  return w.take();
}

int WriteSoftwareInfoFile(const SoftwareList& list, Bytes* written) {
  if (list.empty()) return 1;
  Bytes bytes = EncodeLicenceStore(list);
  if (!ReplaceFileAtomically(kStore, AsString(bytes))) {
    WARN("Error writing to Software info database file");
    return 1;
  }
  if (written) *written = std::move(bytes);
  return 0;
}

std::optional<Bytes> RefreshSoftwareInfo(SoftwareList& list) {
  int present = IsSoftwareInfoPresent();
  if (present == ERR_FAILED) return std::nullopt;
  if (present == 1 && ReadSoftwareInfoFile(list) != 0) return std::nullopt;
  if (BuildSoftwareInfoList(list, present == 1 ? BuildMode::Merge : BuildMode::Fresh) != 0) return std::nullopt;
  Bytes bytes;
  if (WriteSoftwareInfoFile(list, &bytes) != 0) return std::nullopt;
  return bytes;
}

// ---- Licence-table requests ------------------------------------------------

int SendSoftwareInfo(const Connection& conn, ByteView store) {
  std::uint8_t header[4];
  StoreU16(header, GET_SOFTWARE_INFO);
  StoreU16(header + 2, RESULT_OK);
  bool sent = conn.send(header, sizeof header);
  for (std::size_t at = 4; sent && at < store.size(); at += kReplyPiece)
    sent = conn.send(store.data() + at, std::min(kReplyPiece, store.size() - at));
  if (!sent) {
    WARN("Unable to send swinfo to the client", conn.peerText);
    return 1;
  }
  return 0;
}

std::shared_ptr<const Bytes> SharedLicenceStore::share(Bytes fresh) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!current_ || *current_ != fresh) current_ = std::make_shared<const Bytes>(std::move(fresh));
  return current_;
}

int GetSoftwareInfo(Connection& conn) {
  static SharedLicenceStore shared;
  std::shared_ptr<const Bytes> store;
  {
    StoreLock lock(Store::SwInfo);
    SoftwareList list;
    auto bytes = RefreshSoftwareInfo(list);
    if (!bytes) return ERR_FAILED;
    store = shared.share(std::move(*bytes));
  }
  return SendSoftwareInfo(conn, *store);
}

int ReadSoftwareEntry(const Connection& conn, std::uint32_t count, std::vector<SoftwareEntry>& entries) {
  auto fail = [&](const char* message) {
    WARN(message, conn.peerText);
    entries.clear();
    return ERR_FAILED;
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    SoftwareEntry e;
    std::uint16_t n = 0;
    if (!conn.read(&e.alertFlag, 1)) return fail("Unable to read alert flag");
    if (!conn.readU16(n)) return fail("Unable to read software length");
    e.name.assign(n, '\0');
    if (n && !conn.read(e.name.data(), n)) return fail("Unable to read software name");
    if (!conn.readU32(e.licences)) return fail("Unable to read number of licences");
    if (!conn.readU32(e.alertLimit)) return fail("Unable to read upper limit");
    entries.push_back(std::move(e));
  }
  return 0;
}

int PatchLicenceStore(Bytes& store, const std::vector<SoftwareEntry>& entries, std::vector<std::string>* updated) {
  ByteReader r(store);
  r.u32();
  std::uint32_t count = r.u32();
  std::size_t left = entries.size();
  for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
    std::size_t start = r.position();
    r.u8();
    std::uint16_t n = r.u16();
    ByteView raw = r.raw(n);
    r.u32();  // installed
    std::size_t valuesAt = r.position();
    r.skip(8);
    r.skip(r.u32());
    if (!r.ok()) break;
    std::string_view name(reinterpret_cast<const char*>(raw.data()), raw.size());
    auto found = std::find_if(entries.begin(), entries.end(), [&](const SoftwareEntry& e) { return e.name == name; });
    if (found == entries.end()) continue;
    store[start] = found->alertFlag;
    ByteWriter w;
    w.u32(found->licences).u32(found->alertLimit);
    std::copy(w.bytes().begin(), w.bytes().end(), store.begin() + static_cast<std::ptrdiff_t>(valuesAt));
    if (updated) updated->push_back(found->name);
    if (--left == 0) return 0;
  }
  if (!r.ok()) WARN_FINDING("Error reading from Software info database file");
  return ERR_FAILED;
}

int UpdateSoftwareInfoEntries(const std::vector<SoftwareEntry>& entries) {
  auto store = ReadStore();
  if (!store) {
    WARN("Error opening Software info database file");
    return ERR_FAILED;
  }
  std::vector<std::string> updated;
  int result = PatchLicenceStore(*store, entries, &updated);
  if (updated.empty()) return ERR_FAILED;
  // The same bytes with the matched records changed, replaced whole.
  if (!ReplaceFileAtomically(kStore, AsString(*store))) {
    WARN("Error writing to Software info database file");
    return ERR_FAILED;
  }
  for (const std::string& name : updated)
    LogPrintf(Log::Client, "<%s> - Updated SW Entry <%s>\n", CtimeTextNoNewline().c_str(), EscapeControl(name).c_str());
  return result;
}

int SetSoftwareInfo(Connection& conn) {
  std::uint32_t count = 0;
  if (!conn.readU32(count)) {
    WARN("Unable to read total entries", conn.peerText);
    return ERR_FAILED;
  }
  if (count == 0 || count > kMaxSoftwareEntries) {
    WARN_FINDING("Unable to allocate for entries", conn.peerText);
    return ERR_FAILED;
  }
  std::vector<SoftwareEntry> entries;
  if (ReadSoftwareEntry(conn, count, entries) != 0) return ERR_FAILED;
  StoreLock lock(Store::SwInfo);
  return UpdateSoftwareInfoEntries(entries);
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

std::vector<Violation> CollectViolations(const SoftwareList& list) {
  std::vector<Violation> out;
  for (const SWNode* n : list.sorted())
    if (IsViolation(*n)) out.push_back({n->swname, n->licences, n->installed, n->alert_limit});
  return out;
}

int CheckSoftwareViolation() {
  std::vector<Violation> violations;
  {
    StoreLock lock(Store::SwInfo);
    SoftwareList list;
    if (!RefreshSoftwareInfo(list)) return ERR_FAILED;
    violations = CollectViolations(list);
  }
  // Posted with no store held: each post may wait 11 s for the server search.
  for (const Violation& v : violations) AlertHandler("alerts", v.swname, v.licences, v.installed, v.alertLimit);
  return 0;
}

}  // namespace ostrel::server

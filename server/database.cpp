// The machine database files and the machine answers; see database.h.
#include "server/database.h"

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <unordered_map>

#include "platform/atomicfile.h"
#include "platform/clock.h"
#include "platform/machinedir.h"
#include "platform/netsettings.h"
#include "platform/socket.h"
#include "platform/storemutex.h"
#include "platform/textcodec.h"
#include "protocol/codes.h"
#include "protocol/machinefile.h"
#include "protocol/machinereport.h"
#include "server/broadcast.h"
#include "server/config.h"
#include "server/connection.h"
#include "server/error.h"
#include "server/frontend.h"
#include "server/msgprcs.h"
#include "server/syslist.h"

namespace ostrel::server {

namespace {

constexpr std::uint8_t kReadFailed = 255;

// A failure while the bytes went out, as opposed to one that kept the file
// from being made at all.
bool IsWriteError(int err) { return err == ENOSPC || err == EIO || err == EDQUOT || err == EFBIG; }

// The first block of a stored report: 0 with the block (empty for a report
// stored empty), or 255 when the file is missing (a machine that never
// uploaded, silently) or cannot be read whole (a warning).
struct HardwareBlock {
  std::uint8_t result = kReadFailed;
  Bytes block;
};

HardwareBlock ReadHardwareBlock(const std::string& path) {
  MachineFileRead file;
  {
    StoreLock lock(Store::SysInfo);
    file = ReadMachineFile(path);
  }
  if (file.status == MachineFileStatus::Missing) return {};
  if (file.status == MachineFileStatus::Ok && file.report.empty()) return {0, {}};
  if (file.status == MachineFileStatus::Ok || file.status == MachineFileStatus::Truncated) {
    // Only the first block is read: a file cut short after it still names its machine.
    ReportBlocks split = SplitReportPrefix(file.report);
    if (split.whole(0) && !split.blocks[0].empty()) return {0, Bytes(split.blocks[0].begin(), split.blocks[0].end())};
  }
  REPORT_ERROR(SEV_WARNING, "Error in reading database file", "", file.error);
  return {};
}

// The files of the database directory by folded name, so that machines are
// found whatever case their files were written in.
std::unordered_map<std::string, std::string> IndexMachineFiles() {
  std::unordered_map<std::string, std::string> index;
  auto names = MachineFileNames();
  if (!names) return index;
  for (std::string& name : *names) {
    std::string key = AsciiLowerCopy(name);
    auto [it, added] = index.emplace(key, name);
    if (!added && name == key) it->second = name;  // the lower-case file wins, as uploads write it
  }
  return index;
}

std::optional<std::string> OsNameOf(const std::string& machine,
                                    const std::unordered_map<std::string, std::string>& files) {
  auto it = files.find(AsciiLowerCopy(machine));
  if (it == files.end()) return std::nullopt;
  std::optional<std::string> os;
  GetInfoFromBuffer(MachineFilePath(DatabaseDir(), it->second), INFO_OS_NAME, os);
  return os;
}

// The machine files by folded name. Every use holds "MutexSysInfoKV3_0",
// like every other access to the files.
MachineFileIndex& FileIndex() {
  static MachineFileIndex index;
  return index;
}

// The MACHINE_STATUS reply's head: the code, N and E.
constexpr std::size_t kStatusHead = 6;
// The passes ask a machine for its report at most once in this long.
constexpr auto kReportAskInterval = std::chrono::seconds(60);

// One machine of the MACHINE_STATUS reply, and whether it is listed there,
// and with its operating system.
struct ReplyEntry {
  const SysNode* node;
  std::string os;
  bool listed = false;
  bool withOs = false;
  std::uint64_t withoutOs() const { return 2 + std::uint64_t{node->sysname.size()} + 2 + 2; }
};

enum class Fit { Whole, WithoutSomeSystems, WithoutSomeMachines };

// Chooses what the reply's room holds. Everything, when it fits. Otherwise
// names and states come first, because a machine that is not listed cannot
// be seen, asked for or sent notes: every machine that fits, those heard from
// before those that are down, each in list order; then the operating
// systems in the room left, the shortest first, so that no long one takes the
// room of many.
Fit FitReply(std::vector<ReplyEntry>& entries, std::uint64_t room) {
  std::uint64_t whole = 0;
  for (const ReplyEntry& e : entries) whole += e.withoutOs() + e.os.size();
  if (whole <= room) {
    for (ReplyEntry& e : entries) e.listed = e.withOs = true;
    return Fit::Whole;
  }
  std::uint64_t used = 0;
  bool leftOut = false;
  for (bool down : {false, true})
    for (ReplyEntry& e : entries) {
      if ((e.node->state == SYS_DOWN) != down) continue;
      e.listed = used + e.withoutOs() <= room;
      if (e.listed) used += e.withoutOs();
      leftOut |= !e.listed;
    }
  std::vector<ReplyEntry*> byOsLength;
  for (ReplyEntry& e : entries)
    if (e.listed && !e.os.empty()) byOsLength.push_back(&e);
  std::stable_sort(byOsLength.begin(), byOsLength.end(),
                   [](const ReplyEntry* a, const ReplyEntry* b) { return a->os.size() < b->os.size(); });
  for (ReplyEntry* e : byOsLength) {
    e->withOs = used + e->os.size() <= room;
    if (e->withOs) used += e->os.size();
  }
  return leftOut ? Fit::WithoutSomeMachines : Fit::WithoutSomeSystems;
}

// Whether the requester of a connection has closed it: nothing it could
// still be sent would be read.
bool PeerHasLeft(const Connection& conn) {
  pollfd p{conn.sock.fd(), POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

// Whether an upload's report names its machine with a longer name than any
// machine has.
bool NamesTooLongMachine(ByteView report) {
  ReportBlocks split = SplitReportPrefix(report);
  if (!split.whole(0)) return false;
  std::optional<std::string> name = FindHardwareItem(split.blocks[0], INFO_SYSTEM_NAME);
  return name && name->size() > kMaxMachineName;
}

Bytes EmptyInfoReply() {
  Bytes reply(4, 0);
  StoreU16(reply.data(), MACHINE_INFO);
  return reply;
}

Resolver& DefaultResolver() {
  static SystemResolver resolver;
  return resolver;
}

bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.empty() ? "." : a.c_str(), &sa) == 0 && ::stat(b.empty() ? "." : b.c_str(), &sb) == 0 &&
         S_ISDIR(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

// ---- The database folder -------------------------------------------------------

bool IsServerFileName(std::string_view name) {
  static constexpr std::string_view kServerFiles[] = {
      "server.conf", "passwd",     "swinfo",     "alerts",     kSpoolFileName,
      "~kvalert.tmp", "error.log", "server.log", "client.log", "msg.log"};
  for (std::string_view own : kServerFiles)
    if (AsciiIEquals(name, own)) return true;
  return false;
}

bool IsMachineFileName(std::string_view name) {
  return IsPlainMachineName(name) && !IsServerFileName(name) && !IsTemporaryName(name);
}

std::optional<std::vector<std::string>> MachineFileNames(std::vector<std::string>* others) {
  auto names = ListMachineFiles(DatabaseDir(), others);
  if (names) std::erase_if(*names, [](const std::string& name) { return !IsMachineFileName(name); });
  return names;
}

bool DatabasePathMixesServerFiles() {
  return SameDirectory(DatabaseDir(), "") || SameDirectory(DatabaseDir(), LogDir());
}

void CheckDatabasePath() {
  if (!DatabasePathMixesServerFiles()) return;
  const char* why =
      "DatabasePath of server.conf names the working folder or the LogPath folder; "
      "the machine database needs a folder of its own";
  // Recorded before the box, which stays until it is answered; the stop follows it.
  REPORT_ERROR(SEV_WARNING, why, "", 0);
  ShowServerMessageAndWait(why);
  ErrorHandler(SEV_CRITICAL, why, ERRSRC_NONE, 0);
}

// ---- Files -------------------------------------------------------------------

void Write2Database(std::uint32_t peer, const std::optional<std::string>& name, ByteView report) {
  if (!name) {
    PeerLogPrintf(Log::Error, Dotted(peer), "File = %s -- Line = %d\n", __FILE_NAME__, __LINE__);
    PeerLogPrintf(Log::Error, Dotted(peer), "Write2Database failed for (%s) ***\n", Dotted(peer).c_str());
    return;
  }
  if (!IsMachineFileName(*name)) {
    REPORT_ERROR(SEV_WARNING, "Unable to open database file for writing", Dotted(peer), EINVAL);
    return;
  }
  StoreLock lock(Store::SysInfo);
  const std::string dir = DatabaseDir();
  // A file written in another case by another server is the machine's file too.
  std::optional<std::string> existing = FileIndex().find(dir, *name);
  if (WriteMachineFile(MachineFilePath(dir, existing.value_or(*name)), report)) return;
  int err = errno;
  if (IsWriteError(err)) {
    PeerLogPrintf(Log::Error, Dotted(peer), "File = %s -- Line = %d\n", __FILE_NAME__, __LINE__);
    PeerLogPrintf(Log::Error, Dotted(peer), "Error writing DB file for system = %s(%s)\n", LoggedName(*name).c_str(),
                  Dotted(peer).c_str());
    return;
  }
  REPORT_ERROR(SEV_WARNING, existing ? "Unable to open database file" : "Unable to open database file for writing", "",
               err);
}

std::uint8_t GetInfoFromBuffer(const std::string& path, std::uint16_t item, std::optional<std::string>& text) {
  text.reset();
  HardwareBlock hw = ReadHardwareBlock(path);
  if (hw.result != 0) return hw.result;
  text = ParseThroughBuffer(hw.block, item);
  return 0;
}

std::optional<std::string> ParseThroughBuffer(ByteView hardwareBlock, std::uint16_t item) {
  return FindHardwareItem(hardwareBlock, item);
}

// ---- Answers -------------------------------------------------------------------

Bytes ConstructStatusBuffer(const StatusPass& pass) {
  RunStatusPass(pass);
  return BuildStatusReply();
}

Bytes BuildStatusReply() {
  const auto files = IndexMachineFiles();
  const std::vector<SysNode> nodes = SysList().snapshot();
  std::vector<ReplyEntry> entries;
  entries.reserve(nodes.size());
  for (const SysNode& n : nodes) entries.push_back({&n, OsNameOf(n.sysname, files).value_or("")});
  // The reply as a whole is limited to 65535 bytes by its 16-bit sizes.
  switch (FitReply(entries, MAX_COUNTED - kStatusHead)) {
    case Fit::Whole: break;
    case Fit::WithoutSomeSystems:
      REPORT_ERROR(SEV_WARNING, "Machine status reply is full; some machines are listed without their operating system",
                   "", 0);
      break;
    case Fit::WithoutSomeMachines:
      REPORT_ERROR(SEV_WARNING, "Machine status reply is full; machines that are down are left out", "", 0);
      break;
  }
  ByteWriter w;
  w.u16(MACHINE_STATUS).u16(0).u16(0);
  std::uint16_t count = 0;
  for (const ReplyEntry& e : entries) {
    if (!e.listed) continue;
    w.str16(e.node->sysname).str16(e.withOs ? e.os : std::string()).u16(e.node->state);
    ++count;
  }
  w.patchU16(2, count);
  w.patchU16(4, static_cast<std::uint16_t>(w.size() - kStatusHead));
  return w.take();
}

StatusPasses& ServerStatusPasses() {
  static ReportAsks asks(kReportAskInterval);
  static StatusPasses passes([](const std::function<bool()>& wanted) -> std::optional<Bytes> {
    if (!wanted()) return std::nullopt;
    // The machines of the database files are in the list before it is pinged.
    UploadDBToSystemList();
    StatusPass pass;
    pass.askReport = [](std::uint32_t addr) {
      if (asks.due(addr, ReportAsks::Clock::now()))
        SendBroadcastMessage(GETSYSINFO, Net().clientPollPort, HostOrder(addr));
    };
    if (!RunStatusPass(pass, wanted)) return std::nullopt;
    return BuildStatusReply();
  });
  return passes;
}

Bytes ConstructInfoBuffer(const std::string& name) {
  if (!IsMachineFileName(name)) return EmptyInfoReply();
  OpenMachineFile opened;
  {
    // The lock keeps the name and the file together; the open file is one
    // whole version of it (files are replaced whole), so it is read after.
    StoreLock lock(Store::SysInfo);
    // Most names are asked as they are stored: the file is opened at once,
    // and only another case is looked up in the index.
    const std::string dir = DatabaseDir();
    opened = OpenMachineFile(MachineFilePath(dir, name));
    if (!opened.regular()) {
      std::optional<std::string> found = FileIndex().findFolded(dir, name);
      if (!found) return EmptyInfoReply();
      opened = OpenMachineFile(MachineFilePath(dir, *found));
    }
  }
  MachineFileBytes file = opened.read();
  if (file.status == MachineFileStatus::Damaged || file.status == MachineFileStatus::Truncated)
    REPORT_ERROR(SEV_WARNING, "Unable to read database file - *buffer", "", file.error);
  if (file.status != MachineFileStatus::Ok || file.bytes.size() == 2) return EmptyInfoReply();
  // The reply is the stored file with the code in place of the length word;
  // no length travels in it, so a report of up to 65535 bytes is sent whole.
  StoreU16(file.bytes.data(), MACHINE_INFO);
  return std::move(file.bytes);
}

// ---- The database load -------------------------------------------------------------

void UploadDBToSystemList() {
  auto names = MachineFileNames();
  if (!names) {
    REPORT_ERROR(SEV_WARNING, "No files in database", "", errno);
    return;
  }
  for (const std::string& name : *names) UploadDBFileToSystemList(name);
}

void UploadDBFileToSystemList(const std::string& fileName) {
  if (!IsMachineFileName(fileName)) return;
  HardwareBlock hw = ReadHardwareBlock(MachineFilePath(DatabaseDir(), fileName));
  if (hw.result != 0) return;
  std::optional<std::string> name = ParseThroughBuffer(hw.block, INFO_SYSTEM_NAME);
  std::optional<std::string> ip = ParseThroughBuffer(hw.block, INFO_IP_ADDRESS);
  if (!name || name->empty() || !ip) return;
  // An address that is no machine's address is not entered at all.
  std::optional<std::uint32_t> addr = ParseDotted(*ip);
  if (!addr || *addr == 0 || *addr == 0xFFFFFFFFu) return;
  SysList().EnterFromFile(fileName, *name, *addr);
}

void UpdateOstrelDatabase() {
  PollAllSystems();
  UploadDBToSystemList();
}

// ---- Requests ------------------------------------------------------------------------

void HandleReportUpload(Connection& conn) {
  PeerLogPrintf(Log::Client, conn.peerText, "Client sending SYSINFO. IP address = %s; Time = %s", conn.peerText.c_str(),
                CtimeText().c_str());
  std::uint16_t parts = 0;
  if (!conn.readU16(parts)) return REPORT_ERROR(SEV_WARNING, "Unable to read count of buffers", conn.peerText, errno);
  if (parts == 0) {
    REPORT_ERROR(SEV_WARNING, "Report upload without parts refused", conn.peerText, 0);
    return;
  }
  // The report is rebuilt as it was sent; its length is stored in 16 bits.
  ByteWriter report(MAX_REPORT_SIZE);
  report.u16(parts);
  for (std::uint16_t i = 0; i < parts; ++i) {
    std::uint16_t length = 0;
    if (!conn.readU16(length)) return REPORT_ERROR(SEV_WARNING, "Unable to read buffer length", conn.peerText, errno);
    if (report.size() + 2 + std::uint64_t{length} > MAX_REPORT_SIZE) {
      REPORT_ERROR(SEV_WARNING, "Report upload larger than 65535 bytes refused", conn.peerText, 0);
      return;
    }
    Bytes part(length);
    if (length > 0 && !conn.read(part.data(), length))
      return REPORT_ERROR(SEV_WARNING, "Unable to read buffer length", conn.peerText, errno);
    report.u16(length).raw(part);
  }
  if (NamesTooLongMachine(report.bytes())) {
    REPORT_ERROR(SEV_WARNING, "Report upload naming a machine longer than 15 bytes refused", conn.peerText, 0);
    return;
  }
  std::optional<std::string> name =
      SysList().ModifySystemInfo(conn.peer, SYS_CLIENT_RUNNING, conn.resolver ? *conn.resolver : DefaultResolver());
  Write2Database(conn.peer, name, report.bytes());
}

void HandleStateReport(Connection& conn) {
  std::uint16_t state = 0;
  if (!conn.readU16(state)) return REPORT_ERROR(SEV_WARNING, "Unable to read response", conn.peerText, errno);
  if (state != SYS_CLIENT_RUNNING) {
    REPORT_ERROR(SEV_WARNING, "Invalid message received from client", conn.peerText, 0);
    PeerLogPrintf(Log::Error, conn.peerText, "Invalid message received from IP = %s\n", conn.peerText.c_str());
    return;
  }
  auto name = SysList().GetSystemNameByIP(conn.peer);
  PeerLogPrintf(Log::Client, conn.peerText, "Client running. SystemName = %s Time = %s",
                name ? LoggedName(*name).c_str() : "(null)", CtimeText().c_str());
  SysList().ModifySystemState(conn.peer, SYS_CLIENT_RUNNING);
}

void HandleMachineStatus(Connection& conn) {
  std::optional<Bytes> reply =
      ServerStatusPasses().Await([&conn] {
        return conn.cut.stop_requested() || conn.stop.stop_requested() || PeerHasLeft(conn);
      });
  // A requester who left is answered nothing, as a send to it would fail;
  // one cut for a newcomer is already recorded as cut.
  if (!reply) {
    if (!conn.cut.stop_requested())
      REPORT_ERROR(SEV_WARNING, "Unable to send status of machines", conn.peerText, ECONNRESET);
  } else if (!conn.send(reply->data(), reply->size())) {
    REPORT_ERROR(SEV_WARNING, "Unable to send status of machines", conn.peerText, errno);
  }
  PeerLogPrintf(Log::Client, conn.peerText, "Client(%s) requested for Machine status of all machines.\n",
                conn.peerText.c_str());
}

void HandleMachineInfo(Connection& conn) {
  std::uint16_t length = 0;
  if (!conn.readU16(length))
    return REPORT_ERROR(SEV_WARNING, "Unable to read system name length", conn.peerText, errno);
  std::string name(length, '\0');
  if (length > 0 && !conn.read(name.data(), length))
    return REPORT_ERROR(SEV_WARNING, "Unable to read system name length", conn.peerText, errno);
  Bytes reply = ConstructInfoBuffer(name);
  if (!conn.send(reply.data(), reply.size()))
    REPORT_ERROR(SEV_WARNING, "Unable to send machine info to the manager", conn.peerText, errno);
  PeerLogPrintf(Log::Client, conn.peerText, "Client(%s) requested info of client = %s\n", conn.peerText.c_str(),
                LoggedName(name).c_str());
}

}  // namespace ostrel::server

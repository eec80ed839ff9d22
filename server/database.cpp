// The machine database files and the machine answers; see database.h.
#include "server/database.h"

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
#include "server/config.h"
#include "server/connection.h"
#include "server/error.h"
#include "server/frontend.h"
#include "server/msgprcs.h"
#include "server/ping.h"
#include "server/broadcast.h"
#include "server/syslist.h"

namespace ostrel::server {

namespace {

constexpr std::uint8_t kReadFailed = 255;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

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

// Pings every machine and sets its state from the answer, then asks its
// console for its state; a running console's answer arrives as GETSYSSTATE.
void RunStatusPass(const StatusPass& pass) {
  Pinger& pinger = pass.pinger ? *pass.pinger : SystemPinger();
  // A server that may not ping leaves the states to consoles and polls
  // rather than marking every machine down.
  const bool canPing = pinger.available();
  std::vector<std::pair<std::string, std::uint32_t>> machines;
  for (const SysNode& n : SysList().snapshot())
    if (!n.ipaddrlist.empty()) machines.emplace_back(n.sysname, n.ipaddrlist.front());
  for (const auto& [name, addr] : machines) {
    if (canPing) {
      std::uint16_t r = pinger.ping(addr);
      SysList().ModifySystemStateOfEntry(name, r == SYS_UP_NO_CLIENT ? SYS_UP_NO_CLIENT : SYS_DOWN);
    }
    if (pass.askState)
      pass.askState(addr);
    else
      SendBroadcastMessage(GETSYSSTATE, Net().clientPollPort, HostOrder(addr));
    if (pass.pause)
      pass.pause();
    else
      Sleep(100);
  }
}

// The machine files by folded name. Every use holds "MutexSysInfoKV3_0",
// like every other access to the files.
MachineFileIndex& FileIndex() {
  static MachineFileIndex index;
  return index;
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
  const auto files = IndexMachineFiles();
  ByteWriter w;
  w.u16(MACHINE_STATUS).u16(0).u16(0);
  std::uint16_t count = 0;
  for (const SysNode& n : SysList().snapshot()) {
    std::string os = OsNameOf(n.sysname, files).value_or("");
    std::uint64_t entry = 2 + std::uint64_t{n.sysname.size()} + 2 + os.size() + 2;
    // The reply's sizes are 16 bits wide: it ends at the last whole entry that fits.
    if (w.size() + entry > MAX_COUNTED || count == 0xFFFF) {
      REPORT_ERROR(SEV_WARNING, "Machine status reply is full; the remaining machines are left out", "", 0);
      break;
    }
    w.str16(n.sysname).str16(os).u16(n.state);
    ++count;
  }
  w.patchU16(2, count);
  w.patchU16(4, static_cast<std::uint16_t>(w.size() - 6));
  return w.take();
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
  SysList().InsertToSystemList(*name, {*addr}, SYS_DOWN, "", "");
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
  PollAllSystems();
  UploadDBToSystemList();
  Sleep(1000);
  Bytes reply = ConstructStatusBuffer();
  if (!conn.send(reply.data(), reply.size()))
    REPORT_ERROR(SEV_WARNING, "Unable to send status of machines", conn.peerText, errno);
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

// The machine database: one file per machine holding the last report its
// console uploaded, the single items the server reads out of those files, the
// two answers about machines (MACHINE_STATUS with its status pass,
// MACHINE_INFO), the load of the files into the system list, and the
// requests that feed them (the report upload and the state report).
//
// A machine file is written, read or opened holding "MutexSysInfoKV3_0".
// Files are only ever replaced whole, so an open file is one whole version
// of itself: MACHINE_INFO reads the file it opened after letting the lock go.
// The system list is never taken while the lock is held (an upload is named
// before its file is written), and no file is touched while the list is held.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/bytes.h"
#include "server/statuspass.h"

namespace ostrel::server {

struct Connection;

// The server's own files ("server.conf", "passwd", "swinfo", "alerts", the
// spool file, "~kvalert.tmp", the four logs), compared without regard to
// ASCII case. None of them is ever a machine file, whatever the folders.
bool IsServerFileName(std::string_view name);
// Whether a machine may have a file of that name: a plain file name that is
// none of the server's own files and none of our temporary files.
bool IsMachineFileName(std::string_view name);
// The machine files of the database directory (IsMachineFileName); none
// when it cannot be listed. Other entries go to `others` when asked for.
std::optional<std::vector<std::string>> MachineFileNames(std::vector<std::string>* others = nullptr);

// Whether DatabasePath is the working folder or LogPath's folder, so that a
// machine's file could stand beside the server's own files.
bool DatabasePathMixesServerFiles();
// Start-up: stops the server (an error record naming the setting) when
// DatabasePathMixesServerFiles. The directories must exist already.
void CheckDatabasePath();

// Stores the report of `peer` in the file of `name`, the machine the system
// list files the peer under (as ModifySystemInfo answers); with none, the
// peer has no entry and nothing is stored.
void Write2Database(std::uint32_t peer, const std::optional<std::string>& name, ByteView report);

// Reads one item (INFO_SYSTEM_NAME, INFO_OS_NAME, INFO_IP_ADDRESS) of the
// stored report at `path`. 0 with the text, or 0 with none when the item is
// absent; 255 when the file is missing (silently) or damaged (a warning).
std::uint8_t GetInfoFromBuffer(const std::string& path, std::uint16_t item, std::optional<std::string>& text);
// The item out of a hardware block; none when absent.
std::optional<std::string> ParseThroughBuffer(ByteView hardwareBlock, std::uint16_t item);

// The MACHINE_STATUS reply, after a status pass of its own.
Bytes ConstructStatusBuffer(const StatusPass& pass = {});
// The MACHINE_STATUS reply from the list as it is: every machine with its
// operating system and state, in list order. Its sizes are 16 bits wide;
// when not everything fits, every machine it can hold is listed (those heard
// from before those that are down) and the operating-system names fill what
// room is left, the shortest first.
Bytes BuildStatusReply();
// The passes that the server's MACHINE_STATUS requests share: each loads the
// database files into the list first, and asks every machine for its report
// (at most once a minute) as it pings it.
StatusPasses& ServerStatusPasses();
// The MACHINE_INFO reply for the machine of that name (the empty reply
// 08 20 00 00 when it has no readable file or the name is no plain file name).
Bytes ConstructInfoBuffer(const std::string& name);

// Enters the machine of every database file, and of one file.
void UploadDBToSystemList();
void UploadDBFileToSystemList(const std::string& fileName);
// The tray's "Update Ostrel Database": ask every machine for its report, then
// load the database files.
void UpdateOstrelDatabase();

// Request handlers (dispatcher rows).
void HandleReportUpload(Connection& conn);    // GETSYSINFO
void HandleStateReport(Connection& conn);     // GETSYSSTATE
void HandleMachineStatus(Connection& conn);   // MACHINE_STATUS
void HandleMachineInfo(Connection& conn);     // MACHINE_INFO

}  // namespace ostrel::server

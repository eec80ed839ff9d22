// The two wire records of remote install (integers little-endian, "str" a
// u16 count and that many Windows-1252 bytes):
//
//   CopyExecJob, the body of COPY_EXECUTE_APP that reaches the command port:
//     u32 sequence, str id, u16 copy count, copy count x str (files to copy),
//     u16 run count, run count x str (files to copy and then open)
//   Empty entries are skipped.
//
//   CopyExecAck, the body of COPY_EXECUTE_APP_ACK sent to the server:
//     u32 sequence, str id, u16 result (EXEC_PASSED or COPY_FAILED),
//     u16 0 (an empty text); 10 + n bytes
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/bytes.h"

namespace ostrel {

// The largest job body taken: the job's fields are bounded by 16 bits.
inline constexpr std::size_t kMaxCopyExecJob = 0xFFFF;

struct CopyExecJob {
  std::uint32_t sequence = 0;
  std::string id;
  std::vector<std::string> copyFiles;  // wire text, empty entries left out
  std::vector<std::string> runFiles;
};

struct CopyExecParse {
  // The sequence and id were read: the job can be acknowledged.
  bool head = false;
  // The two lists were read whole, too.
  bool lists = false;
  CopyExecJob job;
};

// Reads a job body no longer than kMaxCopyExecJob (a longer one reads as
// nothing). Bytes after the run list are ignored.
CopyExecParse ParseCopyExecJob(ByteView body);

Bytes BuildCopyExecAck(std::uint32_t sequence, const std::string& id, std::uint16_t result);

}  // namespace ostrel

// Reading a remote-install job and writing its acknowledgement.
#include "console/inventory/copyexecjob.h"

namespace ostrel {
namespace {

// A u16 count, then that many counted strings; the empty ones are skipped.
bool ReadList(ByteReader& in, std::vector<std::string>& out) {
  std::uint16_t count = in.u16();
  for (std::uint16_t i = 0; i < count && in.ok(); ++i) {
    std::string entry = in.str16();
    if (in.ok() && !entry.empty()) out.push_back(std::move(entry));
  }
  return in.ok();
}

}  // namespace

CopyExecParse ParseCopyExecJob(ByteView body) {
  CopyExecParse parse;
  if (body.size() > kMaxCopyExecJob) return parse;
  ByteReader in(body);
  parse.job.sequence = in.u32();
  parse.job.id = in.str16();
  if (!in.ok()) return parse;
  parse.head = true;
  parse.lists = ReadList(in, parse.job.copyFiles) && ReadList(in, parse.job.runFiles);
  return parse;
}

Bytes BuildCopyExecAck(std::uint32_t sequence, const std::string& id, std::uint16_t result) {
  ByteWriter out;
  out.u32(sequence).str16(id).u16(result).u16(0);
  return out.take();
}

}  // namespace ostrel

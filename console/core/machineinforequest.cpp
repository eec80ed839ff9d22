// The machine-information request: the MACHINE_INFO exchange and its blocks.
#include "console/core/machineinforequest.h"

#include "protocol/codes.h"

namespace ostrel {
namespace {

MachineInfoResult Failed(const char* text, bool icon) { return FailedResult<MachineInfoResult>(text, icon); }

}  // namespace

MachineInfoResult ReadMachineInfoReply(const ReadExactFn& read) {
  std::uint8_t word[2];
  // A short read or a reply with another code is reported without the icon, unlike a block that
  // cannot be parsed.
  if (!read(word, 2) || LoadU16(word) != MACHINE_INFO) return Failed(kServerNotResponding, false);
  if (!read(word, 2)) return Failed(kServerNotResponding, false);
  const std::uint16_t blockCount = LoadU16(word);
  // The first two blocks are kept; any further one is read into the same
  // scratch space and dropped.
  Bytes blocks[2];
  Bytes scratch;
  // The counter is wider than the 16-bit count, so the loop always ends. With B = 3, blocks[0] and
  // blocks[1] are kept and the third block's bytes go into scratch. Each block is at most 65535
  // bytes.
  for (std::uint32_t i = 0; i < blockCount; ++i) {
    if (!read(word, 2)) return Failed(kServerNotResponding, false);
    Bytes& into = i < 2 ? blocks[i] : scratch;
    into.resize(LoadU16(word));
    if (!read(into.data(), into.size())) return Failed(kServerNotResponding, false);
  }
  MachineInfoResult result;
  // With B = 0 the result is ok with neither record, a machine without a stored report; with B = 1
  // only the hardware record is set.
  if (blockCount >= 1) {
    result.info = ParseHardwareBlock(blocks[0]);
    if (!result.info) return Failed(kHardwareParseFailed, true);
  }
  if (blockCount >= 2) {
    result.software = ParseSoftwareBlock(blocks[1]);
    if (!result.software) return Failed(kSoftwareParseFailed, true);
  }
  result.ok = true;
  return result;
}

MachineInfoResult FetchMachineInfo(Endpoint server, const std::string& pcName, const RequestOptions& options,
                                   CancelToken* cancel) {
  ByteWriter request;
  request.u16(MACHINE_INFO).str16(pcName);
  // A name too long for its count is a request that cannot be sent.
  if (!request.ok()) return Failed(kServerNotResponding, false);
  return RunExchange<MachineInfoResult>(server, request.bytes(), options, cancel, false, ReadMachineInfoReply);
}

CMachineInfoRequest::CMachineInfoRequest(RequestEndpointFn server, UiPoster post, RequestOptions options)
    : server_(std::move(server)), options_(options), worker_(std::move(post)) {}

bool CMachineInfoRequest::Start(std::string pcName, Done done) {
  // A busy request returns before the results are reset, so the running request's answer still
  // lands on a clean state.
  if (worker_.busy()) return false;
  info_.reset();
  software_.reset();
  return worker_.start(
      [server = server_, options = options_, pcName](CancelToken& cancel) {
        return FetchMachineInfo(server(), pcName, options, &cancel);
      },
      [this, done = std::move(done)](MachineInfoResult result) {
        if (result.ok) {
          info_ = result.info;
          software_ = result.software;
        }
        if (done) done(result);
      });
}

}  // namespace ostrel

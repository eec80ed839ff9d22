// CMachineInfoRequest: one machine's stored report from the server, parsed
// for the system-information view and the export. The request runs on a
// worker thread (request.h); its results change only on the user-interface
// thread: they go when a request starts and come back with its answer.
//
//   request  u16 0x2008, str PC name
//   reply    u16 0x2008, u16 B (blocks), then B blocks, each u16 length and
//            that many bytes: the hardware block and the software block of
//            the stored report; none for a machine without one. Blocks after
//            the second are read and dropped.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/core/machinelist.h"
#include "console/core/request.h"
#include "protocol/machinereport.h"

namespace ostrel {

inline constexpr char kHardwareParseFailed[] = "Error in ConstructHarwareInfoFromBuffert.";
inline constexpr char kSoftwareParseFailed[] = "Error in ConstructSoftwareInfoFromBuffer.";

struct MachineInfoResult {
  bool ok = false;
  std::optional<MachineInfoRecord> info;               // none for B = 0
  std::optional<std::vector<SoftwareInfo>> software;  // none for B < 2
  std::vector<RequestMessage> messages;                // the box to show after a failure
};

// The reply after the request was sent.
MachineInfoResult ReadMachineInfoReply(const ReadExactFn& read);
// One whole exchange on the calling thread.
MachineInfoResult FetchMachineInfo(Endpoint server, const std::string& pcName, const RequestOptions& options,
                                   CancelToken* cancel = nullptr);

class CMachineInfoRequest {
 public:
  using Done = std::function<void(const MachineInfoResult&)>;

  CMachineInfoRequest(RequestEndpointFn server, UiPoster post, RequestOptions options = {});

  // False while a request runs. Otherwise the previous results go and the
  // request for the machine (wire text) starts; when its answer reaches the
  // user-interface thread the results are kept, the request becomes idle,
  // and `done` runs, whatever the outcome.
  bool Start(std::string pcName, Done done);
  bool IsBusy() const { return worker_.busy(); }

  // The last successful answer's records; null before, while a request
  // runs, after a failure, and for a machine without a stored report.
  const MachineInfoRecord* GetMachineInfo() const { return info_ ? &*info_ : nullptr; }
  const std::vector<SoftwareInfo>* GetSoftwareList() const { return software_ ? &*software_ : nullptr; }

 private:
  RequestEndpointFn server_;
  RequestOptions options_;
  std::optional<MachineInfoRecord> info_;
  std::optional<std::vector<SoftwareInfo>> software_;
  BackgroundRequest<MachineInfoResult> worker_;
};

}  // namespace ostrel

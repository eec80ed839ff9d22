// The module's one export: what the server loading it may call.
#include "platform/version.h"
#include "server/tray/tray.h"

extern "C" __attribute__((visibility("default"))) const ostrel::server::TrayModule* OstrelServerTrayModule() {
  static const ostrel::server::TrayModule module{ostrel::kOstrelVersion, &ostrel::server::ProbeTray,
                                                 &ostrel::server::RunTray, &ostrel::server::ShowTrayRefusal};
  return &module;
}

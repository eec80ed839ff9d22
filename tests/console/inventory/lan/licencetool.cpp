// For the virtual LAN: the console's licence client on a host without
// windows. It logs in as the administrator, fetches the licence table,
// changes one product's licences and alert limit (alert on), and fetches the
// table again, as the licence window does. Prints "login ok" (or the box the
// login showed), then each table as "table N" and one line per product
// "name|installations|licences|alert limit|alert flag|PCs", "modify ok" or
// "modify failed", and every box as "box: text".
//
//   licencetool <server address> <settings file> <password> <product> <licences> <alert limit>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "console/core/adminsession.h"
#include "console/core/loginclient.h"
#include "console/inventory/licenceclient.h"
#include "platform/netsettings.h"
#include "testkit/postedcalls.h"

using namespace ostrel;

namespace {

void PrintTable(const CLicenceClient& client) {
  std::printf("table %zu\n", client.GetItems().size());
  for (const LicenceItem& i : client.GetItems())
    std::printf("%s|%u|%u|%u|%u|%s\n", i.name.c_str(), i.installations, i.licences, i.alertLimit,
                static_cast<unsigned>(i.alertFlag), i.installedOn.c_str());
}

// The client keeps the notice for the changes too: it must outlive them.
bool Fetch(CLicenceClient& client, testkit::PostedCalls& calls, bool& replaced) {
  replaced = false;
  if (!client.StartFetch([&replaced](LicenceNotice notice, int) { replaced |= notice == LicenceNotice::ListReplaced; }))
    return false;
  calls.RunUntil([&replaced] { return replaced; }, 60'000);
  PrintTable(client);
  return replaced;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: licencetool <server> <settings> <password> <product> <licences> <alert limit>\n");
    return 2;
  }
  std::optional<std::uint32_t> addr = ParseDotted(argv[1]);
  std::string why;
  std::optional<LoginSettings> settings = ReadLoginSettings(argv[2], &why);
  if (!addr || !settings) return std::fprintf(stderr, "licencetool: %s\n", why.c_str()), 2;
  const Endpoint server{*addr, Net().serverRequestPort};

  std::string hash = argv[3];
  CLoginClient::HashPassword(hash, settings->salt);
  LoginOutcome login = CLoginClient::Authenticate(server, settings->accountName, hash);
  for (const RequestMessage& m : login.messages) std::printf("box: %s\n", m.text.c_str());
  if (!login.ok) return 1;
  std::printf("login ok\n");
  CAdminSession session(settings->accountName);
  session.SetPasswordHash(hash);

  testkit::PostedCalls calls;
  bool replaced = false;
  CLicenceClient client(session, [server] { return server; }, [&calls](std::function<void()> f) { calls.Post(std::move(f)); },
                        [](const RequestMessage& m) { std::printf("box: %s\n", m.text.c_str()); });
  if (!Fetch(client, calls, replaced)) return 1;
  int row = 0;
  const std::string product = argv[4];
  for (const LicenceItem& i : client.GetItems()) {
    if (i.name == product) break;
    ++row;
  }
  // The change runs beside this thread, as in the window; its end is posted here.
  std::optional<bool> accepted;
  if (client.ModifyLicence(row, product, static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10)),
                           static_cast<std::uint32_t>(std::strtoul(argv[6], nullptr, 10)), 1,
                           [&accepted](bool ok) { accepted = ok; }))
    calls.RunUntil([&accepted] { return accepted.has_value(); }, 60'000);
  const bool changed = accepted.value_or(false);
  std::printf("modify %s\n", changed ? "ok" : "failed");
  std::fflush(stdout);
  return Fetch(client, calls, replaced) && changed ? 0 : 1;
}

// The document's requests and hints.
#include "console/core/ostreldoc.h"

#include <algorithm>
#include <memory>

#include "console/core/recordfile.h"

namespace ostrel {

COstrelDoc::COstrelDoc(RequestEndpointFn server, UiPoster post, std::string adminAccount)
    : server_(std::move(server)),
      session_(std::move(adminAccount)),
      machineList_([this] { return server_(); }, post),
      machineInfo_([this] { return server_(); }, post),
      login_(post) {}

bool COstrelDoc::SelectMachine(const std::string& pcName) {
  return machineInfo_.Start(pcName, [this](const MachineInfoResult& result) {
    // Also after a failure: the pages show nothing rather than another
    // machine's data.
    UpdateAllViews(kHintMachineData);
    ShowMessages(result.messages);
  });
}

bool COstrelDoc::LogIn(std::string passwordHash, std::function<void(bool ok)> done) {
  if (login_.busy()) return false;
  auto hash = std::make_shared<std::string>(std::move(passwordHash));
  return login_.start(
      [server = server_(), user = session_.GetUserName(), hash](CancelToken& cancel) {
        return CLoginClient::Authenticate(server, user, *hash, {5'000, 15'000}, &cancel);
      },
      [this, hash, done = std::move(done)](LoginOutcome outcome) {
        if (outcome.ok) {
          session_.SetPasswordHash(std::move(*hash));
          UpdateAllViews(kHintMachineData);
        } else {
          session_.Clear();
          ShowMessages(outcome.messages);
        }
        if (done) done(outcome.ok);
      });
}

void COstrelDoc::ForgetLogin() {
  if (!session_.IsLoggedIn()) return;
  session_.Clear();
  UpdateAllViews(kHintMachineData);
}

void COstrelDoc::ClearQueries() {
  ClearSavedQueries();
  UpdateAllViews(kHintRebuildTree);
}

void COstrelDoc::ShowMessages(const std::vector<RequestMessage>& messages) const {
  if (!sink_) return;
  for (const RequestMessage& m : messages) sink_(m);
}

void COstrelDoc::AddView(CView* view) { views_.push_back(view); }

void COstrelDoc::RemoveView(CView* view) { views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end()); }

void COstrelDoc::UpdateAllViews(int hint) {
  // A view may go while the others update: walk a copy.
  std::vector<CView*> views = views_;
  for (CView* v : views)
    if (std::find(views_.begin(), views_.end(), v) != views_.end()) v->OnUpdate(hint);
}

}  // namespace ostrel

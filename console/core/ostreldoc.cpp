// The document's requests and hints.
#include "console/core/ostreldoc.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "console/core/recordfile.h"

namespace ostrel {

// Both requests get a function that asks `server_` each time, not its value, so SetServerEndpoint
// later redirects them too.
COstrelDoc::COstrelDoc(RequestEndpointFn server, UiPoster post, std::string adminAccount)
    : server_(std::move(server)),
      post_(post),
      session_(std::move(adminAccount)),
      machineList_([this] { return server_(); }, post),
      machineInfo_([this] { return server_(); }, post),
      login_(post) {}

bool COstrelDoc::RefreshMachines() {
  if (machineList_.IsBusy()) return false;
  // The list empties at once, before any answer, so panes updated meanwhile show no stale
  // machines.
  machineList_.RemoveAll();
  machineList_.StartRefresh([this](const MachineListResult& result) { MachineListReady(result); });
  if (refreshWatcher_) refreshWatcher_(true);
  return true;
}

void COstrelDoc::MachineListReady(const MachineListResult& result) {
  if (refreshWatcher_) refreshWatcher_(false);
  if (result.ok) {
    // `lastNames_` changes only on success, so after a failure PcNames still offers the previous
    // list while the waiting pickers get none.
    lastNames_ = machineList_.Names();
    UpdateAllViews(kHintRebuildTree);
    SetSelectedPc({});
    UpdateAllViews(kHintMachineListArrived);
  }
  // The waiters are taken out before any is called. One that asks again from its callback queues
  // for the next refresh instead of growing the vector under this loop.
  for (const Arrived& arrived : std::exchange(listWaiters_, {})) arrived(result.ok ? lastNames_ : std::nullopt);
  ShowMessages(result.messages);
}

// Like a refresh the user asked for, it starts once the current event is
// over; one already under way answers for it.
void COstrelDoc::RefreshOnceServerKnown() {
  // An address of 0 means no server is known yet. The refresh is remembered for ServerFound.
  if (server_().addr == 0) {
    refreshWaitsForServer_ = true;
    return;
  }
  post_([this] { RefreshMachines(); });
}

void COstrelDoc::ServerFound() {
  // Clearing the flag as it is read starts at most one refresh per wait.
  if (std::exchange(refreshWaitsForServer_, false)) post_([this] { RefreshMachines(); });
}

void COstrelDoc::FetchPcNames(Arrived arrived) {
  listWaiters_.push_back(std::move(arrived));
  // One refresh answers every picker waiting, the one under way included.
  if (listWaiters_.size() == 1 && !machineList_.IsBusy()) RefreshOnceServerKnown();
}

bool COstrelDoc::SelectMachine(const std::string& pcName) {
  // Start returns false while a request runs, and then nothing is asked.
  return machineInfo_.Start(pcName, [this](const MachineInfoResult& result) {
    // Also after a failure: the pages show nothing rather than another
    // machine's data.
    UpdateAllViews(kHintReportArrived);
    ShowMessages(result.messages);
  });
}

bool COstrelDoc::LogIn(std::string passwordHash, std::function<void(bool ok)> done) {
  if (login_.busy()) return false;
  // The hash is shared by both tasks so that the user-interface task can move it into the session
  // after the worker has used it.
  auto hash = std::make_shared<std::string>(std::move(passwordHash));
  return login_.start(
      [server = server_(), user = session_.GetUserName(), hash](CancelToken& cancel) {
        return CLoginClient::Authenticate(server, user, *hash, {5'000, 15'000}, &cancel);
      },
      [this, hash, done = std::move(done)](LoginOutcome outcome) {
        if (outcome.ok) {
          session_.SetPasswordHash(std::move(*hash));
          UpdateAllViews(kHintLoginChanged);
        } else {
          // A refused login also ends any session that was open.
          session_.Clear();
          ShowMessages(outcome.messages);
        }
        if (done) done(outcome.ok);
      });
}

void COstrelDoc::ForgetLogin() {
  // Nothing changes when no one is logged in, so no hint is sent.
  if (!session_.IsLoggedIn()) return;
  session_.Clear();
  UpdateAllViews(kHintLoginChanged);
}

void COstrelDoc::ClearQueries() {
  ClearSavedQueries();
  UpdateAllViews(kHintRebuildTree);
}

void COstrelDoc::ShowMessages(const std::vector<RequestMessage>& messages) const {
  // Without a sink the messages are dropped.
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

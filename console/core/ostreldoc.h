// COstrelDoc: what the console's windows show and share, without Qt. It owns
// the machine list with its refresh, the machine-information request and
// the administrator session (with the server's request endpoint they use),
// and the machine the tree selected; it sends the update hints that rebuild
// the panes. The windows read what they show from it and ask the frame for
// commands through FrameCommands (console/core/gui/framecommands.h). The
// document keeps no file.
//
// The machine list is also the PC pickers': the names of the last list
// fetched in this session, and a refresh for the pickers that ask before
// there is one (every picker waiting gets the answer of the refresh under
// way). A first refresh asked for before the link has heard any server
// waits for one rather than fail.
//
// Hints say what changed: the tree follows the first two, the report pane
// the four after them (IsMachineDataHint).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/core/adminsession.h"
#include "console/core/loginclient.h"
#include "console/core/machineinforequest.h"
#include "console/core/machinelist.h"
#include "console/core/pclist.h"
#include "console/core/request.h"

namespace ostrel {

inline constexpr int kHintRebuildTree = 1;        // the whole tree is rebuilt
inline constexpr int kHintRebuildQueries = 2;     // its saved-query branch is rebuilt
inline constexpr int kHintMachineListArrived = 3;  // a new list, nothing selected
inline constexpr int kHintReportArrived = 4;       // a machine's report came, or failed
inline constexpr int kHintSelectionChanged = 5;    // the tree selected another machine
inline constexpr int kHintLoginChanged = 6;        // the product key shows or hides
// Whether the hint changes what the report pane shows.
constexpr bool IsMachineDataHint(int hint) { return hint >= kHintMachineListArrived && hint <= kHintLoginChanged; }

// A pane of a window over the document.
class CView {
 public:
  virtual ~CView() = default;
  virtual void OnUpdate(int hint) = 0;
  // F5 in this pane.
  virtual void OnViewRefresh() {}
  // "&Action/&Export..." in this pane.
  virtual void OnViewExport() {}
};

class COstrelDoc : public PcNameSource {
 public:
  // `server`: the server's request port at its current address; `post` runs
  // a function on the user-interface thread; `adminAccount` the account the
  // administrator logs in as.
  COstrelDoc(RequestEndpointFn server, UiPoster post, std::string adminAccount);
  COstrelDoc(const COstrelDoc&) = delete;
  COstrelDoc& operator=(const COstrelDoc&) = delete;

  // What the panes show.
  CMachineList& Machines() { return machineList_; }
  const CMachineList& Machines() const { return machineList_; }
  const CMachineInfoRequest& MachineInfo() const { return machineInfo_; }
  CAdminSession& Session() { return session_; }
  const CAdminSession& Session() const { return session_; }
  // Where the requests go; tests put their own.
  Endpoint ServerEndpoint() const { return server_(); }
  void SetServerEndpoint(RequestEndpointFn server) { server_ = std::move(server); }

  // "Refresh": false while a refresh runs. Otherwise the list empties and
  // the server is asked beside the window; when the answer is back on the
  // user-interface thread the tree is rebuilt (kHintRebuildTree) with
  // nothing selected (kHintMachineListArrived), the waiting pickers get its
  // names (none after a failure, whose box goes to the message sink), and
  // the watcher hears that the refresh ended.
  bool RefreshMachines();
  // Told true as a refresh starts and false as it ends (the progress bar).
  void SetRefreshWatcher(std::function<void(bool running)> watcher) { refreshWatcher_ = std::move(watcher); }
  // A refresh that waits for a server until the link has heard one.
  void RefreshOnceServerKnown();
  // The link has heard the server: a refresh that waited for it starts.
  void ServerFound();
  // PcNameSource: the last list's names, and a refresh for the pickers.
  std::optional<std::vector<std::string>> PcNames() const override { return lastNames_; }
  void FetchPcNames(Arrived arrived) override;

  // The machine whose report was last asked for (wire text); empty after a
  // machine-list refresh.
  const std::string& SelectedPc() const { return selectedPc_; }
  void SetSelectedPc(std::string name) { selectedPc_ = std::move(name); }

  // Asks for the machine's report (wire text); false while a request runs.
  // When it arrives (or fails) the panes get kHintReportArrived and the
  // request's boxes go to the message sink.
  bool SelectMachine(const std::string& pcName);
  // The administrator's login with the password's hash (loginclient.h): the
  // server is asked beside the window and `done(ok)` runs on the
  // user-interface thread. Only a login the server accepted makes the
  // session (and shows the product key, kHintLoginChanged); a refused one
  // leaves it empty, its box to the message sink. False, nothing asked,
  // while a login runs.
  bool LogIn(std::string passwordHash, std::function<void(bool ok)> done);
  bool LoginRunning() const { return login_.busy(); }
  // The server told the console to forget its login: the session is
  // cleared and the panes hide the product key (kHintLoginChanged).
  void ForgetLogin();
  // "&Clear Query": the saved queries go, and the tree is rebuilt (hint 1).
  void ClearQueries();
  // Where the requests' boxes go (the frame shows them).
  void SetMessageSink(std::function<void(const RequestMessage&)> sink) { sink_ = std::move(sink); }
  void ShowMessages(const std::vector<RequestMessage>& messages) const;

  void AddView(CView* view);
  void RemoveView(CView* view);
  bool HasViews() const { return !views_.empty(); }
  void UpdateAllViews(int hint);

 private:
  void MachineListReady(const MachineListResult& result);

  RequestEndpointFn server_;
  UiPoster post_;
  CAdminSession session_;
  CMachineList machineList_;
  CMachineInfoRequest machineInfo_;
  BackgroundRequest<LoginOutcome> login_;
  std::function<void(const RequestMessage&)> sink_;
  std::string selectedPc_;
  std::vector<CView*> views_;
  std::function<void(bool)> refreshWatcher_;
  bool refreshWaitsForServer_ = false;
  std::optional<std::vector<std::string>> lastNames_;  // of the last list fetched in this session
  std::vector<Arrived> listWaiters_;                   // pickers waiting for the list
};

}  // namespace ostrel

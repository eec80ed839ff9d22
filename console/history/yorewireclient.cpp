// The history client's decisions.
#include "console/history/yorewireclient.h"

#include "console/core/profile.h"

namespace ostrel {

YorewireFetch YorewireTimerFetch(bool automaticPending, bool userPending) {
  if (automaticPending) return YorewireFetch::Automatic;
  if (userPending) return YorewireFetch::UserRequest;
  return YorewireFetch::None;
}

void CYorewireClient::Start() { clock_.StartTimer(kYorewireFirstMs); }

void CYorewireClient::OnYorewireTimer() {
  // With the window off at start-up there is nothing to fetch for until the
  // user asks.
  bool automatic = firstDisplayPending_ && GetProfileInt(ProfileKey::DisplayYorewire) != 0;
  switch (YorewireTimerFetch(automatic, userRequestPending_)) {
    case YorewireFetch::Automatic:
      StartYorewire(false);
      break;
    case YorewireFetch::UserRequest:
      StartYorewire(true);
      break;
    case YorewireFetch::None:
      break;
  }
  clock_.StartTimer(kYorewirePeriodMs);
}

void CYorewireClient::OnYorewire() {
  userRequestPending_ = true;
  StartYorewire(true);
}

void CYorewireClient::OnYorewireCommand(unsigned command) {
  if (command == ID_YOREWIRE_CLOSE) {
    if (view_.Exists()) {
      Point at = view_.Position();
      WriteProfileInt(ProfileKey::DisplayYorewirePosX, at.x);
      WriteProfileInt(ProfileKey::DisplayYorewirePosY, at.y);
      view_.Destroy();
    }
    userRequestPending_ = false;
  } else if (command == ID_YOREWIRE_NEXT) {
    StartYorewire(true);
    userRequestPending_ = true;
  }
}

void CYorewireClient::StartYorewire(bool userRequest) {
  if (!source_.Registered()) return;
  if (running_) {
    view_.Inform(kYorewireInProgress);
    return;
  }
  running_ = true;
  source_.StartFetch(userRequest);
}

void CYorewireClient::OnYorewireReady(bool userRequest, YorewireTexts texts) {
  running_ = false;
  texts_ = std::move(texts);
  if (HasYorewireItem(texts_)) {
    ShowYorewire(userRequest);
  } else if (userRequest && userRequestPending_) {
    view_.Inform(kNoYorewireServer);
    userRequestPending_ = false;
  }
}

void CYorewireClient::ShowYorewire(bool userRequest) {
  if (!userRequestPending_ && GetProfileInt(ProfileKey::DisplayYorewire) == 0) return;
  userRequestPending_ = false;
  firstDisplayPending_ = false;
  CivilDate today = clock_.Today();
  YorewireDisplay display = BuildYorewireDisplay(texts_, today);
  if (!view_.Exists()) {
    view_.Create({GetProfileInt(ProfileKey::DisplayYorewirePosX), GetProfileInt(ProfileKey::DisplayYorewirePosY)});
  } else if (!userRequest) {
    return;  // an automatic display leaves a window that is up alone
  }
  view_.SetTexts(display);
  WriteProfileString(ProfileKey::LastYorewireDisplayTime, FormatDayMonthYear(today));
}

}  // namespace ostrel

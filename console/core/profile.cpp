// The profile table and its readers and writers.
#include "console/core/profile.h"

#include <array>
#include <charconv>
#include <mutex>

namespace ostrel {
namespace {

using enum ProfileKey;
constexpr ProfileType Int = ProfileType::Int;
constexpr ProfileType String = ProfileType::String;
constexpr std::string_view D = kProfileDefaultSection;
constexpr std::string_view C = kProfileCmdLineSection;

// Every value of the profile, in the order of ProfileKey.
constexpr std::array kSettings{
    ProfileSetting{Default, D, "Default", Int, 0, ""},
    ProfileSetting{FrameColor, D, "FrameColor", Int, 0x63B3BE, ""},
    ProfileSetting{ClientColor, D, "ClientColor", Int, 0xD3EAED, ""},
    ProfileSetting{TitleTextColor, D, "TitleTextColor", Int, 0xFF0000, ""},
    ProfileSetting{StayOnTop, D, "StayOnTop", Int, 0, ""},
    ProfileSetting{ShowDate, D, "ShowDate", Int, 0, ""},
    ProfileSetting{Title, D, "Title", String, 0, "Ostrel"},
    ProfileSetting{ShowReceivedOnTop, D, "ShowReceivedOnTop", Int, 1, ""},
    ProfileSetting{NoClutter, D, "NoClutter", Int, -1, ""},
    ProfileSetting{NoClutterReceived, D, "NoClutterReceived", Int, -1, ""},
    ProfileSetting{NoClutterNewNote, D, "NoClutterNewNote", Int, -1, ""},
    ProfileSetting{Left, D, "Left", Int, 0, ""},
    ProfileSetting{Top, D, "Top", Int, 0, ""},
    ProfileSetting{Right, D, "Right", Int, 0, ""},
    ProfileSetting{Bottom, D, "Bottom", Int, 0, ""},
    ProfileSetting{ConfirmNoteDelete, D, "ConfirmNoteDelete", Int, -1, ""},
    ProfileSetting{XHideDeleteNote, D, "XHideDeleteNote", Int, -1, ""},
    ProfileSetting{DeleteOnSuccessfulSend, D, "DeleteOnSuccessfulSend", Int, -1, ""},
    ProfileSetting{DisplayYorewire, D, "DisplayYorewire", Int, 1, ""},
    ProfileSetting{DisplayYorewirePosX, D, "DisplayYorewirePosX", Int, 100, ""},
    ProfileSetting{DisplayYorewirePosY, D, "DisplayYorewirePosY", Int, 100, ""},
    ProfileSetting{LastYorewireDisplayTime, D, "LastYorewireDisplayTime", String, 0, ""},
    ProfileSetting{SplashScreen, C, "SplashScreen", String, 0, ""},
    // The absolute path of the program the server's START_BACKUP starts;
    // empty: none.
    ProfileSetting{BackupProgram, D, "BackupProgram", String, 0, ""},
    // Remote install, off until an administrator sets it (see
    // console/inventory/installpolicy.h): the switch, the one server address
    // jobs may come from, the folders files may be copied from (";"
    // between them), and Windows shares with their local folders
    // ("\\host\share=/folder", ";" between them).
    ProfileSetting{RemoteInstall, D, "RemoteInstall", Int, 0, ""},
    ProfileSetting{RemoteInstallServer, D, "RemoteInstallServer", String, 0, ""},
    ProfileSetting{RemoteInstallRoots, D, "RemoteInstallRoots", String, 0, ""},
    ProfileSetting{RemoteInstallShares, D, "RemoteInstallShares", String, 0, ""},
};

constexpr bool InKeyOrder() {
  for (std::size_t i = 0; i < kSettings.size(); ++i)
    if (static_cast<std::size_t>(kSettings[i].key) != i) return false;
  return kSettings.back().key == RemoteInstallShares;
}
static_assert(InKeyOrder(), "the profile table must list every key once, in the order of ProfileKey");

std::mutex g_mutex;
ProfileStore* g_store = nullptr;

// A whole decimal number in the range of int; anything else is no number.
std::optional<int> ParseInt(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The stored text of a value; none when it is missing or there is no store.
std::optional<std::string> ReadStored(const ProfileSetting& s, bool* haveStore = nullptr) {
  std::lock_guard lock(g_mutex);
  if (haveStore) *haveStore = g_store != nullptr;
  if (!g_store) return std::nullopt;
  return g_store->Read(s.section, s.name);
}

// The integer value, or its default when missing or not a number; none only
// when there is no store.
std::optional<int> StoredInt(ProfileKey key) {
  const ProfileSetting& s = GetProfileSetting(key);
  bool haveStore = false;
  auto text = ReadStored(s, &haveStore);
  if (!haveStore) return std::nullopt;
  auto value = text ? ParseInt(*text) : std::nullopt;
  return value.value_or(s.intDefault);
}

// A switch that is on: neither -1 (never set) nor 0.
bool IsOn(int value) { return value != -1 && value != 0; }

}  // namespace

const ProfileSetting& GetProfileSetting(ProfileKey key) { return kSettings[static_cast<std::size_t>(key)]; }

void SetProfileStore(ProfileStore* store) {
  std::lock_guard lock(g_mutex);
  g_store = store;
}

int GetProfileInt(ProfileKey key) { return StoredInt(key).value_or(GetProfileSetting(key).intDefault); }

std::string GetProfileString(ProfileKey key) {
  const ProfileSetting& s = GetProfileSetting(key);
  auto text = ReadStored(s);
  return text ? *text : std::string(s.textDefault);
}

void WriteProfileInt(ProfileKey key, int value) {
  const ProfileSetting& s = GetProfileSetting(key);
  std::lock_guard lock(g_mutex);
  if (g_store) g_store->WriteInt(s.section, s.name, value);
}

void WriteProfileString(ProfileKey key, std::string_view value) {
  const ProfileSetting& s = GetProfileSetting(key);
  std::lock_guard lock(g_mutex);
  if (g_store) g_store->WriteString(s.section, s.name, value);
}

void SetNoClutter(bool on, bool received, bool newNote, const NoClutterRect& rect, const NoClutterSettings* shown) {
  if (!shown || on != shown->on) WriteProfileInt(NoClutter, on ? 1 : 0);
  if (!on) return;
  if (!shown || received != shown->received) WriteProfileInt(NoClutterReceived, received ? 1 : 0);
  if (!shown || newNote != shown->newNote) WriteProfileInt(NoClutterNewNote, newNote ? 1 : 0);
  if (rect == NoClutterRect{} || (shown && rect == shown->rect)) return;
  WriteProfileInt(Left, rect.left);
  WriteProfileInt(Top, rect.top);
  WriteProfileInt(Right, rect.right);
  WriteProfileInt(Bottom, rect.bottom);
}

std::optional<NoClutterSettings> GetNoClutter() {
  auto on = StoredInt(NoClutter);
  if (!on) return std::nullopt;
  NoClutterSettings s;
  s.received = IsOn(GetProfileInt(NoClutterReceived));
  s.newNote = IsOn(GetProfileInt(NoClutterNewNote));
  s.rect = {GetProfileInt(Left), GetProfileInt(Top), GetProfileInt(Right), GetProfileInt(Bottom)};
  // Without a rectangle there is nowhere to put the notes.
  s.on = IsOn(*on) && s.rect != NoClutterRect{};
  return s;
}

void SetConfirmNoteDelete(bool confirm) { WriteProfileInt(ConfirmNoteDelete, confirm ? 1 : 0); }

bool GetConfirmNoteDelete() {
  auto value = StoredInt(ConfirmNoteDelete);
  return !value || *value != 0;
}

void SetXHideDeleteNote(int value) { WriteProfileInt(XHideDeleteNote, value); }

bool GetXHideDeleteNote() {
  auto value = StoredInt(XHideDeleteNote);
  return !value || *value == 1;
}

void SetDeleteOnSuccessfulSend(bool on) { WriteProfileInt(DeleteOnSuccessfulSend, on ? 1 : 0); }

bool GetDeleteOnSuccessfulSend() {
  auto value = StoredInt(DeleteOnSuccessfulSend);
  return value && IsOn(*value);
}

}  // namespace ostrel

// The console's profile: the user's preferences as values of the sections
// "Default" and "CmdLineParam". One table holds every value with its
// section, stored name, type and default; nothing else spells a name or a
// default, and every value is read and written through it.
//
// The values live in a store that start-up hands over (the user's ini file in
// the program, a map in tests). Without one, reads give the defaults, the
// note-behaviour accessors their own fall-backs, and writes go nowhere.
// Any thread may read or write; calls on the store are serialised.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

enum class ProfileKey {
  Default,  // the command a double click on the tray icon posts
  FrameColor,
  ClientColor,
  TitleTextColor,
  StayOnTop,
  ShowDate,
  Title,
  ShowReceivedOnTop,
  NoClutter,
  NoClutterReceived,
  NoClutterNewNote,
  Left,
  Top,
  Right,
  Bottom,
  ConfirmNoteDelete,
  XHideDeleteNote,
  DeleteOnSuccessfulSend,
  DisplayYorewire,
  DisplayYorewirePosX,
  DisplayYorewirePosY,
  LastYorewireDisplayTime,
  SplashScreen,
  BackupProgram,
  RemoteInstall,
  RemoteInstallServer,
  RemoteInstallRoots,
  RemoteInstallShares,
};

// Switches (-1 or 0 off unless said otherwise, written 0 or 1) and colours
// (0x00BBGGRR) are integers.
enum class ProfileType { Int, String };

struct ProfileSetting {
  ProfileKey key;
  std::string_view section;
  std::string_view name;
  ProfileType type;
  int intDefault;
  std::string_view textDefault;
};

inline constexpr char kProfileDefaultSection[] = "Default";
inline constexpr char kProfileCmdLineSection[] = "CmdLineParam";

const ProfileSetting& GetProfileSetting(ProfileKey key);

// Where the values are kept. Texts are UTF-8.
class ProfileStore {
 public:
  virtual ~ProfileStore() = default;
  // The value as stored, as text; none when missing.
  virtual std::optional<std::string> Read(std::string_view section, std::string_view name) = 0;
  virtual bool WriteString(std::string_view section, std::string_view name, std::string_view value) = 0;
  virtual bool WriteInt(std::string_view section, std::string_view name, int value) = 0;
};

// Start-up sets the store once the console is known to be the only one; the
// end of the run sets none again before the store goes.
void SetProfileStore(ProfileStore* store);

// A value that is missing or is not a whole decimal number reads as its
// default, as it does when no store is set.
int GetProfileInt(ProfileKey key);
std::string GetProfileString(ProfileKey key);
void WriteProfileInt(ProfileKey key, int value);
void WriteProfileString(ProfileKey key, std::string_view value);

// The note-behaviour values, with their own readings.
struct NoClutterRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const NoClutterRect&) const = default;
};

struct NoClutterSettings {
  bool on = false;
  bool received = false;
  bool newNote = false;
  NoClutterRect rect;
  bool operator==(const NoClutterSettings&) const = default;
};

// Writes the switch; while it is on, also which notes it applies to and,
// when any side is not 0, the rectangle. Given what the user was shown,
// only the values changed from it are written (the rectangle as one).
void SetNoClutter(bool on, bool received, bool newNote, const NoClutterRect& rect,
                  const NoClutterSettings* shown = nullptr);
// None without a store. A rectangle of four zero sides turns it off.
std::optional<NoClutterSettings> GetNoClutter();

void SetConfirmNoteDelete(bool confirm);
// True unless the value is 0 (true without a store).
bool GetConfirmNoteDelete();

void SetXHideDeleteNote(int value);
// True (the close box destroys the note) only when the value is 1; true
// without a store.
bool GetXHideDeleteNote();

void SetDeleteOnSuccessfulSend(bool on);
// True when the value is neither -1 nor 0; false without a store.
bool GetDeleteOnSuccessfulSend();

}  // namespace ostrel

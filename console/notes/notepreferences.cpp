// The preference pages' values.
#include "console/notes/notepreferences.h"

namespace ostrel {
namespace {

// Both 0 and -1 read as off; any other value counts as on.
bool IsOn(ProfileKey key) {
  int v = GetProfileInt(key);
  return v != 0 && v != -1;
}

void WriteIfChanged(ProfileKey key, int loaded, int chosen) {
  if (chosen != loaded) WriteProfileInt(key, chosen);
}

// The booleans become 1 or 0 before the comparison, so a stored 5 that loaded as on and is still
// on is not rewritten as 1.
void WriteIfChanged(ProfileKey key, bool loaded, bool chosen) {
  WriteIfChanged(key, loaded ? 1 : 0, chosen ? 1 : 0);
}

}  // namespace

NewNoteDefaults LoadNewNoteDefaults() {
  NewNoteDefaults d;
  // The colours come back as the profile's raw integers, cast to ColorRef.
  d.colors.frame = static_cast<ColorRef>(GetProfileInt(ProfileKey::FrameColor));
  d.colors.client = static_cast<ColorRef>(GetProfileInt(ProfileKey::ClientColor));
  d.colors.titleText = static_cast<ColorRef>(GetProfileInt(ProfileKey::TitleTextColor));
  d.stayOnTop = IsOn(ProfileKey::StayOnTop);
  d.showDate = IsOn(ProfileKey::ShowDate);
  d.title = GetProfileString(ProfileKey::Title);
  return d;
}

void StoreNewNoteDefaults(const NewNoteDefaults& was, const NewNoteDefaults& d) {
  WriteIfChanged(ProfileKey::FrameColor, static_cast<int>(was.colors.frame), static_cast<int>(d.colors.frame));
  WriteIfChanged(ProfileKey::ClientColor, static_cast<int>(was.colors.client), static_cast<int>(d.colors.client));
  WriteIfChanged(ProfileKey::TitleTextColor, static_cast<int>(was.colors.titleText),
                 static_cast<int>(d.colors.titleText));
  WriteIfChanged(ProfileKey::StayOnTop, was.stayOnTop, d.stayOnTop);
  WriteIfChanged(ProfileKey::ShowDate, was.showDate, d.showDate);
  // The title is compared as a string and written only when it differs.
  if (d.title != was.title) WriteProfileString(ProfileKey::Title, d.title);
}

NoteOptions LoadNoteOptions() {
  NoteOptions o;
  // When GetNoClutter gives nothing, the three no-clutter fields keep their defaults, all false.
  if (std::optional<NoClutterSettings> s = GetNoClutter()) {
    o.noClutter = s->on;
    o.applyReceived = s->received;
    o.applyNew = s->newNote;
  }
  o.confirmDelete = GetConfirmNoteDelete();
  o.closeDeletes = GetXHideDeleteNote();
  return o;
}

void StoreNoteOptions(const NoteOptions& was, const NoteOptions& o, const NoClutterRect& rect) {
  // SetNoClutter is called on every store, given the chosen values and, in `shown`, the loaded
  // ones together with the rectangle currently stored.
  NoClutterSettings shown{was.noClutter, was.applyReceived, was.applyNew, StoredNoClutterRect()};
  SetNoClutter(o.noClutter, o.applyReceived, o.applyNew, rect, &shown);
  if (o.confirmDelete != was.confirmDelete) SetConfirmNoteDelete(o.confirmDelete);
  // The close-box choice is written as 1 or 0.
  if (o.closeDeletes != was.closeDeletes) SetXHideDeleteNote(o.closeDeletes ? 1 : 0);
}

NoteOptions AfterApplyChanged(NoteOptions o) {
  // Clearing both apply boxes turns no-clutter off; with either box still checked, noClutter is
  // left as it was and is never switched on here.
  if (!o.applyReceived && !o.applyNew) o.noClutter = false;
  return o;
}

NoClutterRect StoredNoClutterRect() {
  return {GetProfileInt(ProfileKey::Left), GetProfileInt(ProfileKey::Top), GetProfileInt(ProfileKey::Right),
          GetProfileInt(ProfileKey::Bottom)};
}

NoteRect SampleNoteRect(const NoClutterRect& stored) {
  // A rectangle equal to a default-constructed one gets (0, 0, 200, 200); any other rectangle's
  // sides are copied as they are.
  if (stored == NoClutterRect{}) return NoteRect{0, 0, 200, 200};
  return NoteRect{stored.left, stored.top, stored.right, stored.bottom};
}

// Unlike IsOn, any nonzero value here, -1 included, means shown.
bool LoadShowYorewire() { return GetProfileInt(ProfileKey::DisplayYorewire) != 0; }

void StoreShowYorewire(bool was, bool show) { WriteIfChanged(ProfileKey::DisplayYorewire, was, show); }

}  // namespace ostrel

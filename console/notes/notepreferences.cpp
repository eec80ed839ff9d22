// The preference pages' values.
#include "console/notes/notepreferences.h"

namespace ostrel {
namespace {

bool IsOn(ProfileKey key) {
  int v = GetProfileInt(key);
  return v != 0 && v != -1;
}

}  // namespace

NewNoteDefaults LoadNewNoteDefaults() {
  NewNoteDefaults d;
  d.colors.frame = static_cast<ColorRef>(GetProfileInt(ProfileKey::FrameColor));
  d.colors.client = static_cast<ColorRef>(GetProfileInt(ProfileKey::ClientColor));
  d.colors.titleText = static_cast<ColorRef>(GetProfileInt(ProfileKey::TitleTextColor));
  d.stayOnTop = IsOn(ProfileKey::StayOnTop);
  d.showDate = IsOn(ProfileKey::ShowDate);
  d.title = GetProfileString(ProfileKey::Title);
  return d;
}

void StoreNewNoteDefaults(const NewNoteDefaults& d) {
  WriteProfileInt(ProfileKey::FrameColor, static_cast<int>(d.colors.frame));
  WriteProfileInt(ProfileKey::ClientColor, static_cast<int>(d.colors.client));
  WriteProfileInt(ProfileKey::TitleTextColor, static_cast<int>(d.colors.titleText));
  WriteProfileInt(ProfileKey::StayOnTop, d.stayOnTop ? 1 : 0);
  WriteProfileInt(ProfileKey::ShowDate, d.showDate ? 1 : 0);
  WriteProfileString(ProfileKey::Title, d.title);
}

NoteOptions LoadNoteOptions() {
  NoteOptions o;
  if (std::optional<NoClutterSettings> s = GetNoClutter()) {
    o.noClutter = s->on;
    o.applyReceived = s->received;
    o.applyNew = s->newNote;
  }
  o.confirmDelete = GetConfirmNoteDelete();
  o.closeDeletes = GetXHideDeleteNote();
  return o;
}

void StoreNoteOptions(const NoteOptions& o, const NoClutterRect& rect) {
  SetNoClutter(o.noClutter, o.applyReceived, o.applyNew, rect);
  SetConfirmNoteDelete(o.confirmDelete);
  SetXHideDeleteNote(o.closeDeletes ? 1 : 0);
}

NoteOptions AfterApplyChanged(NoteOptions o) {
  if (!o.applyReceived && !o.applyNew) o.noClutter = false;
  return o;
}

NoClutterRect StoredNoClutterRect() {
  return {GetProfileInt(ProfileKey::Left), GetProfileInt(ProfileKey::Top), GetProfileInt(ProfileKey::Right),
          GetProfileInt(ProfileKey::Bottom)};
}

NoteRect SampleNoteRect(const NoClutterRect& stored) {
  if (stored == NoClutterRect{}) return NoteRect{0, 0, 200, 200};
  return NoteRect{stored.left, stored.top, stored.right, stored.bottom};
}

bool LoadShowYorewire() { return GetProfileInt(ProfileKey::DisplayYorewire) != 0; }

void StoreShowYorewire(bool show) { WriteProfileInt(ProfileKey::DisplayYorewire, show ? 1 : 0); }

}  // namespace ostrel

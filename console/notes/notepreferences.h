// The preference pages' values and rules, apart from their windows: the
// defaults of new notes ("New Note"), where notes open and what deleting
// and the close box do ("Options"), and the history window's switch
// ("Yorewire"). Each page loads its values when it opens and, when the
// sheet's OK reaches it, writes through the profile only those the user
// changed from what it loaded: a value left alone keeps coming from where it
// came (the machine-wide profile, or its default), so that a later change
// there still reaches this user.
#pragma once

#include <string>

#include "console/core/profile.h"
#include "console/notes/notepresets.h"
#include "protocol/noterecord.h"

namespace ostrel {

struct NewNoteDefaults {
  NoteColors colors;
  bool showDate = false;
  bool stayOnTop = false;
  std::string title;  // UTF-8
  bool operator==(const NewNoteDefaults&) const = default;
};
NewNoteDefaults LoadNewNoteDefaults();
void StoreNewNoteDefaults(const NewNoteDefaults& loaded, const NewNoteDefaults& chosen);

struct NoteOptions {
  bool noClutter = false;
  bool applyReceived = false;
  bool applyNew = false;
  bool confirmDelete = true;
  bool closeDeletes = false;  // the close box: false hides, true deletes
  bool operator==(const NoteOptions&) const = default;
};
NoteOptions LoadNoteOptions();
// `rect` is what the sample note reported; all zero keeps the stored sides.
void StoreNoteOptions(const NoteOptions& loaded, const NoteOptions& chosen, const NoClutterRect& rect);
// After an apply box changed: no-clutter stays on only while it applies to
// some notes.
NoteOptions AfterApplyChanged(NoteOptions options);

// Where the sample note opens: the stored rectangle, or (0, 0) and 200 x 200
// when none is stored.
NoteRect SampleNoteRect(const NoClutterRect& stored);
NoClutterRect StoredNoClutterRect();

bool LoadShowYorewire();
void StoreShowYorewire(bool loaded, bool chosen);

}  // namespace ostrel

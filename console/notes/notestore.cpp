// The note store: notes in "PostData" and the open note windows.
#include "console/notes/notestore.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "console/core/errorlog.h"
#include "console/core/profile.h"
#include "console/notes/notestreams.h"
#include "platform/heap.h"
#include "platform/textcodec.h"

namespace ostrel {
namespace {

int Width(const NoteRect& r) { return r.right - r.left; }
int Height(const NoteRect& r) { return r.bottom - r.top; }

// A switch of the profile as the record keeps it.
std::uint32_t Switch(ProfileKey key) { return GetProfileInt(key) != 0 && GetProfileInt(key) != -1 ? 1 : 0; }

// "note 3", or "notes 3, 5 and 12 more": the log names 20 at most, as a file
// may hold thousands.
std::string NotesNamed(const std::vector<std::uint16_t>& numbers) {
  constexpr std::size_t kNamed = 20;
  std::string text = numbers.size() == 1 ? "note " : "notes ";
  for (std::size_t i = 0; i < numbers.size() && i < kNamed; ++i) text += (i ? ", " : "") + std::to_string(numbers[i]);
  if (numbers.size() > kNamed) text += " and " + std::to_string(numbers.size() - kNamed) + " more";
  return text;
}

// Notes the file holds but cannot give back, named once at start.
void LogUnreadableNotes(const std::vector<std::uint16_t>& numbers) {
  if (numbers.empty()) return;
  WriteErrorLog("PostData: " + NotesNamed(numbers) +
                    (numbers.size() == 1 ? " cannot be read; it is set aside and kept in the file as it is"
                                         : " cannot be read; they are set aside and kept in the file as they are"),
                0);
}

}  // namespace

std::optional<NoteRect> CNoteStore::NoClutterPlace(bool received) {
  std::optional<NoClutterSettings> s = GetNoClutter();
  if (!s || !s->on || !(received ? s->received : s->newNote)) return std::nullopt;
  return NoteRect{s->rect.left, s->rect.top, s->rect.right, s->rect.bottom};
}

bool RepairNoteId(CompoundStore& storage, std::uint16_t number) {
  std::string name = NoteStreamName('C', number);
  std::optional<Bytes> bytes = storage.Read(name);
  if (!bytes || bytes->size() < 2) return false;
  if (LoadU16(bytes->data()) == number) return true;
  StoreU16(bytes->data(), number);
  return storage.Write(name, *bytes);
}

std::string WaitingNotesText(std::size_t waiting) {
  if (waiting == 0) return {};
  if (waiting == 1) return "1 received note is waiting in Show";
  return std::to_string(waiting) + " received notes are waiting in Show";
}

NoteRect ClampToScreen(NoteRect rect, NoteRect screen) {
  int width = std::clamp(Width(rect), kMinNoteSize, std::max(kMinNoteSize, Width(screen)));
  int height = std::clamp(Height(rect), kMinNoteSize, std::max(kMinNoteSize, Height(screen)));
  int left = std::clamp(rect.left, screen.left, std::max(screen.left, screen.right - width));
  int top = std::clamp(rect.top, screen.top, std::max(screen.top, screen.bottom - height));
  return {left, top, left + width, top + height};
}

CNoteStore::CNoteStore(std::unique_ptr<CompoundStore> storage, NoteWindowFactory* windows,
                       std::unique_ptr<NoteSender> sender)
    : storage_(std::move(storage)), windows_(windows), sender_(std::move(sender)) {}

CNoteStore::~CNoteStore() {
  // The end of the run saves quietly: nobody is left to read a message.
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) StoreNote(*it);
  Commit();
  std::vector<INoteWindow*> windows = std::move(open_);
  open_.clear();
  for (INoteWindow* w : windows) {
    w->StopSendAnimation();
    w->Destroy();
  }
  sending_.clear();
  // An end in order: no note was left being shown.
  marks_.ClearAll();
}

bool CNoteStore::GetShowReceivedOnTop() { return GetProfileInt(ProfileKey::ShowReceivedOnTop) != 0; }

void CNoteStore::Inform(const std::string& text) {
  if (inform_) inform_(text);
}

bool CNoteStore::Commit() { return storage_ && storage_->Commit(); }

bool CNoteStore::InList(const INoteWindow* window) const {
  return window && std::find(open_.begin(), open_.end(), window) != open_.end();
}

void CNoteStore::RemoveFromList(INoteWindow* window) {
  if (window->IsStored()) marks_.Clear(window->Note().Id);
  open_.erase(std::remove(open_.begin(), open_.end(), window), open_.end());
  bodyFrom_.erase(window);
  for (Sending& send : sending_)
    if (send.window == window) send.window = nullptr;
}

std::optional<NoteRecord> CNoteStore::ReadRecord(std::uint16_t number) const {
  if (!storage_) return std::nullopt;
  std::optional<Bytes> bytes = storage_->Read(NoteStreamName('C', number));
  if (!bytes) return std::nullopt;
  NoteRecord record;
  std::size_t position = 0;
  if (!ReadNoteRecord(*bytes, record, position)) return std::nullopt;
  return record;
}

// Runs `show` over the body stored under the number (a missing body is an
// empty one); the heap gives a large body's memory back once it is shown.
void CNoteStore::WithStoredBody(std::uint16_t number, const std::function<void(std::string_view)>& show) const {
  std::optional<Bytes> body = storage_ ? storage_->Read(NoteStreamName('D', number)) : std::nullopt;
  show(body ? AsText(*body) : std::string_view());
  const bool large = body && body->capacity() >= kLargeFree;
  body.reset();
  if (large) ReturnFreedMemory();
}

// Fills the window with the body of the note stored under the number,
// which is where the window reads it whole again.
void CNoteStore::ShowBody(INoteWindow* window, std::uint16_t number, std::string_view body) {
  bodyFrom_[window] = number;
  window->ReadBody(body, WholeBodyOf(window));
}

// A body that has gone is not read as an empty one: the window's write
// then fails, and nothing of it is lost.
BodySource CNoteStore::WholeBodyOf(INoteWindow* window) {
  return [this, window]() -> std::optional<std::string> {
    auto from = bodyFrom_.find(window);
    std::optional<Bytes> body =
        storage_ && from != bodyFrom_.end() ? storage_->Read(NoteStreamName('D', from->second)) : std::nullopt;
    if (!body) return std::nullopt;
    return AsString(*body);
  };
}

// Before a note's body changes or goes, the windows that read theirs from
// it (replies and forwards of it) keep what they quote; false when one
// cannot read it.
bool CNoteStore::SettleBorrowers(std::uint16_t number, const INoteWindow* writer) {
  for (INoteWindow* w : open_) {
    auto from = bodyFrom_.find(w);
    if (w == writer || from == bodyFrom_.end() || from->second != number) continue;
    if (!w->KeepBody()) return false;
    bodyFrom_.erase(from);
  }
  return true;
}

// Stream "C" anew from the record, its Id made the number (as RepairNoteId
// would make it, without reading the stream back).
bool CNoteStore::WriteRecord(std::uint16_t number, const NoteRecord& record) {
  std::optional<Bytes> bytes = storage_ ? WriteNoteRecord(record) : std::nullopt;
  if (!bytes) return false;
  StoreU16(bytes->data(), number);
  return storage_->Write(NoteStreamName('C', number), *bytes);
}

bool CNoteStore::RewriteRecord(std::uint16_t number, const std::function<void(NoteRecord&)>& change) {
  std::optional<NoteRecord> record = ReadRecord(number);
  if (!record) return false;
  change(*record);
  return WriteRecord(number, *record) && Commit();
}

INoteWindow* CNoteStore::CreateWindow(const std::optional<NoteRect>& at, const NoteRect& size) {
  return windows_ ? windows_->Create(at, Width(size), Height(size)) : nullptr;
}

// A window for a stored note: filled with its record and body, listed,
// counted as stored and not modified. A received note keeps the place its
// window was given; any other goes to its stored rectangle. The caller
// marked it as being shown.
INoteWindow* CNoteStore::OpenWindowFor(std::uint16_t number, NoteRecord record, std::string_view body,
                                       const std::optional<NoteRect>& at, bool keepWindowPlace) {
  record.DisplayState = NOTE_SHOWN;
  record.Id = number;
  INoteWindow* window = CreateWindow(at, record.Rect);
  if (!window) return nullptr;
  if (keepWindowPlace) record.Rect = window->WindowRect();
  open_.push_back(window);
  window->SetNote(record);
  ShowBody(window, number, body);
  window->SetModified(false);
  window->SetStored(true);
  Waiting(number, false);
  return window;
}

// Before their windows open; a mark that cannot be written does not keep
// a note from showing.
void CNoteStore::MarkShowing(const std::vector<std::uint16_t>& numbers) {
  if (!marks_.Mark(numbers) && !std::exchange(loggedMarkFailed_, true))
    WriteErrorLog(std::string(kShowingMarksFile) + " cannot be written; notes are shown without their marks", errno);
}

void CNoteStore::NoteShown(INoteWindow* window) {
  if (!InList(window) || !window->IsStored()) return;
  const std::uint16_t number = window->Note().Id;
  std::optional<NoteRecord> stored = ReadRecord(number);
  if (stored && stored->Rect != window->WindowRect()) {
    stored->Rect = window->WindowRect();
    WriteRecord(number, *stored);
  }
  shown_.push_back(number);
  if (shown_.size() > 1) return;  // the clearing is on its way
  if (!post_) return ClearShown();
  post_([this, alive = std::weak_ptr<int>(alive_)] {
    if (alive.lock()) ClearShown();
  });
}

// With a place known when a window opened, the commit holds what was
// written then.
void CNoteStore::ClearShown() {
  marks_.Clear(std::exchange(shown_, {}));
  Commit();
}

void CNoteStore::HideNotesLeftShowing() {
  std::vector<std::uint16_t> hidden;
  for (std::uint16_t number : marks_.Left()) {
    std::optional<NoteRecord> record = ReadRecord(number);
    if (!record) continue;
    record->DisplayState = NOTE_HIDDEN;
    if (WriteRecord(number, *record)) hidden.push_back(number);
  }
  // The marks go once the notes are hidden for good; until then the next
  // start finds them again.
  if (!hidden.empty() && !Commit()) return;
  marks_.ClearAll();
  if (hidden.empty()) return;
  WriteErrorLog(
      "PostData: " + NotesNamed(hidden) +
          (hidden.size() == 1 ? " was being shown when Ostrel last ended; it is kept hidden and listed in Show"
                              : " were being shown when Ostrel last ended; they are kept hidden and listed in "
                                "Show"),
      0);
}

std::size_t CNoteStore::ReceivedOpen() const {
  return static_cast<std::size_t>(
      std::count_if(open_.begin(), open_.end(), [](INoteWindow* w) { return (w->Note().Flags & NOTE_RECEIVED) != 0; }));
}

void CNoteStore::Waiting(std::uint16_t number, bool waits) {
  const bool changed = waits ? waiting_.insert(number).second : waiting_.erase(number) > 0;
  if (changed && waitingWatcher_) waitingWatcher_();
}

// A received note the store cannot keep is shown all the same, as a note
// not yet saved (a later save may still keep it); the user learns why once.
void CNoteStore::OpenUnkept(NoteRecord record, ByteView body, const std::string& why) {
  WriteErrorLog("Received note not stored: " + why, 0);
  record.Id = 0;
  record.DisplayState = NOTE_SHOWN;
  if (INoteWindow* window = CreateWindow(NoClutterPlace(true), record.Rect)) {
    record.Rect = window->WindowRect();
    open_.push_back(window);
    window->SetNote(record);
    window->ReadBody(AsText(body), {});
    window->SetModified(true);
    window->SetStored(false);
  }
  if (!std::exchange(toldUnkept_, true))
    Inform("Received notes cannot be saved (" + why + "). They are shown, and kept only while their windows are open.");
}

NoteRecord ProfileColoredRecord() {
  NoteRecord record;
  record.FrameColor = static_cast<std::uint32_t>(GetProfileInt(ProfileKey::FrameColor));
  record.ClientColor = static_cast<std::uint32_t>(GetProfileInt(ProfileKey::ClientColor));
  record.TitleTextColor = static_cast<std::uint32_t>(GetProfileInt(ProfileKey::TitleTextColor));
  return record;
}

INoteWindow* CNoteStore::NewNote() {
  NoteRecord record = ProfileColoredRecord();
  record.StayOnTop = Switch(ProfileKey::StayOnTop);
  record.ShowDate = Switch(ProfileKey::ShowDate);
  // The profile keeps text as UTF-8, the record as Windows-1252.
  record.Title = Utf8ToCp1252(GetProfileString(ProfileKey::Title))
                     .value_or(std::string(GetProfileSetting(ProfileKey::Title).textDefault));
  std::optional<NoteRect> at = NoClutterPlace(false);
  INoteWindow* window = CreateWindow(at, at.value_or(NoteRect{}));
  if (!window) return nullptr;
  record.Rect = window->WindowRect();
  window->SetNote(record);
  window->SetModified(true);
  window->SetStored(false);
  open_.push_back(window);
  window->TakeKeyboard();
  return window;
}

// Every stored note that is not open and whose record reads and has the
// display state, in the file's order. Elements whose names are not notes'
// are skipped, and the notes after them still count; the log says how many
// there are, once a run (a file may hold any number of them).
void CNoteStore::ForEachClosedNote(std::uint16_t displayState,
                                   const std::function<void(std::uint16_t, const NoteRecord&)>& each) const {
  if (!storage_) return;
  std::size_t skipped = 0;
  const std::vector<CompoundStore::Entry> entries = storage_->List();
  const std::vector<std::uint16_t> aside = UnreadableNotes(entries);
  for (const CompoundStore::Entry& e : entries) {
    std::optional<NoteStreamId> id = ParseNoteStreamName(e.name);
    if (!id) {
      ++skipped;
      continue;
    }
    if (!e.stream || !IsNoteRecordStream(e.name) || e.size == 0 || IsNoteOpen(id->number) ||
        std::binary_search(aside.begin(), aside.end(), id->number))
      continue;
    std::optional<NoteRecord> record = ReadRecord(id->number);
    if (record && record->DisplayState == displayState) each(id->number, *record);
  }
  if (skipped > 0 && !std::exchange(loggedSkipped_, true))
    WriteErrorLog("PostData: " + std::to_string(skipped) +
                      (skipped == 1 ? " element is not a note and was skipped" : " elements are not notes and were skipped"),
                  0);
}

// Each record is rewritten as its window shows it.
bool CNoteStore::LoadNotes(std::uint16_t displayState) {
  if (!storage_) return false;
  std::vector<std::pair<std::uint16_t, NoteRecord>> notes;
  std::vector<std::uint16_t> numbers;
  ForEachClosedNote(displayState, [&](std::uint16_t number, const NoteRecord& record) {
    notes.emplace_back(number, record);
    numbers.push_back(number);
  });
  MarkShowing(numbers);
  for (const auto& [number, record] : notes) {
    INoteWindow* window = nullptr;
    // At its stored place, which the record then keeps: no new place is
    // sought for it, and the cascade of new notes does not move on.
    WithStoredBody(number, [&](std::string_view body) {
      window = OpenWindowFor(number, record, body, std::optional<NoteRect>(record.Rect), false);
    });
    if (window)
      WriteRecord(number, window->Note());
    else marks_.Clear(number);
  }
  Commit();
  return true;
}

bool CNoteStore::OpenNote(std::uint16_t number, bool received) {
  std::optional<NoteRecord> record = ReadRecord(number);
  if (!record || IsNoteOpen(number)) return false;
  std::optional<NoteRect> at = received ? NoClutterPlace(true) : std::optional<NoteRect>(record->Rect);
  MarkShowing({number});
  INoteWindow* window = nullptr;
  WithStoredBody(number, [&](std::string_view body) { window = OpenWindowFor(number, *record, body, at, received); });
  if (!window) {
    marks_.Clear(number);
    return false;
  }
  WriteRecord(number, window->Note());
  Commit();
  return true;
}

// Writes the note's streams without committing them. A body the window
// cannot give whole is not written, and the note is not saved.
bool CNoteStore::StoreNote(INoteWindow* window) {
  if (!storage_ || !InList(window)) return false;
  window->UpdateModifiedFlag();
  if (window->IsStored() && !window->IsModified()) return true;
  const WrittenBody body = window->WriteBody();
  if (body.state == WrittenBody::State::Unreadable) return false;
  const bool written = body.state == WrittenBody::State::Written;
  std::uint16_t number = window->Note().Id;
  if (!window->IsStored()) {
    std::optional<std::uint16_t> next = NextNoteNumber(storage_->List());
    if (!next) return false;
    number = *next;
    window->Note().Id = number;
  }
  if (written && !SettleBorrowers(number, window)) return false;
  if (!WriteRecord(number, window->Note())) return false;
  std::string dName = NoteStreamName('D', number);
  if (written) {
    if (!storage_->Write(dName, AsBytes(body.rtf))) return false;
  } else if (std::optional<CompoundStore::Entry> d = storage_->Find(dName); !d || d->unreadable) {
    // Only the record changed: a body that is there stays unread; a note
    // without one gets an empty one.
    if (!storage_->Write(dName, {})) return false;
  }
  window->SetStored(true);
  window->SetModified(false);
  // A window that reads its whole body from its own stream reads it from
  // there as just written; one that quotes another note goes on reading that.
  if (auto from = bodyFrom_.find(window); written && from != bodyFrom_.end() && from->second == number)
    window->BodyWritten();
  return true;
}

bool CNoteStore::SaveNote(INoteWindow* window) {
  if (!StoreNote(window)) return false;
  if (Commit()) return true;
  // Kept in memory for the next commit; the window stays modified so that
  // the next save tries again.
  window->SetModified(true);
  return false;
}

bool CNoteStore::HideNote(INoteWindow* window) {
  if (!InList(window)) return false;
  if (!StoreNote(window)) {
    Inform(kUnableToSave);
    return false;
  }
  window->Note().DisplayState = NOTE_HIDDEN;
  bool ok = WriteRecord(window->Note().Id, window->Note()) && Commit();
  if (!ok) {
    // Still shown, in the image too: a later commit must not hide it.
    window->Note().DisplayState = NOTE_SHOWN;
    WriteRecord(window->Note().Id, window->Note());
    Inform(kUnableToSave);
    return false;
  }
  RemoveFromList(window);
  return true;
}

bool CNoteStore::HideAll() {
  bool ok = true;
  while (ok && !open_.empty()) {
    INoteWindow* window = open_.back();
    if (!StoreNote(window)) {
      Inform(kUnableToSave);
      ok = false;
      break;
    }
    window->Note().DisplayState = NOTE_HIDDEN;
    if (!WriteRecord(window->Note().Id, window->Note())) {
      window->Note().DisplayState = NOTE_SHOWN;
      ok = false;
      break;
    }
    RemoveFromList(window);
    window->StopSendAnimation();
    window->Destroy();
  }
  if (!Commit() && ok) {
    Inform(kUnableToSave);
    ok = false;
  }
  return ok;
}

bool CNoteStore::DeleteNote(INoteWindow* window) {
  if (!InList(window)) return false;
  if (window->IsStored()) {
    if (!storage_ || !SettleBorrowers(window->Note().Id, window)) return false;
    std::string cName = NoteStreamName('C', window->Note().Id), dName = NoteStreamName('D', window->Note().Id);
    std::optional<Bytes> record = storage_->Read(cName), body = storage_->Read(dName);
    storage_->Remove(dName);  // a note may have no body
    if (!storage_->Remove(cName) || !Commit()) {
      // What is still in the file stays in the image: the note can be
      // saved, hidden or deleted again.
      if (record) storage_->Write(cName, *record);
      if (body) storage_->Write(dName, *body);
      return false;
    }
  }
  RemoveFromList(window);
  return true;
}

bool CNoteStore::SaveAll() {
  if (open_.empty()) return false;
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
    if (!StoreNote(*it)) {
      Inform(kUnableToSave);
      return false;
    }
  }
  if (Commit()) return true;
  for (INoteWindow* w : open_) w->SetModified(true);
  Inform(kUnableToSave);
  return false;
}

void CNoteStore::BringAllToTop() {
  for (INoteWindow* w : open_) w->BringToTop();
}

bool CNoteStore::IsNoteOpen(std::uint16_t number) const {
  return std::any_of(open_.begin(), open_.end(),
                     [number](INoteWindow* w) { return w->IsStored() && w->Note().Id == number; });
}

bool CNoteStore::ReplyOrForward(std::uint16_t number, bool reply, bool all) {
  std::optional<NoteRecord> record = ReadRecord(number);
  if (!record) return false;
  INoteWindow* window = CreateWindow(std::nullopt, record->Rect);
  if (!window) return false;
  record->DisplayState = NOTE_SHOWN;
  record->Rect = window->WindowRect();
  record->Flags = 0;
  record->Id = 0;
  window->SetNote(*record);
  open_.push_back(window);
  WithStoredBody(number, [&](std::string_view body) { ShowBody(window, number, body); });
  window->SetModified(true);
  window->SetStored(false);
  if (reply)
    window->PrepareReply(all);
  else
    window->PrepareForward();
  window->TakeKeyboard();
  return true;
}

std::vector<HiddenNote> CNoteStore::HiddenNotes() const {
  std::vector<HiddenNote> notes;
  ForEachClosedNote(NOTE_HIDDEN, [&notes](std::uint16_t number, const NoteRecord& record) {
    notes.push_back({number, Cp1252ToUtf8(record.Title.substr(0, kHiddenTitleMax)), record.ClientColor});
  });
  return notes;
}

bool CNoteStore::SetNoteFlags(std::uint16_t number, std::uint32_t flags) {
  return RewriteRecord(number, [flags](NoteRecord& r) { r.Flags = flags; });
}

bool CNoteStore::StoreFailedLists(std::uint16_t number, const std::string& failedTo, const std::string& failedCc,
                                  const std::string& failedBcc) {
  return RewriteRecord(number, [&](NoteRecord& r) {
    r.FailedTo = failedTo;
    r.FailedCc = failedCc;
    r.FailedBcc = failedBcc;
  });
}

NoteStorage OpenNoteStorage(const std::string& path) {
  NoteStorage storage;
  storage.file = std::make_unique<CompoundFile>();
  CompoundFile::OpenResult opened = storage.file->Open(path);
  if (opened == CompoundFile::OpenResult::MovedAside) {
    storage.tellUser = "PostData could not be read (" + storage.file->Problem() + "); it was kept as " +
                       storage.file->MovedTo() + " and the notes start afresh.";
    WriteErrorLog(storage.tellUser, 0);
  } else if (opened == CompoundFile::OpenResult::Failed) {
    storage.unusable = "PostData cannot be used: " + storage.file->Problem();
    WriteErrorLog(storage.unusable + "; notes will not be saved", 0);
    storage.file.reset();
  }
  if (storage.file) LogUnreadableNotes(UnreadableNotes(storage.file->List()));
  return storage;
}

}  // namespace ostrel

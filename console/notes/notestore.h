// CNoteStore: the user's notes in "PostData" (two streams per note: "C"
// holds the NoteRecord, "D" the body as RTF) and the open note windows. It
// makes new notes, opens stored ones into windows, saves, hides, shows and
// deletes them, lists the hidden ones for the tray menu, and moves notes to
// and from the server (SendNote, ReceiveNote, ApplyReceipt; these in
// notestoretransfer.cpp). Everything runs on the user-interface thread but
// Arrived, by which the command port's thread hands notes over; a send's
// network part runs on a worker, whose outcome comes back to this thread.
//
// Every change is committed to "PostData" when the operation that makes it
// ends, so that a crash loses nothing that was saved, hidden, deleted or
// received. Received notes are committed before the server hears that they
// were taken, and before their windows open; the notes that arrive
// together go in one commit. At most kMaxReceivedOpen received notes are
// open at once: the others are stored hidden, wait in the tray's "&Show"
// list, and are counted for the user.
//
// A note is marked as being shown while its window opens (showingmarks.h):
// one left marked by a console that crashed or was killed is kept hidden at
// the next start.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/core/link/noteticket.h"
#include "console/core/traymenu.h"
#include "console/notes/format/compoundfile.h"
#include "console/notes/notesender.h"
#include "console/notes/notewindow.h"
#include "console/notes/showingmarks.h"
#include "protocol/noterecord.h"

namespace ostrel {

inline constexpr char kNoteStoreFile[] = "PostData";
inline constexpr char kUnableToSave[] = "Unable to save.";
// A hidden note's title in the tray menu is cut to this many characters.
inline constexpr std::size_t kHiddenTitleMax = 90;
// The smallest note window.
inline constexpr int kMinNoteSize = 60;
// Received notes open at once; the next ones wait, hidden.
inline constexpr std::size_t kMaxReceivedOpen = 64;

// What the tray's tip adds while received notes wait; empty when none do.
std::string WaitingNotesText(std::size_t waiting);

// Rewrites the first two bytes of stream "C" of the number (the record's Id)
// when they differ from the number; false when the stream is not a note
// record stream or holds fewer than two bytes.
bool RepairNoteId(CompoundStore& storage, std::uint16_t number);

// A record of the defaults, in the colours of the profile's new notes.
NoteRecord ProfileColoredRecord();

// A received note's rectangle, moved and cut to lie on the screen, and never
// smaller than the smallest note window.
NoteRect ClampToScreen(NoteRect rect, NoteRect screen);

// The note file (PostData) as the console opens it at start.
struct NoteStorage {
  std::unique_ptr<CompoundFile> file;  // none when it cannot be used
  // For the user once the console is up: an unreadable file was set aside.
  std::string tellUser;
  // Why there is no file (the store says so when asked to save).
  std::string unusable;
};
// Opens the note file at path. One that cannot be read is kept aside under
// another name and a new one made: the user is told, and the log says so.
// One that cannot be used at all (held by another console, or nothing can
// be written) gives no file and one log line. Notes with an unreadable
// stream are named in the log; the rest of the file is used as it is.
NoteStorage OpenNoteStorage(const std::string& path);

class CNoteStore {
 public:
  // `storage` is "PostData", or none when it could not be opened (then
  // nothing can be saved). Windows come from the factory; without one no
  // window opens and the notes stay in the store.
  CNoteStore(std::unique_ptr<CompoundStore> storage, NoteWindowFactory* windows, std::unique_ptr<NoteSender> sender);
  // Saves the open notes, commits, stops their send animations and destroys
  // their windows.
  ~CNoteStore();
  CNoteStore(const CNoteStore&) = delete;
  CNoteStore& operator=(const CNoteStore&) = delete;

  void SetWindowFactory(NoteWindowFactory* windows) { windows_ = windows; }
  bool HasWindows() const { return windows_ != nullptr; }
  bool HasStorage() const { return storage_ != nullptr; }
  // Shows "Unable to save." and the like to the user.
  void SetInform(std::function<void(const std::string&)> inform) { inform_ = std::move(inform); }
  // Why there is no storage, for the user when a received note cannot be kept.
  void SetStorageProblem(std::string why) { storageProblem_ = std::move(why); }
  // The screen that received notes are placed on.
  void SetScreen(NoteRect screen) { screen_ = screen; }
  // Runs a function later on this thread: notes that arrive are kept so.
  // Without one they are kept at once, on the thread that hands them over.
  void SetPoster(UiPoster post) { post_ = std::move(post); }
  // Where the notes being shown are marked.
  void SetShowingMarks(ShowingMarks marks) { marks_ = std::move(marks); }
  // Start-up, before any note opens: the notes a console left marked as
  // being shown are stored hidden, and the log says so once.
  void HideNotesLeftShowing();
  // Told when the number of received notes that wait changes.
  void SetWaitingWatcher(std::function<void()> watcher) { waitingWatcher_ = std::move(watcher); }
  // Received notes stored hidden because enough were open, not opened since.
  std::size_t WaitingNotes() const { return waiting_.size(); }

  INoteWindow* NewNote();
  bool LoadNotes(std::uint16_t displayState);
  bool OpenNote(std::uint16_t number, bool received);
  bool SaveNote(INoteWindow* window);
  bool HideNote(INoteWindow* window);
  bool HideAll();
  bool DeleteNote(INoteWindow* window);
  bool SaveAll();
  void BringAllToTop();
  bool IsNoteOpen(std::uint16_t number) const;
  bool ReplyOrForward(std::uint16_t number, bool reply, bool all);
  // The stored hidden notes that are not open, for the tray's "&Show" submenu.
  std::vector<HiddenNote> HiddenNotes() const;
  bool SetNoteFlags(std::uint16_t number, std::uint32_t flags);
  bool StoreFailedLists(std::uint16_t number, const std::string& failedTo, const std::string& failedCc,
                        const std::string& failedBcc);
  static bool GetShowReceivedOnTop();

  // Note transfer. SendNote saves the note and starts sending it; the
  // window's flags and send state are set when the send is over, or when
  // its delivery report arrives first.
  bool SendNote(INoteWindow* window);
  // A forwarded note, as the command port took it in. Stored, its ticket
  // answered, and opened; false when its header or record is broken, or
  // when the store cannot keep it (it opens all the same, unsaved, and the
  // user is told once why).
  bool ReceiveNote(ForwardedNote note, NoteTicket ticket = {});
  // Any thread: a note handed over with its ticket. It waits for this
  // thread, which keeps it with every other that arrived meanwhile.
  void Arrived(ForwardedNote note, NoteTicket ticket);
  // The notes that arrived: stored with one commit, their tickets answered,
  // then opened; at the end (`show` false), stored only, and opened at the
  // next start.
  void KeepArrived(bool show = true);
  // A window has shown its note and the desktop has placed it: the mark
  // goes, and the record takes the place where it stands. Windows that
  // settle together (a start, Show All, a crowd of received notes) have
  // their marks cleared in one write and their places in one commit.
  void NoteShown(INoteWindow* window);
  // A delivery report: the bytes after MESSAGE_ACK's length. It reaches a
  // note sent from here, or one whose send is still under way. False when
  // it was for such a note and could not be committed; a report for no note
  // of ours, or a broken one, is taken with nothing to keep.
  bool ApplyReceipt(ByteView buffer);

  // The record stored under the number; none when missing or rejected.
  std::optional<NoteRecord> ReadRecord(std::uint16_t number) const;
  const std::vector<INoteWindow*>& OpenNotes() const { return open_; }

 private:
  void ForEachClosedNote(std::uint16_t displayState,
                         const std::function<void(std::uint16_t, const NoteRecord&)>& each) const;
  bool InList(const INoteWindow* window) const;
  void ClearShown();
  void RemoveFromList(INoteWindow* window);
  void WithStoredBody(std::uint16_t number, const std::function<void(std::string_view)>& show) const;
  void ShowBody(INoteWindow* window, std::uint16_t number, std::string_view body);
  BodySource WholeBodyOf(INoteWindow* window);
  bool SettleBorrowers(std::uint16_t number, const INoteWindow* writer);
  struct Received;
  using Arrival = std::pair<ForwardedNote, NoteTicket>;
  std::optional<NoteRecord> ReceivedRecord(const ForwardedNote& note) const;
  bool KeepReceived(std::vector<Arrival> arrivals, bool show);
  void Stage(Received& r, std::optional<std::uint16_t>& next, std::size_t& opening);
  void ShowReceived(std::vector<Received>& batch);
  std::size_t ReceivedOpen() const;
  void Waiting(std::uint16_t number, bool waits);
  bool WriteRecord(std::uint16_t number, const NoteRecord& record);
  bool StoreNote(INoteWindow* window);
  bool Commit();
  void Inform(const std::string& text);
  // The no-clutter rectangle when the mode is on and applies to these notes.
  static std::optional<NoteRect> NoClutterPlace(bool received);
  INoteWindow* CreateWindow(const std::optional<NoteRect>& at, const NoteRect& size);
  INoteWindow* OpenWindowFor(std::uint16_t number, NoteRecord record, std::string_view body,
                             const std::optional<NoteRect>& at, bool keepWindowPlace);
  void MarkShowing(const std::vector<std::uint16_t>& numbers);
  bool RewriteRecord(std::uint16_t number, const std::function<void(NoteRecord&)>& change);
  void FinishSend(std::uint64_t token, NoteSendResult result);
  // The stored note (and its window, when it shows that note) is sent from now on.
  void MarkNoteSent(std::uint16_t number, INoteWindow* window);
  void OpenUnkept(NoteRecord record, ByteView body, const std::string& why);

  std::unique_ptr<CompoundStore> storage_;
  NoteWindowFactory* windows_;
  std::unique_ptr<NoteSender> sender_;
  std::vector<INoteWindow*> open_;
  // The note whose "D" stream holds the whole body of an open window: its
  // own, or the note a reply or forward quotes. A window shows a large
  // body only in part and reads the whole of it from there when it writes
  // it, rather than keep it.
  std::map<const INoteWindow*, std::uint16_t> bodyFrom_;
  // Sends under way: the window each belongs to while open, and whether
  // the delivery report came before the send's own outcome.
  struct Sending {
    std::uint64_t token;
    std::uint16_t number;
    INoteWindow* window;
    bool reported = false;
  };
  std::vector<Sending> sending_;
  std::uint64_t nextToken_ = 1;
  std::function<void(const std::string&)> inform_;
  std::optional<NoteRect> screen_;
  // The elements of "PostData" that are not notes were counted in the log.
  mutable bool loggedSkipped_ = false;
  std::string storageProblem_;
  bool toldUnkept_ = false;  // the user knows received notes cannot be saved
  UiPoster post_;
  // Notes handed over by the command port's thread and not kept yet.
  std::mutex arrivedLock_;
  std::vector<Arrival> arrived_;
  // Gone with the store: a keeping posted for it does nothing then.
  std::shared_ptr<int> alive_ = std::make_shared<int>();
  ShowingMarks marks_;
  bool loggedMarkFailed_ = false;
  std::vector<std::uint16_t> shown_;  // settled, their marks not cleared yet
  std::set<std::uint16_t> waiting_;
  std::function<void()> waitingWatcher_;
};

}  // namespace ostrel

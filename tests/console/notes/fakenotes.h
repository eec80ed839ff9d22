// Stand-ins for the note store's surroundings: a note window that records
// what the store asks of it, the factory that makes such windows, and a
// "PostData" held in a map whose commits can be made to fail.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/notes/format/compoundfile.h"
#include "console/notes/notewindow.h"
#include "testkit/postedcalls.h"

namespace ostrel::testing {

class FakeNoteWindow final : public INoteWindow {
 public:
  explicit FakeNoteWindow(NoteRect rect) : rect_(rect) {}

  NoteRecord& Note() override { return note; }
  NoteRecipients& Recipients() override { return recipients; }
  void SetNote(const NoteRecord& record) override {
    note = record;
    rect_ = record.Rect;
    modified = true;
  }
  WrittenBody WriteBody() override {
    if (onlyRecordChanged || (!modified && !bodyModified)) return {};
    return {WrittenBody::State::Written, body};
  }
  void ReadBody(std::string_view rtf, BodySource whole) override {
    body = std::string(rtf);
    source = std::move(whole);
  }
  void BodyWritten() override { ++written; }
  bool KeepBody() override {
    if (!source) return true;
    std::optional<std::string> whole = source();
    source = nullptr;
    return whole.has_value();
  }
  void UpdateModifiedFlag() override { modified = modified || bodyModified; }
  bool IsModified() const override { return modified; }
  void SetModified(bool m) override {
    modified = m;
    if (!m) bodyModified = false;
  }
  bool IsStored() const override { return stored; }
  void SetStored(bool s) override { stored = s; }
  NoteRect WindowRect() const override { return rect_; }
  // The desktop moved the window.
  void PlacedAt(NoteRect rect) { rect_ = rect; }
  void BringToTop() override { ++broughtToTop; }
  void TakeKeyboard() override { ++keyboardTaken; }
  void StartSendAnimation() override { animating = true; }
  void StopSendAnimation() override { animating = false; }
  void MarkSent() override {
    note.Flags |= NOTE_READONLY | NOTE_SENT;
    marked = true;
  }
  void OnSendResult(const std::string& to, const std::string& cc, const std::string& bcc) override {
    animating = false;
    results.push_back({to, cc, bcc});
  }
  void PrepareReply(bool all) override { prepared = all ? "reply all" : "reply"; }
  void PrepareForward() override { prepared = "forward"; }
  void Destroy() override { destroyed = true; }

  NoteRecord note;
  NoteRecipients recipients;
  std::string body;
  BodySource source;  // where the store said the whole body is read again
  int written = 0;    // times the store said the body was written there
  bool modified = true, bodyModified = false, stored = false;
  bool onlyRecordChanged = false;  // moved or recoloured: the body is not written
  bool animating = false, marked = false, destroyed = false;
  int broughtToTop = 0;
  int keyboardTaken = 0;
  std::string prepared;
  std::vector<std::vector<std::string>> results;

 private:
  NoteRect rect_;
};

// Windows at the default place stand here.
inline constexpr NoteRect kDefaultPlace{100, 80, 0, 0};

class FakeWindows final : public NoteWindowFactory {
 public:
  INoteWindow* Create(const std::optional<NoteRect>& at, int width, int height) override {
    if (beforeCreate) beforeCreate();
    placesAsked.push_back(at);
    if (refuse) return nullptr;
    NoteRect rect = at.value_or(NoteRect{kDefaultPlace.left, kDefaultPlace.top, kDefaultPlace.left + width,
                                         kDefaultPlace.top + height});
    made.push_back(std::make_unique<FakeNoteWindow>(rect));
    return made.back().get();
  }
  FakeNoteWindow* Last() { return made.empty() ? nullptr : made.back().get(); }

  bool refuse = false;
  std::function<void()> beforeCreate;
  std::vector<std::unique_ptr<FakeNoteWindow>> made;
  std::vector<std::optional<NoteRect>> placesAsked;  // none: the desktop's or the console's own choice
};

// "PostData" in memory: what is written is committed only by Commit, which
// the test can make fail.
class MemoryCompound final : public CompoundStore {
 public:
  std::vector<Entry> List() const override {
    std::vector<Entry> entries;
    for (const auto& [name, bytes] : working) entries.push_back({name, true, bytes.size()});
    return entries;
  }
  std::optional<Bytes> Read(std::string_view name) const override {
    ++reads[std::string(name)];
    auto it = working.find(std::string(name));
    if (it == working.end()) return std::nullopt;
    return it->second;
  }
  bool Write(std::string_view name, ByteView bytes) override {
    working[std::string(name)] = Bytes(bytes.begin(), bytes.end());
    return true;
  }
  bool Remove(std::string_view name) override { return working.erase(std::string(name)) > 0; }
  // Like the file, a commit without a change writes nothing.
  bool Commit() override {
    if (!failCommit && working == committed) return true;
    ++commits;
    if (failCommit) return false;
    committed = working;
    return true;
  }

  std::map<std::string, Bytes> working, committed;
  bool failCommit = false;
  int commits = 0;
  mutable std::map<std::string, int> reads;
};

// Calls handed to the user-interface thread.
using testkit::PostedCalls;

// Hands a store that the test keeps to the code that wants to own one, so
// that the test can look at it after the owner has gone.
class BorrowedCompound final : public CompoundStore {
 public:
  explicit BorrowedCompound(CompoundStore& store) : store_(store) {}
  std::vector<Entry> List() const override { return store_.List(); }
  std::optional<Bytes> Read(std::string_view name) const override { return store_.Read(name); }
  bool Write(std::string_view name, ByteView bytes) override { return store_.Write(name, bytes); }
  bool Remove(std::string_view name) override { return store_.Remove(name); }
  bool Commit() override { return store_.Commit(); }

 private:
  CompoundStore& store_;
};

}  // namespace ostrel::testing

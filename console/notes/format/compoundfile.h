// The note store's file "PostData": an OLE compound file (structured
// storage). At start the console reads its index (sector tables and
// directory) and keeps only that: a stream's bytes are read from the file
// when asked for, so memory holds no note that is not open.
//
// Changes go to the file as they are made, into sectors that the file as it
// stands does not use; Commit then writes the tables and directory sectors
// that changed, again into unused sectors, syncs, and writes the header,
// which is where the file says where everything is. Until that one write the
// file on disk is the old file; after it, the new one, so a crash leaves one
// or the other. A commit costs what changed, not the size of the store.
// Elements the suite does not know (other streams, storages, class ids) are
// kept as they are, and so are streams whose chains are broken: they cannot
// be read, and no change hands out the sectors they reach.
//
// The console owns the file for its lifetime through a lock on a sidecar
// file, as earlier versions, which renamed a new file over it, did.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/bytes.h"

namespace ostrel {

// The root storage as the note store uses it: its streams by name.
class CompoundStore {
 public:
  struct Entry {
    std::string name;
    bool stream = true;
    std::uint64_t size = 0;
    // A stream whose bytes cannot be read (its chain is broken). It is kept
    // as it lies: it cannot be written or removed either.
    bool unreadable = false;
  };
  virtual ~CompoundStore() = default;
  // The root's elements in the order a compound file keeps them (shorter
  // names first, then by upper-case name).
  virtual std::vector<Entry> List() const = 0;
  // The element of that name, without reading its bytes; none when there
  // is none. Looked up in the list unless the store keeps an index.
  virtual std::optional<Entry> Find(std::string_view name) const;
  // A stream's bytes; none when there is no such stream or it is unreadable.
  virtual std::optional<Bytes> Read(std::string_view name) const = 0;
  // Creates or replaces a stream; false when the name is a storage or an
  // unreadable stream.
  virtual bool Write(std::string_view name, ByteView bytes) = 0;
  // Removes an element; false when there is none of that name, or it is an
  // unreadable stream.
  virtual bool Remove(std::string_view name) = 0;
  // Makes the changes durable; true at once when nothing changed.
  virtual bool Commit() = 0;
};

// Every write and sync that changes the file goes through here; tests put
// in one that fails, to stand for a crash at that point.
struct FileWrites {
  std::function<bool(int fd, std::uint64_t offset, ByteView bytes)> write;
  std::function<bool(int fd)> sync;
  static FileWrites Direct();
};

class CompoundFile final : public CompoundStore {
 public:
  enum class OpenResult {
    Opened,      // the file was read
    Created,     // there was none: a new empty one was written
    MovedAside,  // it could not be read: it was renamed and a new one written
    Failed,      // no store: locked by another process, or nothing could be written
  };

  explicit CompoundFile(FileWrites writes = FileWrites::Direct());
  ~CompoundFile() override;
  CompoundFile(const CompoundFile&) = delete;
  CompoundFile& operator=(const CompoundFile&) = delete;

  // Takes the lock and loads the file at path (created mode 0600 when it does
  // not exist). A file that exists but cannot be read, and anything that is
  // not a regular file (a folder, a FIFO), is renamed to
  // "<path>.bad-<local time>" and never written over.
  OpenResult Open(const std::string& path);
  bool IsOpen() const { return editor_ != nullptr; }
  // Where an unreadable file went, and why, after MovedAside.
  const std::string& MovedTo() const { return movedTo_; }
  const std::string& Problem() const { return problem_; }

  std::vector<Entry> List() const override;
  std::optional<Entry> Find(std::string_view name) const override;
  std::optional<Bytes> Read(std::string_view name) const override;
  bool Write(std::string_view name, ByteView bytes) override;
  bool Remove(std::string_view name) override;
  bool Commit() override;

 private:
  struct Editor;
  bool TakeLock(const std::string& path);
  bool MoveAside(const std::string& path);

  FileWrites writes_;
  std::unique_ptr<Editor> editor_;
  int lockFd_ = -1;
  std::string movedTo_;
  std::string problem_;
};

}  // namespace ostrel

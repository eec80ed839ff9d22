// The console's note store over a fresh "PostData", in a folder named for
// this process, with real note windows over it: what the note benchmarks
// receive their notes into, offscreen.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "console/notes/format/compoundfile.h"
#include "console/notes/gui/notewindows.h"
#include "console/notes/notestore.h"

namespace ostrel::bench {

class BenchNotes {
 public:
  // The folder is `prefix` followed by the process id.
  explicit BenchNotes(const std::string& prefix)
      : folder_(std::filesystem::absolute(prefix + std::to_string(::getpid())).string()) {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    auto file = std::make_unique<CompoundFile>();
    file->Open(folder_ + "/PostData");
    store_ = std::make_unique<CNoteStore>(std::move(file), nullptr, nullptr);
    NoteWindowHost host;
    host.store = store_.get();
    windows_ = std::make_unique<CNoteWindows>(host);
    store_->SetWindowFactory(windows_.get());
  }

  CNoteStore& Store() { return *store_; }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  std::unique_ptr<CNoteStore> store_;
  std::unique_ptr<CNoteWindows> windows_;
};

}  // namespace ostrel::bench

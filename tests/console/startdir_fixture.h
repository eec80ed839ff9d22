// A fresh temporary start directory for each test, and plain file helpers
// to put golden bytes in it and read back what the code left there.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "console/core/startdir.h"
#include "protocol/bytes.h"

namespace ostrel::testing {

class StartDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ostrel-startdir-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_TRUE(InitStartDirectory(dir_));
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    RestoreAdminSettings();
  }

  void Put(const std::string& name, ByteView bytes) {
    std::ofstream(StartPath(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Bytes Get(const std::string& name) {
    std::ifstream in(StartPath(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string Text(const std::string& name) { return AsString(Get(name)); }
  // The administrator account the console shares with the server (its
  // login and licence requests need it), in a settings file of this folder.
  // The variable is put back as it was at the end of the test: the file goes
  // with the folder, and a later test in the program must not read a
  // settings file that is no longer there.
  void UseAdminSettings() {
    std::ofstream(dir_ + "/admin.settings") << "AdminAccount=Administrator\nPasswordSalt=JX\n";
    if (!adminSettingsChanged_) {
      const char* before = ::getenv("OSTREL_SERVER_SETTINGS");
      if (before) adminSettingsBefore_ = before;
      adminSettingsChanged_ = true;
    }
    ::setenv("OSTREL_SERVER_SETTINGS", (dir_ + "/admin.settings").c_str(), 1);
  }
  // The names in the folder, sorted; a write must leave no temporary behind.
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  unsigned Mode(const std::string& name) {
    return static_cast<unsigned>(std::filesystem::status(StartPath(name)).permissions());
  }

  std::string dir_;

 private:
  void RestoreAdminSettings() {
    if (!adminSettingsChanged_) return;
    if (adminSettingsBefore_)
      ::setenv("OSTREL_SERVER_SETTINGS", adminSettingsBefore_->c_str(), 1);
    else
      ::unsetenv("OSTREL_SERVER_SETTINGS");
  }

  bool adminSettingsChanged_ = false;
  std::optional<std::string> adminSettingsBefore_;
};

}  // namespace ostrel::testing

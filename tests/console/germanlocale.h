// A German locale for one category of the C library while it lives (a
// desktop whose language is not English and whose numbers have decimal
// commas), built into a folder of its own when the system has none. The
// category goes back to "C" when it ends.
#pragma once

#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace ostrel::testing {

class GermanLocale {
 public:
  explicit GermanLocale(int category) : category_(category) {
    if (std::setlocale(category, kName)) {
      set_ = true;
      return;
    }
    char dir[] = "/tmp/ostrel-locale-XXXXXX";
    if (!::mkdtemp(dir)) return;
    dir_ = dir;
    std::string cmd = "localedef -i de_DE -f UTF-8 " + dir_ + "/" + kName + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return;
    ::setenv("LOCPATH", dir, 1);
    set_ = std::setlocale(category, kName) != nullptr;
  }
  ~GermanLocale() {
    std::setlocale(category_, "C");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  GermanLocale(const GermanLocale&) = delete;
  GermanLocale& operator=(const GermanLocale&) = delete;

  // Whether the category is German now; callers check what they rely on.
  bool set() const { return set_; }

 private:
  static constexpr char kName[] = "de_DE.UTF-8";
  int category_;
  std::string dir_;
  bool set_ = false;
};

}  // namespace ostrel::testing

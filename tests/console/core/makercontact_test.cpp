// The About box's maker lines, read from the console's settings file.
#include "console/core/makercontact.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

TEST(MakerContact, ReadsTheSettingsFile) {
  fs::path file = fs::temp_directory_path() / ("ostrel-maker-" + std::to_string(::getpid()));
  std::ofstream(file) << "# maker\nMakerCompany=Example Works\nMakerAddress1=1 Lane\nMakerEmail=a@example.org\n";
  MakerContact c = ReadMakerContact(file.string());
  EXPECT_EQ(c.company, "Example Works");
  EXPECT_EQ(c.address1, "1 Lane");
  EXPECT_EQ(c.address2, "");  // missing: an empty line
  EXPECT_EQ(c.email, "a@example.org");
  fs::remove(file);
  EXPECT_EQ(ReadMakerContact(file.string()).company, "");
}

}  // namespace
}  // namespace ostrel

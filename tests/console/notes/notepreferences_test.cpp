// The note presets and the preview's parts; what the preference pages load
// and write; the no-clutter page's rules.
#include "console/notes/notepreferences.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "console/core/profilefile.h"
#include "memoryprofile.h"

namespace ostrel {
namespace {

using testing::MemoryProfileStore;
using testing::ProfileStoreScope;
using Value = MemoryProfileStore::Value;

// NoteColors holds client, frame and title text in that order, as the writes in the test below
// confirm; preset 0 equals the profile defaults.
TEST(NotePresets, TheStandardSetIsTheProfilesDefaults) {
  EXPECT_EQ(kNotePresets[0], (NoteColors{DEFAULT_CLIENT_COLOR, DEFAULT_FRAME_COLOR, DEFAULT_TITLE_TEXT_COLOR}));
  EXPECT_EQ(kNotePresets[8], (NoteColors{0xEFCDFE, 0xB103FC, 0xFFFFFF}));
  EXPECT_EQ(kNotePresets[2], (NoteColors{0xC1C1FF, 0x0000FF, 0xFFFFFF}));
}

TEST(NotePreview, EachPartPicksItsColour) {
  // Hit testing on the preview: where the body and the title strip overlap, as at (30, 30), the
  // body is chosen, and (70, 10) lies outside everything.
  EXPECT_EQ(PreviewPartAt({10, 30}), PreviewPart::Client);
  EXPECT_EQ(PreviewPartAt({30, 5}), PreviewPart::TitleText);   // the title strip
  EXPECT_EQ(PreviewPartAt({30, 55}), PreviewPart::TitleText);  // the strip runs down the whole preview
  EXPECT_EQ(PreviewPartAt({30, 30}), PreviewPart::Client);     // the body wins over the strip
  EXPECT_EQ(PreviewPartAt({2, 2}), PreviewPart::Frame);
  EXPECT_EQ(PreviewPartAt({69, 56}), PreviewPart::Frame);
  EXPECT_EQ(PreviewPartAt({70, 10}), PreviewPart::None);
  NoteColors c{1, 2, 3};
  // ColorOf returns a reference to the matching field, so assigning through it changes only the
  // title text colour.
  ColorOf(c, PreviewPart::TitleText) = 9;
  EXPECT_EQ(c, (NoteColors{1, 2, 9}));
}

TEST(NewNotePage, LoadsTheDefaultsAndWritesThePreset) {
  MemoryProfileStore profile;
  ProfileStoreScope scope(&profile);
  // With an empty profile every field falls back: preset 0, both flags off, and the default title.
  NewNoteDefaults d = LoadNewNoteDefaults();
  // The fields are colours, show date, stay on top and title, in that order, as the machine-file
  // test below bears out.
  EXPECT_EQ(d, (NewNoteDefaults{kNotePresets[0], false, false, "Ostrel"}));
  d.colors = kNotePresets[8];
  d.showDate = true;
  d.title = "Memo";
  // A fresh load is passed as the before state, so only fields that differ from it are written;
  // stay on top is unchanged and gets no key.
  StoreNewNoteDefaults(LoadNewNoteDefaults(), d);
  EXPECT_EQ(profile.values.at("Default/FrameColor"), (Value{std::to_string(0xB103FC), true}));
  EXPECT_EQ(profile.values.at("Default/ClientColor"), (Value{std::to_string(0xEFCDFE), true}));
  EXPECT_EQ(profile.values.at("Default/TitleTextColor"), (Value{std::to_string(0xFFFFFF), true}));
  EXPECT_EQ(profile.values.at("Default/ShowDate"), (Value{"1", true}));
  EXPECT_EQ(profile.values.count("Default/StayOnTop"), 0u);  // left as it was
  EXPECT_EQ(profile.values.at("Default/Title"), (Value{"Memo", false}));
  EXPECT_EQ(LoadNewNoteDefaults(), d);
}

TEST(OptionsPage, DefaultsAndWrites) {
  MemoryProfileStore profile;
  ProfileStoreScope scope(&profile);
  // The fields are no-clutter, no-clutter for received notes, no-clutter for new notes, confirm
  // delete and hide-deletes; only confirm delete defaults on.
  EXPECT_EQ(LoadNoteOptions(), (NoteOptions{false, false, false, true, false}));

  // The third argument is the no-clutter rectangle; each side gets its own key, as Right=310
  // shows.
  StoreNoteOptions(LoadNoteOptions(), {true, true, false, false, true}, {10, 20, 310, 220});
  EXPECT_EQ(profile.values.at("Default/NoClutter").text, "1");
  EXPECT_EQ(profile.values.at("Default/NoClutterReceived").text, "1");
  EXPECT_EQ(profile.values.count("Default/NoClutterNewNote"), 0u);  // left as it was
  EXPECT_EQ(profile.values.at("Default/Right").text, "310");
  EXPECT_EQ(profile.values.at("Default/ConfirmNoteDelete").text, "0");
  EXPECT_EQ(profile.values.at("Default/XHideDeleteNote").text, "1");
  EXPECT_EQ(LoadNoteOptions(), (NoteOptions{true, true, false, false, true}));
  EXPECT_EQ(StoredNoClutterRect(), (NoClutterRect{10, 20, 310, 220}));

  // On again without a new rectangle keeps the stored sides.
  StoreNoteOptions(LoadNoteOptions(), {false, true, false, true, false}, {});
  // An empty rectangle writes no sides, so turning no-clutter on again reads back the sides stored
  // earlier.
  StoreNoteOptions(LoadNoteOptions(), {true, false, true, true, false}, {});
  EXPECT_EQ(StoredNoClutterRect(), (NoClutterRect{10, 20, 310, 220}));
  EXPECT_EQ(LoadNoteOptions(), (NoteOptions{true, false, true, true, false}));
}

TEST(OptionsPage, NoClutterWithoutARectangleReadsAsOff) {
  MemoryProfileStore profile;
  ProfileStoreScope scope(&profile);
  // No-clutter is switched on here, but no rectangle has ever been stored, so it reads back as
  // off.
  StoreNoteOptions(LoadNoteOptions(), {true, true, true, true, false}, {});
  EXPECT_FALSE(LoadNoteOptions().noClutter);
}

TEST(OptionsPage, UncheckingBothApplyBoxesTurnsNoClutterOff) {
  // No-clutter survives only while at least one of the two apply fields, the second and third,
  // stays set.
  EXPECT_FALSE(AfterApplyChanged({true, false, false, true, false}).noClutter);
  EXPECT_TRUE(AfterApplyChanged({true, true, false, true, false}).noClutter);
  EXPECT_TRUE(AfterApplyChanged({true, false, true, true, false}).noClutter);
}

TEST(OptionsPage, TheSampleNoteOpensAtTheStoredPlace) {
  // No stored rectangle gives a 200 x 200 note at the origin; a stored one is used as it is.
  EXPECT_EQ(SampleNoteRect({}), (NoteRect{0, 0, 200, 200}));
  EXPECT_EQ(SampleNoteRect({10, 20, 110, 170}), (NoteRect{10, 20, 110, 170}));
}

TEST(YorewirePage, TheSwitch) {
  MemoryProfileStore profile;
  ProfileStoreScope scope(&profile);
  // With nothing stored the switch reads as on; storing an unchanged value writes no key.
  EXPECT_TRUE(LoadShowYorewire());
  StoreShowYorewire(true, true);
  EXPECT_EQ(profile.values.count("Default/DisplayYorewire"), 0u);
  StoreShowYorewire(true, false);
  EXPECT_EQ(profile.values.at("Default/DisplayYorewire"), (Value{"0", true}));
  EXPECT_FALSE(LoadShowYorewire());
}

// The pages over the user's profile file and the machine-wide one: OK
// writes into the user's file only what the user changed, so that what the
// machine-wide file says, and says later, still reaches every other value.
class TwoProfiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/ostrel-prefs-XXXXXX";
    // mkdtemp replaces the X's with a unique name; ASSERT stops SetUp if the directory could not
    // be made.
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    Write(dir_ / "machine.ini",
          "[Default]\nFrameColor=255\nClientColor=65280\nTitleTextColor=16711680\nTitle=Office\nStayOnTop=1\n"
          "ShowDate=0\nConfirmNoteDelete=0\nXHideDeleteNote=1\nDisplayYorewire=0\n");
    // The user's file comes first and the machine-wide one second; reads fall back to the machine
    // file for keys the user file lacks, as the test shows.
    store_ = std::make_unique<IniProfileStore>(
        std::vector<std::string>{(dir_ / "user.ini").string(), (dir_ / "machine.ini").string()});
    SetProfileStore(store_.get());
  }
  void TearDown() override {
    // The global store is cleared before the directory is removed, so nothing is left pointing at
    // the deleted files.
    SetProfileStore(nullptr);
    std::filesystem::remove_all(dir_);
  }
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // next read.
  static void Write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }
  std::string UserFile() const {
    // If user.ini does not exist, this returns an empty string.
    std::ifstream in(dir_ / "user.ini");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path dir_;
  std::unique_ptr<IniProfileStore> store_;
};

TEST_F(TwoProfiles, OkWritesOnlyWhatTheUserChanged) {
  NewNoteDefaults look = LoadNewNoteDefaults();
  NoteOptions options = LoadNoteOptions();
  bool yorewire = LoadShowYorewire();
  // Every value here comes from machine.ini, since user.ini does not exist yet: client colour
  // 65280, frame 255, stay on top 1.
  EXPECT_EQ(look, (NewNoteDefaults{{65280, 255, 16711680}, false, true, "Office"}));
  EXPECT_EQ(options, (NoteOptions{false, false, false, false, true}));
  // OK with nothing changed writes nothing.
  StoreNewNoteDefaults(look, look);
  StoreNoteOptions(options, options, {});
  StoreShowYorewire(yorewire, yorewire);
  // Storing values equal to their before state writes nothing, so the user's file is never even
  // created.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "user.ini"));

  NewNoteDefaults mine = look;
  mine.showDate = true;
  NoteOptions myOptions = options;
  myOptions.confirmDelete = true;
  StoreNewNoteDefaults(look, mine);
  StoreNoteOptions(options, myOptions, {});
  StoreShowYorewire(yorewire, yorewire);
  // Only the two fields that differ from the before state reach the user's file; every other value
  // is still read from machine.ini.
  EXPECT_EQ(UserFile(), "[Default]\nShowDate=1\nConfirmNoteDelete=1\n");

  // A later change of the machine-wide file still reaches this user.
  Write(dir_ / "machine.ini", "[Default]\nFrameColor=128\nTitle=Team\nDisplayYorewire=1\n");
  // Frame colour and title now come from the new machine file, client and title text colours fall
  // back to their defaults, and ShowDate=1 from the user's file still wins.
  EXPECT_EQ(LoadNewNoteDefaults(), (NewNoteDefaults{{DEFAULT_CLIENT_COLOR, 128, DEFAULT_TITLE_TEXT_COLOR}, true, false,
                                                    "Team"}));
  EXPECT_TRUE(LoadShowYorewire());
  // Confirm delete is read from the user's file even though the machine file no longer sets it.
  EXPECT_TRUE(LoadNoteOptions().confirmDelete);
}

}  // namespace
}  // namespace ostrel

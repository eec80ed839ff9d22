/*
 * Checks the console's profile accessors against an in-memory store. Each test installs a
 * MemoryProfileStore through ProfileStoreScope, seeds entries by section-and-name key, then reads
 * through GetProfileInt, GetProfileString and the named switch getters, or writes through the
 * setters and compares the store's whole map. Each stored value carries a flag beside its text:
 * the setters set it for integers and clear it for strings, and reads parse either form.
 */
#include "console/core/profile.h"

#include <gtest/gtest.h>

#include "memoryprofile.h"

namespace ostrel {
namespace {

using testing::MemoryProfileStore;
using testing::ProfileStoreScope;
using Value = MemoryProfileStore::Value;

// Most names live in the "Default" section; MemoryProfileStore::Key builds the combined key.
std::string DefaultKey(std::string_view name) { return MemoryProfileStore::Key("Default", name); }

TEST(Profile, WithNoValuesEverythingReadsAsItsDefault) {
  MemoryProfileStore store;
  ProfileStoreScope scope(&store);
  // A new note.
  EXPECT_EQ(GetProfileInt(ProfileKey::FrameColor), 0x63B3BE);
  EXPECT_EQ(GetProfileInt(ProfileKey::ClientColor), 0xD3EAED);
  EXPECT_EQ(GetProfileInt(ProfileKey::TitleTextColor), 0xFF0000);
  EXPECT_EQ(GetProfileInt(ProfileKey::StayOnTop), 0);
  EXPECT_EQ(GetProfileInt(ProfileKey::ShowDate), 0);
  EXPECT_EQ(GetProfileString(ProfileKey::Title), "Ostrel");
  EXPECT_EQ(GetProfileInt(ProfileKey::ShowReceivedOnTop), 1);
  // Note behaviour.
  EXPECT_EQ(GetNoClutter(), NoClutterSettings{});
  EXPECT_TRUE(GetConfirmNoteDelete());
  EXPECT_FALSE(GetXHideDeleteNote());
  EXPECT_FALSE(GetDeleteOnSuccessfulSend());
  // The history window, the tray and start-up.
  EXPECT_EQ(GetProfileInt(ProfileKey::DisplayYorewire), 1);
  EXPECT_EQ(GetProfileInt(ProfileKey::DisplayYorewirePosX), 100);
  EXPECT_EQ(GetProfileInt(ProfileKey::DisplayYorewirePosY), 100);
  EXPECT_EQ(GetProfileString(ProfileKey::LastYorewireDisplayTime), "");
  EXPECT_EQ(GetProfileInt(ProfileKey::Default), 0);
  EXPECT_EQ(GetProfileString(ProfileKey::SplashScreen), "");
  EXPECT_EQ(GetProfileString(ProfileKey::BackupProgram), "");
  // After all these reads the map is still empty, so defaults are returned and never written back.
  EXPECT_TRUE(store.values.empty());  // reading writes nothing
}

// Every switch is seeded with the same text, so one row shows how each getter reads it.
// ConfirmNoteDelete is false only for 0, XHideDeleteNote is true only for exactly 1, and the other
// switches are true for any nonzero value. A missing or non-numeric entry reads as -1.
TEST(Profile, SwitchReadingsOfEveryStoredForm) {
  struct Case {
    std::optional<const char*> stored;
    int asInt;
    bool confirm;
    bool closeBoxDestroys;
    bool deleteAfterSend;
    bool noClutter;
  } cases[] = {
      {std::nullopt, -1, true, false, false, false},
      {"-1", -1, true, false, false, false},
      {"0", 0, false, false, false, false},
      {"1", 1, true, true, true, true},
      {"2", 2, true, false, true, true},
      {"abc", -1, true, false, false, false},  // not a number: the default
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("missing"));
    MemoryProfileStore store;
    ProfileStoreScope scope(&store);
    for (const char* name : {"ConfirmNoteDelete", "XHideDeleteNote", "DeleteOnSuccessfulSend", "NoClutter",
                             "NoClutterReceived", "NoClutterNewNote"})
      if (c.stored) store.values[DefaultKey(name)] = {*c.stored, false};
    // With one nonzero side the no-clutter area is not all zero, which would read as off whatever
    // the switch says, so "on" here follows the seeded switch.
    store.values[DefaultKey("Right")] = {"300", true};

    EXPECT_EQ(GetProfileInt(ProfileKey::ConfirmNoteDelete), c.asInt);
    EXPECT_EQ(GetConfirmNoteDelete(), c.confirm);
    EXPECT_EQ(GetXHideDeleteNote(), c.closeBoxDestroys);
    EXPECT_EQ(GetDeleteOnSuccessfulSend(), c.deleteAfterSend);
    auto noClutter = GetNoClutter();
    ASSERT_TRUE(noClutter);
    EXPECT_EQ(noClutter->on, c.noClutter);
    EXPECT_EQ(noClutter->received, c.noClutter);
    EXPECT_EQ(noClutter->newNote, c.noClutter);
  }
}

// This position defaults to 100, so each row reading 100 was rejected: empty text, trailing
// letters, hex, a value past int range and a fraction all fall back, while a leading minus is
// accepted.
TEST(Profile, OnlyWholeDecimalNumbersReadAsNumbers) {
  struct Case {
    const char* stored;
    int value;
  } cases[] = {
      {"-7", -7}, {"250", 250}, {"", 100}, {"12abc", 100}, {"0x10", 100}, {"99999999999", 100}, {"1.5", 100},
  };
  for (const Case& c : cases) {
    MemoryProfileStore store;
    ProfileStoreScope scope(&store);
    store.values[DefaultKey("DisplayYorewirePosX")] = {c.stored, false};
    EXPECT_EQ(GetProfileInt(ProfileKey::DisplayYorewirePosX), c.value) << '"' << c.stored << '"';
  }
}

// Without a store the fallbacks differ from an empty store's: XHideDeleteNote reads true here but
// false in the first test, and GetNoClutter reports nothing at all.
TEST(Profile, WithoutAStoreTheAccessorsFallBackAndWriteNothing) {
  SetProfileStore(nullptr);
  EXPECT_TRUE(GetConfirmNoteDelete());
  EXPECT_TRUE(GetXHideDeleteNote());
  EXPECT_FALSE(GetDeleteOnSuccessfulSend());
  EXPECT_EQ(GetNoClutter(), std::nullopt);
  EXPECT_EQ(GetProfileInt(ProfileKey::FrameColor), 0x63B3BE);
  EXPECT_EQ(GetProfileString(ProfileKey::Title), "Ostrel");
  // Writes are dropped, so the title still reads its default afterwards.
  SetConfirmNoteDelete(false);  // goes nowhere, and does not crash
  WriteProfileString(ProfileKey::Title, "x");
  EXPECT_EQ(GetProfileString(ProfileKey::Title), "Ostrel");
}

TEST(Profile, NoClutterWritesItsDetailsOnlyWhileOn) {
  MemoryProfileStore store;
  ProfileStoreScope scope(&store);

  // When off, only the switch is written; the received and new-note flags and the sides passed
  // with it are not stored.
  SetNoClutter(false, true, true, {1, 2, 3, 4});
  EXPECT_EQ(store.values, (std::map<std::string, Value>{{DefaultKey("NoClutter"), {"0", true}}}));

  // With every side zero no side keys are written, and reading back turns "on" off while keeping
  // the two flags.
  SetNoClutter(true, true, false, {});
  EXPECT_EQ(store.values, (std::map<std::string, Value>{{DefaultKey("NoClutter"), {"1", true}},
                                                         {DefaultKey("NoClutterReceived"), {"1", true}},
                                                         {DefaultKey("NoClutterNewNote"), {"0", true}}}));
  // On, but with all four sides 0: off.
  EXPECT_EQ(GetNoClutter(), (NoClutterSettings{false, true, false, {}}));

  // One nonzero side is enough for the sides to be written, zeros included, with the first side
  // under Left and the fourth under Bottom.
  SetNoClutter(true, false, true, {0, 0, 0, 5});
  EXPECT_EQ(store.values[DefaultKey("Left")], (Value{"0", true}));
  EXPECT_EQ(store.values[DefaultKey("Bottom")], (Value{"5", true}));
  EXPECT_EQ(GetNoClutter(), (NoClutterSettings{true, false, true, {0, 0, 0, 5}}));
}

// SplashScreen goes to the CmdLineParam section rather than Default.
TEST(Profile, AccessorsWriteIntegersUnderTheirNames) {
  MemoryProfileStore store;
  ProfileStoreScope scope(&store);
  SetConfirmNoteDelete(false);
  SetXHideDeleteNote(7);
  SetDeleteOnSuccessfulSend(true);
  WriteProfileString(ProfileKey::SplashScreen, "Show");
  WriteProfileString(ProfileKey::BackupProgram, "/usr/bin/backup");
  EXPECT_EQ(store.values, (std::map<std::string, Value>{
                              {DefaultKey("ConfirmNoteDelete"), {"0", true}},
                              {DefaultKey("XHideDeleteNote"), {"7", true}},
                              {DefaultKey("DeleteOnSuccessfulSend"), {"1", true}},
                              {"CmdLineParam/SplashScreen", {"Show", false}},
                              {DefaultKey("BackupProgram"), {"/usr/bin/backup", false}},
                          }));
  EXPECT_FALSE(GetConfirmNoteDelete());
  // 7 was stored, but XHideDeleteNote counts only 1 as on, as in the switch table above.
  EXPECT_FALSE(GetXHideDeleteNote());
  EXPECT_TRUE(GetDeleteOnSuccessfulSend());
}

}  // namespace
}  // namespace ostrel

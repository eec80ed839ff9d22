// What Save Attachment takes out of an embedded object: the OLE1 header, a
// packaged file as native data or inside the object's compound file, an
// object of another class as its compound file; broken and cut data.
// The fixtures are written by hand from the formats' tables.
#include "console/notes/attachment.h"

#include <gtest/gtest.h>

#include "console/notes/rtfreader.h"
#include "golden.h"

namespace ostrel {
namespace {

Bytes Fill(std::size_t n, std::uint8_t byte) { return Bytes(n, byte); }
Bytes Free(std::size_t entries) { return Fill(4 * entries, 0xFF); }

// The packaged file "notes.txt" holding "hello".
const Bytes kPackage =
    Hex("02 00"                         // type 2
        "\"notes.txt\" 00"              // label
        "\"C:\\notes.txt\" 00"          // where it came from
        "00 00 03 00"                   // an embedded file, not a link
        "09 00 00 00 \"C:\\t.txt\" 00"  // the sender's temporary copy, counted with its zero
        "05 00 00 00 \"hello\"");       // the file

Bytes Ole1(const char* className, const Bytes& native) {
  std::string name(className);
  Bytes header = Cat({Hex("01 05 00 00"                                            // OLE version
                          "02 00 00 00"),                                          // embedded
                      Bytes{static_cast<std::uint8_t>(name.size() + 1), 0, 0, 0},  // counted with its zero
                      Bytes(name.begin(), name.end()), Hex("00"),
                      Hex("00 00 00 00"      // no topic
                          "00 00 00 00")});  // no item
  Bytes size{static_cast<std::uint8_t>(native.size()), static_cast<std::uint8_t>(native.size() >> 8), 0, 0};
  return Cat({header, size, native});
}

// A compound file of four 512-byte sectors after its header: the FAT, the
// directory (the root and one stream), the mini FAT, and the mini stream
// with the stream's bytes (fewer than 64 of them: one mini sector).
Bytes CompoundWithStream(const Bytes& name16, const Bytes& stream) {
  Bytes header = Cat({Hex("D0 CF 11 E0 A1 B1 1A E1"), Fill(16, 0), Hex("3E 00 03 00 FE FF 09 00 06 00"), Fill(6, 0),
                      Hex("00 00 00 00"  // directory sectors (none counted in version 3)
                          "01 00 00 00"  // one FAT sector
                          "01 00 00 00"  // the directory starts at sector 1
                          "00 00 00 00"  // transaction
                          "00 10 00 00"  // mini stream cut-off 4096
                          "02 00 00 00"  // the mini FAT at sector 2
                          "01 00 00 00"  // one mini FAT sector
                          "FE FF FF FF"  // no DIFAT sectors
                          "00 00 00 00"
                          "00 00 00 00"),  // the FAT is sector 0
                      Free(108)});
  Bytes fat = Cat({Hex("FD FF FF FF"    // 0: the FAT
                       "FE FF FF FF"    // 1: the directory, one sector
                       "FE FF FF FF"    // 2: the mini FAT
                       "FE FF FF FF"),  // 3: the mini stream
                   Free(124)});
  Bytes rootName = Hex("\"R\"00 \"o\"00 \"o\"00 \"t\"00 \" \"00 \"E\"00 \"n\"00 \"t\"00 \"r\"00 \"y\"00 00 00");
  auto entry = [](const Bytes& utf16, std::uint8_t type, const Bytes& child, const Bytes& start, std::size_t size) {
    return Cat({utf16, Fill(64 - utf16.size(), 0),
                Bytes{static_cast<std::uint8_t>(utf16.size()), 0, type, 1},  // name length, type, black
                Free(2), child,                                              // no siblings
                Fill(16 + 4 + 16, 0),                                        // class, state, times
                start, Bytes{static_cast<std::uint8_t>(size), 0, 0, 0}, Fill(4, 0)});
  };
  Bytes none = Hex("FF FF FF FF");
  Bytes unused = Cat({Fill(64 + 4, 0), Free(3), Fill(48, 0)});  // no name, no type, no siblings or child
  Bytes directory = Cat({entry(rootName, 5, Hex("01 00 00 00"), Hex("03 00 00 00"), 64),
                         entry(name16, 2, none, Hex("00 00 00 00"), stream.size()), unused, unused});
  Bytes miniFat = Cat({Hex("FE FF FF FF"), Free(127)});
  Bytes miniStream = Cat({stream, Fill(512 - stream.size(), 0)});
  return Cat({header, fat, directory, miniFat, miniStream});
}

const Bytes kOle10NativeName =
    Hex("01 00 \"O\"00 \"l\"00 \"e\"00 \"1\"00 \"0\"00 \"N\"00 \"a\"00 \"t\"00 \"i\"00 \"v\"00 \"e\"00 00 00");

TEST(Attachment, APackagedFileAsTheNativeData) {
  Bytes objdata = Ole1("Package", kPackage);
  std::optional<Ole1Object> object = ReadOle1Object(objdata);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->className, "Package");
  std::optional<PackagedFile> file = ReadPackage(object->native);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->label, "notes.txt");
  EXPECT_EQ(file->path, "C:\\notes.txt");
  EXPECT_EQ(AttachmentBytes(objdata), Hex("\"hello\""));
}

TEST(Attachment, APackagedFileInTheObjectsStorage) {
  Bytes stream = Cat({Bytes{static_cast<std::uint8_t>(kPackage.size()), 0, 0, 0}, kPackage});
  Bytes compound = CompoundWithStream(kOle10NativeName, stream);
  ASSERT_EQ(compound.size(), 5u * 512);
  EXPECT_EQ(AttachmentBytes(Ole1("Package", compound)), Hex("\"hello\""));
}

TEST(Attachment, AnotherObjectIsItsStorageAsItStands) {
  Bytes compound = CompoundWithStream(Hex("\"D\"00 \"o\"00 \"c\"00 00 00"), Hex("\"body\""));
  EXPECT_EQ(AttachmentBytes(Ole1("Word.Document.8", compound)), compound);
}

TEST(Attachment, WhatCannotBeSaved) {
  // A link to a file rather than the file.
  Bytes link = kPackage;
  link[2 + 10 + 13 + 2] = 0x01;
  EXPECT_FALSE(AttachmentBytes(Ole1("Package", link)));
  // An object of another class whose data is no compound file.
  EXPECT_FALSE(AttachmentBytes(Ole1("Paint.Picture", kPackage)));
  // A linked object.
  Bytes linked = Ole1("Package", kPackage);
  linked[4] = 0x01;
  EXPECT_FALSE(AttachmentBytes(linked));
  // A class name that claims more than there is.
  EXPECT_FALSE(ReadOle1Object(Hex("01 05 00 00 02 00 00 00 FF FF FF 7F \"Pack\"")));
}

TEST(Attachment, EveryCutOfTheDataIsRefused) {
  Bytes objdata = Ole1("Package", kPackage);
  for (std::size_t n = 0; n < objdata.size(); ++n) EXPECT_FALSE(AttachmentBytes(ByteView(objdata.data(), n))) << n;
}

TEST(Attachment, TheObjectDataOfAnRtfGroup) {
  EXPECT_EQ(ReadObjectData("{\\object\\objemb{\\*\\objclass Package}\\objw10{\\*\\objdata 0105\r\n00 00}"
                           "{\\result{\\pict\\dibitmap0 4142}}}"),
            Hex("01 05 00 00"));
  EXPECT_EQ(ReadObjectData("{\\object{\\*\\objdata \\bin3 \x01\x02\x03}}"), Hex("01 02 03"));
  EXPECT_TRUE(ReadObjectData("{\\object\\objemb{\\*\\objclass Package}}").empty());
}

}  // namespace
}  // namespace ostrel

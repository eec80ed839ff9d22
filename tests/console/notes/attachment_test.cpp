// What Save Attachment takes out of an embedded object: the OLE1 header, a
// packaged file as native data or inside the object's compound file, an
// object of another class as its compound file; broken and cut data.
// The fixtures are written by hand from the formats' tables.
#include "console/notes/attachment.h"

#include <gtest/gtest.h>

#include "console/notes/format/rtfreader.h"
#include "golden.h"
#include "notes/attachmentfixtures.h"

namespace ostrel {
namespace {

using namespace testing::attachment;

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

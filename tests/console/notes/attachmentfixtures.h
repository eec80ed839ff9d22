// Embedded objects written by hand from the formats' tables: a packaged
// file, an OLE1 object around native data, and a compound file of one
// stream, for the tests of Save Attachment.
#pragma once

#include <string>

#include "golden.h"

namespace ostrel::testing::attachment {

inline Bytes Fill(std::size_t n, std::uint8_t byte) { return Bytes(n, byte); }
inline Bytes Free(std::size_t entries) { return Fill(4 * entries, 0xFF); }

// The packaged file "notes.txt" holding "hello".
inline const Bytes kPackage =
    Hex("02 00"                         // type 2
        "\"notes.txt\" 00"              // label
        "\"C:\\notes.txt\" 00"          // where it came from
        "00 00 03 00"                   // an embedded file, not a link
        "09 00 00 00 \"C:\\t.txt\" 00"  // the sender's temporary copy, counted with its zero
        "05 00 00 00 \"hello\"");       // the file

inline Bytes Ole1(const char* className, const Bytes& native) {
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
inline Bytes CompoundWithStream(const Bytes& name16, const Bytes& stream) {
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

inline const Bytes kOle10NativeName =
    Hex("01 00 \"O\"00 \"l\"00 \"e\"00 \"1\"00 \"0\"00 \"N\"00 \"a\"00 \"t\"00 \"i\"00 \"v\"00 \"e\"00 00 00");

// The object's group as a note's RTF holds it, its data in hex.
inline std::string ObjectGroup(const Bytes& objdata) {
  static const char kHex[] = "0123456789abcdef";
  std::string group = "{\\object\\objemb{\\*\\objclass Package}\\objw480\\objh480{\\*\\objdata ";
  for (std::uint8_t b : objdata) group += std::string{kHex[b >> 4], kHex[b & 15]};
  return group + "}}";
}

}  // namespace ostrel::testing::attachment

// Hand-written replies of the server: a MACHINE_STATUS entry list and the two
// blocks of a stored machine report, field by field.
#pragma once

#include "golden.h"

namespace ostrel::testing {

// Two machines: "PC01" running Windows XP, "pc02" down with Debian (0x31 bytes).
inline const Bytes kEntries = Hex(R"(04 00 "PC01" 0A 00 "Windows XP" 04 10
                                     04 00 "pc02" 13 00 "Debian GNU/Linux 12" 02 40)");
inline const Bytes kStatusReply = Cat({Hex("07 20 02 00 31 00"), kEntries});

// A hardware block of 0x8F bytes.
inline const Bytes kHardware = Hex(R"(03 00 "x86" 05 00 "2 GHz" 01 00 "V" 02 00 00 00 80 44
    06 00 "Debian" 0C 00 00 00 01 00 00 00 07 00 00 00 00 00 00 00 04 00 "KEY1" 00 00 00 00
    08 00 "10.0.0.5" 03 00 "pc1" 03 00 "ann"
    01 01 00 "/" 00 00 C8 42 00 00 CC 41 0A 00 "Hard Drive"
    00 05 00 "1 day"
    01 03 00 "Net" 01 03 00 "eth" 08 00 "Ethernet" 04 00 "Acme" 00 00 00 00 00 00 00 00)");
// Two names, 0x0E bytes.
inline const Bytes kSoftware = Hex(R"(02 00 04 00 "bash" 04 00 "gimp")");
inline const Bytes kInfoReply = Cat({Hex("08 20 02 00 8F 00"), kHardware, Hex("0E 00"), kSoftware});

}  // namespace ostrel::testing

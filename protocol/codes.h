// The numbers Ostrel's programs share on the network: ports, message codes,
// result values and machine states. Constants only; each message's layout
// belongs to the module that builds it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrel {

// Ports (IPv4, all interfaces). Tests may override them; see platform/netsettings.h.
inline constexpr std::uint16_t SERVER_REQUEST_PORT = 6501;  // TCP, server
inline constexpr std::uint16_t SERVER_POLL_PORT = 6502;     // UDP, server
inline constexpr std::uint16_t CLIENT_POLL_PORT = 6503;     // UDP, console
inline constexpr std::uint16_t CLIENT_COMMAND_PORT = 6504;  // TCP, console

// UDP codes: a datagram is exactly one of these, two bytes, little-endian.
inline constexpr std::uint16_t LISTENER_WAKEUP = 0x1000;
inline constexpr std::uint16_t CLIENT_POLL = 0x1001;
inline constexpr std::uint16_t GETSYSINFO = 0x1002;   // also a TCP request
inline constexpr std::uint16_t GETSYSSTATE = 0x1003;  // also a TCP request
inline constexpr std::uint16_t CLIENT_DOWN = 0x1017;
inline constexpr std::uint16_t API_POLL = 0x1020;
inline constexpr std::uint16_t SERVER_REPLY = 0x3001;
inline constexpr std::uint16_t SERVER_UP = 0x3002;
inline constexpr std::uint16_t SERVER_DOWN = 0x3003;
inline constexpr std::uint16_t API_POLL_REPLY = 0x3004;
inline constexpr std::uint16_t SERVER_POLL = 0x4003;

// TCP requests to the server's port 6501.
inline constexpr std::uint16_t MESSAGE = 0x1005;  // also delivered to a console's 6504
inline constexpr std::uint16_t QUERY_REQUEST = 0x1008;
inline constexpr std::uint16_t COPY_EXECUTE_APP = 0x1012;  // also delivered to a console's 6504
inline constexpr std::uint16_t COPY_EXECUTE_APP_ACK = 0x1013;
inline constexpr std::uint16_t GETVERSION = 0x1018;
inline constexpr std::uint16_t API_MESSAGE = 0x1021;
inline constexpr std::uint16_t GET_SOFTWARE_INFO = 0x1022;
inline constexpr std::uint16_t SET_SOFTWARE_INFO = 0x1023;
inline constexpr std::uint16_t AUTHENTICATE = 0x1024;
inline constexpr std::uint16_t MACHINE_STATUS = 0x2007;
inline constexpr std::uint16_t MACHINE_INFO = 0x2008;
// Codes no program of the suite sends; the server closes them unanswered.
inline constexpr std::uint16_t RESERVED_REQUEST_2003 = 0x2003;
inline constexpr std::uint16_t RESERVED_REQUEST_2010 = 0x2010;
inline constexpr std::uint16_t RESERVED_REQUEST_2011 = 0x2011;

// Reply codes opening the answer to a query.
inline constexpr std::uint16_t QUERY_RESULT = 0x1009;
inline constexpr std::uint16_t QUERY_FAILED = 0x1010;

// Deliveries to a console's port 6504.
inline constexpr std::uint16_t MESSAGE_ACK = 0x1011;
inline constexpr std::uint16_t START_BACKUP = 0x5001;

// Codes inside a copy-and-run acknowledgement.
inline constexpr std::uint16_t COPY_FAILED = 0x1014;
inline constexpr std::uint16_t EXEC_FAILED = 0x1015;
inline constexpr std::uint16_t EXEC_PASSED = 0x1016;

// The answer to GETVERSION: the u16 0x0100, sent as the bytes 00 01.
inline constexpr std::uint16_t SERVER_VERSION = 0x0100;

// ResultReply: [u16 request code][u16 result].
inline constexpr std::size_t RESULT_REPLY_SIZE = 4;
inline constexpr std::uint16_t RESULT_OK = 0;
inline constexpr std::uint16_t RESULT_RELEASE_FAILED = 1;  // GET_SOFTWARE_INFO: table sent, store not released
inline constexpr std::uint16_t ERR_PASSWORD_MISMATCH = 0xFFFC;
inline constexpr std::uint16_t ERR_USER_NOT_FOUND = 0xFFFD;
inline constexpr std::uint16_t ERR_FAILED = 0xFFFE;

// Machine states the server keeps for every machine.
inline constexpr std::uint16_t SYS_CLIENT_RUNNING = 0x1004;
inline constexpr std::uint16_t SYS_UP_NO_CLIENT = 0x4001;
inline constexpr std::uint16_t SYS_DOWN = 0x4002;

// The largest counted string and the largest u16-length record.
inline constexpr std::size_t MAX_COUNTED = 0xFFFF;

}  // namespace ostrel

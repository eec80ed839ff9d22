// Posts one note through Driftcard the way any program would: find the
// server by broadcast, then send. For the LAN tests, inside a host of the
// virtual LAN only: it refuses to run unless the broadcast address is set
// explicitly, so that a run by hand never broadcasts onto a real network.
// Usage: driftcard_post TO BODY
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driftcard.h"

int main(int argc, char** argv) {
  if (argc != 3 || !std::getenv("OSTREL_BROADCAST_ADDR")) {
    std::fprintf(stderr, "usage: OSTREL_BROADCAST_ADDR=... driftcard_post TO BODY\n");
    return 64;
  }
  uint32_t server = 0;
  int found = FindOstrelServer(&server);
  std::printf("find %d\n", found);
  if (found != 0) return 1;
  NoteRequest request{};
  request.title = "Relay";
  request.to = argv[1];
  request.priority = 1;
  request.stayOnTop = 1;
  int sent = SendOstrelNote(server, argv[2], static_cast<uint32_t>(std::strlen(argv[2])), 1, &request);
  std::printf("send %d\n", sent);
  return sent == 0 ? 0 : 2;
}

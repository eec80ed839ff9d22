// The server's answer to a console's QUERY_REQUEST (QUERY_RESULT, u16 m and m
// bytes of names, or QUERY_FAILED), read from the connection as the console
// reads it. Every failure writes exactly one error-log line.
#include "console/inventory/querymanager.h"
#include "harness.h"

using namespace ostrel;

namespace {

struct CountingReporter : QueryReporter {
  int lines = 0;
  void ShowRefusal(const std::string&) override {}
  void WriteErrorLog(const std::string&, int) override { ++lines; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Socket s = fuzz::FeedSocket(ByteView(data, size));
  if (!s) return 0;
  CountingReporter reporter;
  ServerExchange exchange(std::move(s), {1000, 1000});
  std::optional<std::string> names = ReadQueryReply(exchange, reporter);
  FUZZ_CHECK(names.has_value() == (reporter.lines == 0));
  FUZZ_CHECK(reporter.lines <= 1);
  if (names) FUZZ_CHECK(names->size() + 2 <= size);
  return 0;
}

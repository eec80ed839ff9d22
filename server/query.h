// The query service: a console's QUERY_REQUEST goes with the list of machine
// database files to the query library, and the names it finds go back.
//   request body: u32 L, L bytes of the query record (at most 65535);
//   QUERY_RESULT: u16 0x1009, u16 n, n bytes of names separated by ";";
//   QUERY_FAILED: u16 0x1010 alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/connection.h"

namespace ostrel::server {

// Hands the database directory to the query library at start-up; when the
// library refuses, says so and ends the process.
void StartQueryLibrary();
// Releases the library at Exit.
void CleanupQueryLibrary();

// 0 with the names in `result`, 1 when the query could not be answered.
int OstrelQueryDatabase(Connection& conn, std::string& result);
// The QUERY_REQUEST row of the dispatcher: the query, then the reply.
void ServeQuery(Connection& conn);

// The file names as one text, ";" between them.
std::string MachineFileList(const std::vector<std::string>& names);
// A result that its 16-bit length cannot carry is cut at the last ";" that
// fits, so that only whole names are sent.
std::string FitQueryResult(std::string_view text);

}  // namespace ostrel::server

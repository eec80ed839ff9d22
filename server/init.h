// Start-up initialisation of the server's data: settings reset, directories,
// the logs under LogPath, and the one check of whether a store file is there.
#pragma once

#include <string>

#include "server/error.h"

namespace ostrel::server {

void InitializeData();
void CreateDataDirectories();
// Creates every missing directory of the path ("/" separated).
void MyMkdir(const std::string& path);
// 1 appended, 0 not.
int AppendFile(const std::string& source, const std::string& destination);
void InitializeLogFiles();

// Whether one of the server's store files ("passwd", "swinfo", "alerts") is
// there: 1 a file; 0 when its status cannot be read (it does not exist);
// ERR_FAILED when a directory stands in its place, with the error record
// "<what> file exist as a directory" in the name of the asking operation.
#define IS_STORE_FILE_PRESENT(path, what) ::ostrel::server::IsStoreFilePresent((path), (what), ERROR_PLACE)
int IsStoreFilePresent(const std::string& path, const char* what, const ErrorPlace& asking);

}  // namespace ostrel::server

// Start-up initialisation of the server's data: settings reset, directories,
// and the logs under LogPath.
#pragma once

#include <string>

namespace ostrel::server {

void InitializeData();
void CreateDataDirectories();
// Creates every missing directory of the path ("/" separated).
void MyMkdir(const std::string& path);
// 1 appended, 0 not.
int AppendFile(const std::string& source, const std::string& destination);
void InitializeLogFiles();

}  // namespace ostrel::server

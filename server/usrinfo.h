// The administrator account: the settings it comes from, the password file
// "passwd" (u32 0, u32 N, then N records of counted user name and counted
// password hash), the check of a user name and hash against it, and the
// credential block of the three administrator requests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/adminsettings.h"
#include "server/connection.h"

namespace ostrel::server {

// The settings file of the server and the variable that moves it.
inline constexpr const char* kSettingsFileName = kAdminSettingsFile;
inline constexpr const char* kSettingsEnv = kAdminSettingsEnv;

// Reads and checks the account settings (name, initial password, a crypt
// salt). False with the reason, which never contains the password.
bool LoadAdminAccount(const std::string& path, std::string* why);
// The same from the settings file where FindSettingsFile finds it; when no
// place holds one, the reason names every place looked at.
bool LoadAdminAccount(std::string* why);
// Whether settings were loaded; without them no password file is made and
// every check fails.
bool HaveAdminAccount();
AdminSettings AdminAccount();
// Takes the account as given (what LoadAdminAccount keeps once it is checked).
void SetAdminAccount(const AdminSettings& settings);

int IsPasswordFilePresent(const std::string& path);
// 0 written, 0xFFFE not (also for an empty password or without settings).
int CreatePasswordFile(const std::string& path, std::string_view user, std::string_view password);
// 1 matches, ERR_PASSWORD_MISMATCH, ERR_USER_NOT_FOUND, ERR_FAILED.
int ValidateUserPassword(const std::string& path, std::string_view user, std::string_view hash);

struct Credentials {
  std::string user;
  std::string hash;
};
// 0 both read; 0xFFFE a read failed (outputs empty).
int ReadUserCredentials(const Connection& conn, Credentials& out);

// Start-up: loads the account settings (unless already set) and creates
// "passwd" with the built-in account when it is missing; says why not.
void InitializePasswordFile();

// The dispatcher's credential check: reads the block and validates it. False
// when the block could not be read (the connection then gets no reply);
// otherwise *result holds ValidateUserPassword's answer.
bool CheckCredentials(const Connection& conn, int* result);

// AUTHENTICATE: the check's result as the ResultReply.
void ServeAuthenticate(Connection& conn);

}  // namespace ostrel::server

// The exported C functions of libywire.so: they run the fetch with this
// machine's setup at the present time (MachineSetup: today's date, the time
// seed, the catalogue login) against the calendar-backed history component
// and keep the thread's last failure.
#include "ywire/ywire.h"

#include <ctime>
#include <cstdlib>

#include "ywire/yorewire.h"

namespace {

thread_local std::string lastFailure;
thread_local int lastFailureCode = 0;

int Fail(const char* what) {
  lastFailure = what;
  lastFailureCode = 0;
  return 0;
}

}  // namespace

extern "C" int GetTodayYorewire(char** text1, char** text2, char** text3, char** text4, int port,
                                const char* database, const char* user, const char* password) {
  try {
    if (!text1 || !text2 || !text3 || !text4 || !database || !user || !password)
      return Fail("GetTodayYorewire: a null argument");
    ostrel::YorewireFetch fetch =
        ostrel::FetchTodayYorewire(ostrel::MachineSetup(std::time(nullptr)), {port, database, user, password});
    lastFailure = fetch.failure;
    lastFailureCode = fetch.failureCode;
    int result = ostrel::StoreTodayYorewire(fetch, text1, text2, text3, text4);
    if (result == 0 && fetch.result == 1) Fail("GetTodayYorewire: out of memory");
    return result;
  } catch (...) {
    return Fail("GetTodayYorewire: out of memory");
  }
}

extern "C" int FreeTodayYorewire(char** text1, char** text2, char** text3, char** text4) {
  for (char** text : {text1, text2, text3, text4})
    if (text) std::free(*text);
  return 1;
}

extern "C" int IsHistoryComponentRegistered(void) {
  try {
    return ostrel::CreateHistoryComponent() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

extern "C" const char* GetYorewireFailure(int* code) {
  if (code) *code = lastFailureCode;
  return lastFailure.c_str();
}

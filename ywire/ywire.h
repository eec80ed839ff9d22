/* Ywire: fetches the day's history item from the history-database component.
 *
 * GetTodayYorewire returns 1 with four texts stored through text1..text4, or
 * 1 with the four pointers untouched when a history server was chosen but its
 * records query failed or holds no item for today, or 0 when no server could
 * be used or a call of the component failed with an error (nothing stored in
 * either case). The texts are
 * Windows-1252 bytes ending in a null and belong to the caller until it hands
 * them to FreeTodayYorewire, which frees those that are not null.
 *
 * The library shows nothing: GetYorewireFailure tells what went wrong in the
 * last GetTodayYorewire call of the calling thread, for the caller's log.
 */
#ifndef YWIRE_H
#define YWIRE_H

#ifdef __cplusplus
extern "C" {
#endif

int GetTodayYorewire(char** text1, char** text2, char** text3, char** text4, int port,
                     const char* database, const char* user, const char* password);

int FreeTodayYorewire(char** text1, char** text2, char** text3, char** text4);

/* 1 when the history-database component can be created, else 0. */
int IsHistoryComponentRegistered(void);

/* The first failure of the thread's last GetTodayYorewire call ("" when there
 * was none), valid until the thread's next call; *code gets its status code. */
const char* GetYorewireFailure(int* code);

#ifdef __cplusplus
}
#endif

#endif

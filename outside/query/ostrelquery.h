/* The query library the server links: matches the machine database files
 * against a console's query record.
 *
 * OstrelQueryInitialize   once before any query, with the database directory
 *                         ("" for the working directory, else ending in "/");
 *                         -1 on failure, 0 otherwise.
 * OstrelQueryMachineInfo  the query record (with its length; it is bytes, not
 *                         text) and the names of the machine files separated
 *                         by ";"; returns the matching machines as a
 *                         ";"-separated list, sorted without regard to case,
 *                         owned by the caller and released with
 *                         OstrelQueryFreeResult; NULL when the record cannot
 *                         be read or the library is not initialised.
 * OstrelQueryCleanup      when the server stops.
 */
#ifndef OSTREL_QUERY_H
#define OSTREL_QUERY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int OstrelQueryInitialize(const char* databaseDir);
char* OstrelQueryMachineInfo(const unsigned char* record, size_t recordLength, const char* fileList);
void OstrelQueryFreeResult(char* result);
int OstrelQueryCleanup(void);

#ifdef __cplusplus
}
#endif

#endif

// libhqsqlite: the embedded server's collations and functions as a SQLite
// loadable extension, so that SQLite's own tools read, write and check the
// server's files: sqlite3 zndata.db -cmd ".load libhqsqlite". The functions
// are the server's own (platform_server), not a copy.
#include "platform/server/sqlfunctions.h"

#include <sqlite3.h>

extern "C" __attribute__((visibility("default"))) int sqlite3_hqsqlite_init(sqlite3 *db, char **errorMessage,
                                                                           const void *)
{
    const int rc = Server::Internal::registerStandaloneFunctions(db);
    if (rc != SQLITE_OK && errorMessage)
        *errorMessage = sqlite3_mprintf("hqsqlite: %s", sqlite3_errstr(rc));
    return rc;
}

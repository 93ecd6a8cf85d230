#pragma once

#include <sqlite3.h>

namespace Server::Internal {

// hq_convert(type, value [, style]): CONVERT and CAST as SQL Server makes
// them, and the conversion of every value the server stores into a
// numeric, bit or date-time column. A value the type cannot hold fails
// with SQL Server's message (245, 220, 232, 244, 248, 8114, 8115, 235,
// 241, 242, 296); a type whose size SQL Server refuses fails with 131, 192
// or 1001 before anything is made. Date texts are read in the date order
// of the connection's session (SET DATEFORMAT; mdy without a session).
void hqConvert(sqlite3_context *ctx, int argc, sqlite3_value **argv);

// hq_fitstype(value, type): the check of a numeric or bit column; 1 when
// the value is NULL or one the type holds as stored, else fails with the
// message of its conversion.
void hqFitsType(sqlite3_context *ctx, int argc, sqlite3_value **argv);

// hq_isdate(value): the check of a date-time column; 1 when the value is
// NULL or a real date-time in the stored form (yyyy-MM-dd hh:mm:ss.zzz),
// else fails with SQL Server's "Conversion failed when converting date
// and/or time from character string."
void hqIsDate(sqlite3_context *ctx, int argc, sqlite3_value **argv);

// hq_legacydate(value): the stored form of a date-time that an earlier
// version of the server stored otherwise (a yyyymmdd number, a date text
// of another form), or NULL when the value is in the stored form already
// or is no date-time at all.
void hqLegacyDate(sqlite3_context *ctx, int argc, sqlite3_value **argv);

} // namespace Server::Internal

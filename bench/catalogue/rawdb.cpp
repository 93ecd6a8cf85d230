/*
 * Opens the database files straight through the sqlite3 C API and runs SQL on them with as little
 * work around it as possible. The connection first registers the collations and functions that the
 * files' SQL names, then sets its journal mode and attaches the other files, and statements are
 * prepared on its handle after that. Statements run either in one go with their rows read, or
 * prepared once and then bound and run repeatedly. A failed open, prepare, step or exec prints
 * SQLite's message and ends the process, so callers get no error to check.
 */
#include "rawdb.h"

#include <QDir>
#include <QString>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void die(sqlite3 *db, const char *what)
{
    // The message belongs to the connection's latest call, so no other call on it may come between
    // the failure and this.
    std::fprintf(stderr, "raw sqlite: %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
}

int trimmed(const void *data, int len)
{
    const char *s = static_cast<const char *>(data);
    while (len > 0 && s[len - 1] == ' ')
        --len;
    return len;
}

// Folds only ASCII letters and ignores trailing spaces: "AB " and "ab" both count as two bytes and
// compare equal. If one value is a prefix of the other, the shorter sorts first.
int caseInsensitive(void *, int len1, const void *a, int len2, const void *b)
{
    len1 = trimmed(a, len1);
    len2 = trimmed(b, len2);
    const auto *s1 = static_cast<const unsigned char *>(a);
    const auto *s2 = static_cast<const unsigned char *>(b);
    for (int i = 0; i < len1 && i < len2; ++i) {
        const int c1 = (s1[i] >= 'A' && s1[i] <= 'Z') ? s1[i] + 32 : s1[i];
        const int c2 = (s2[i] >= 'A' && s2[i] <= 'Z') ? s2[i] + 32 : s2[i];
        if (c1 != c2)
            return c1 < c2 ? -1 : 1;
    }
    return len1 == len2 ? 0 : (len1 < len2 ? -1 : 1);
}

// Trailing spaces count here, unlike in the collation above.
int bytewise(void *, int len1, const void *a, int len2, const void *b)
{
    const int c = std::memcmp(a, b, size_t(len1 < len2 ? len1 : len2));
    return c != 0 ? c : len1 - len2;
}

// The length check at its cheapest: a value within its byte count passes.
void fits(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // A limit of 10 lets 30 bytes through and rejects 31; a negative limit counts by its absolute
    // value.
    const qint64 limit = sqlite3_value_int64(argv[1]);
    if (sqlite3_value_bytes(argv[0]) > (limit < 0 ? -limit : limit) * 3)
        sqlite3_result_error(ctx, "too long", -1);
    else
        sqlite3_result_int(ctx, 1);
}

void passes(sqlite3_context *ctx, int, sqlite3_value **)
{
    sqlite3_result_int(ctx, 1);
}

} // namespace

RawDb::RawDb(const QString &folder, const QString &mainDb, const QStringList &attached)
{
    const QByteArray file = QDir(folder).filePath(mainDb + QLatin1String(".db")).toUtf8();
    // Without the create flag a missing file is an error, not a new empty database.
    if (sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        die(m_db, "open");
    sqlite3_busy_timeout(m_db, 10000);
    sqlite3_create_collation(m_db, "HQCI", SQLITE_UTF8, nullptr, caseInsensitive);
    sqlite3_create_collation(m_db, "HQDT", SQLITE_UTF8, nullptr, bytewise);
    sqlite3_create_function(m_db, "hq_fits", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fits, nullptr, nullptr);
    sqlite3_create_function(m_db, "hq_isdate", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, passes, nullptr, nullptr);
    sqlite3_create_function(m_db, "hq_fitstype", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, passes, nullptr, nullptr);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    for (const QString &name : attached)
        exec(QStringLiteral("ATTACH DATABASE '%1' AS \"%2\"").arg(QDir(folder).filePath(name + QLatin1String(".db")), name));
}

RawDb::~RawDb()
{
    sqlite3_close_v2(m_db);
}

void RawDb::exec(const char *sql) const
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "raw sqlite: %s\n  in %s\n", error, sql);
        std::exit(1);
    }
}

qint64 RawDb::query(const QString &sql, const QVariantList &params) const
{
    const QByteArray text = sql.toUtf8();
    RawStatement stmt(*this, text.constData());
    for (int i = 0; i < params.size(); ++i)
        stmt.bind(i + 1, params.at(i));
    sqlite3_stmt *s = stmt.handle();
    // Adds up integers, truncated doubles and text lengths, so a row of 5, 2.7 and 'abc' adds 10.
    // Nulls and blobs add nothing.
    qint64 checksum = 0;
    const int n = sqlite3_column_count(s);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(s, c)) {
            case SQLITE_INTEGER: checksum += sqlite3_column_int64(s, c); break;
            case SQLITE_FLOAT: checksum += qint64(sqlite3_column_double(s, c)); break;
            case SQLITE_TEXT: {
                const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(s, c));
                const QVariant value(QString::fromUtf8(t, sqlite3_column_bytes(s, c)));
                checksum += value.toString().size();
                break;
            }
            default: break;
            }
        }
    }
    if (rc != SQLITE_DONE)
        die(m_db, text.constData());
    return checksum;
}

RawStatement::RawStatement(const RawDb &db, const char *sql) : m_db(db.handle())
{
    if (sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
        die(m_db, sql);
}

RawStatement::~RawStatement()
{
    sqlite3_finalize(m_stmt);
}

void RawStatement::bind(int index, const QVariant &value)
{
    if (value.isNull()) {
        sqlite3_bind_null(m_stmt, index);
    } else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong) {
        sqlite3_bind_int64(m_stmt, index, value.toLongLong());
    } else {
        // SQLite keeps only a pointer to the text, so the bytes must live on in the statement.
        // Index 1 uses slot 0 and index 9 would use it again.
        QByteArray &text = m_text[(index - 1) % 8];
        text = value.toString().toUtf8();
        sqlite3_bind_text(m_stmt, index, text.constData(), int(text.size()), SQLITE_STATIC);
    }
}

// The bytes are not copied: the caller keeps them unchanged while the statement may still run with
// them.
void RawStatement::bindText(int index, const char *text, int bytes)
{
    sqlite3_bind_text(m_stmt, index, text, bytes, SQLITE_STATIC);
}

void RawStatement::bindInt(int index, qint64 value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

void RawStatement::run()
{
    int rc;
    while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        die(m_db, sqlite3_sql(m_stmt));
    // A reset keeps the bindings, so the next run needs only the changed parameters bound.
    sqlite3_reset(m_stmt);
}

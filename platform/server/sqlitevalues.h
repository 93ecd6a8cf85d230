#pragma once

#include "sqltypes.h"

#include "platform/core/resultset.h"

#include <QByteArray>
#include <QList>
#include <QVariant>

struct sqlite3_stmt;
struct sqlite3_value;

namespace Server::Internal {

// The last short text read from one result column. A text equal to it is
// handed out as the same string, sharing its storage: codes, units and flags
// repeat down a column, and are then decoded and allocated once per run of
// equal values instead of once per row. A column whose first texts all
// differ holds keys or names: it is not watched further.
class RepeatedText
{
public:
    // The text of the UTF-8 bytes `s`, `n` of them, as a value.
    QVariant value(const char *s, int n);

private:
    QByteArray m_bytes; // what m_text was read from
    QString m_text;
    bool m_held = false;
    int m_read = 0;     // texts read while the column is watched
    int m_repeated = 0; // of them, texts equal to the one before
};

// One value of the current row as the session hands it out. `v` comes from
// sqlite3_column_value() and is read at once, while the statement stays on
// its row. `repeated`, when given, is the column's last text.
QVariant readValue(sqlite3_value *v, Family family, RepeatedText *repeated = nullptr);
// The text and blob parameters of one statement execution. SQLite reads
// them in place (no copy of its own), so they must stay alive until the
// statement's bindings are cleared.
using BoundBytes = QList<QByteArray>;

// Binds a parameter: QString as text, bool as 0/1, date-times as their
// stored text form, a null QVariant as NULL. Text and blobs are kept in
// `keep`, which must outlive the binding.
void bindValue(sqlite3_stmt *stmt, int index, const QVariant &value, BoundBytes &keep);
// Binds `count` values as parameters 1 to count, as bindValue() does. The
// UTF-8 of every QString goes end to end into `texts` (one buffer for all,
// whose capacity the caller may keep for the next statement); blobs are
// bound from the values themselves. `values`, `texts` and `keep` must
// outlive the bindings.
void bindValues(sqlite3_stmt *stmt, const QVariant *values, int count, QByteArray &texts, BoundBytes &keep);
// The SQL Server type of a computed column, judged from its values; sets
// *size to its byte size.
QString typeNameOfValues(const ResultSet &set, int column, int *size);

} // namespace Server::Internal

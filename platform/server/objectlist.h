#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace Server {
class SessionPrivate;
}

namespace Server::Internal {

// One row of a system view: integers, then its texts.
struct CatalogRow
{
    qint64 values[10] = {};
    QByteArray text;
    QByteArray type; // sysobjects' xtype and type
};

// The rows of sysobjects of one database: tables and views in the order of
// the schema table, then each capture trigger once under the name its
// three SQLite triggers share (tr_T of tr_T$ins, $upd, $del) in SQLite's
// order of names, then the procedures. With a name, only the rows of that
// name as the server compares names (ASCII letters without case, trailing
// blanks ignored), found in one pass over the schema table that copies
// nothing else. False when the schema cannot be read.
bool systemObjects(SessionPrivate &d, const QString &schema, const QByteArray *name, QList<CatalogRow> *out);

// systemObjects() with the answers of the last few questions kept until
// the schema changes: a statement of this connection that changes it or
// may undo such a change, or another connection's commit (seen in the
// schema's version number). A save asks for the same table several times
// between two changes.
class ObjectLookups
{
public:
    bool rows(SessionPrivate &d, const QString &schema, const QByteArray *name, QList<CatalogRow> *out);

private:
    struct Answer
    {
        quint64 generation = 0;
        qint64 version = 0;
        QList<CatalogRow> rows;
    };
    static constexpr qsizetype kKept = 16;
    QHash<QString, Answer> m_answers; // schema + '\n' + name as the server compares it ('\n' + nothing: all)
};

} // namespace Server::Internal

#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantList>

struct sqlite3;
struct sqlite3_stmt;

// A plain sqlite3 connection on the server's files, the floor of the
// catalogue benchmark. It knows the two collations the files declare and
// the length check of their character columns, in their plainest C form,
// and nothing else of the server.
class RawDb
{
public:
    RawDb(const QString &folder, const QString &mainDb, const QStringList &attached);
    ~RawDb();
    RawDb(const RawDb &) = delete;
    RawDb &operator=(const RawDb &) = delete;

    sqlite3 *handle() const { return m_db; }
    void exec(const char *sql) const;
    void exec(const QString &sql) const { exec(sql.toUtf8().constData()); }
    // Steps a statement to its end; each value of each row is read as a
    // program must read it (integers, doubles, text decoded to QString).
    qint64 query(const QString &sql, const QVariantList &params = {}) const;

private:
    sqlite3 *m_db = nullptr;
};

// A prepared statement that finalizes itself.
class RawStatement
{
public:
    RawStatement(const RawDb &db, const char *sql);
    ~RawStatement();
    RawStatement(const RawStatement &) = delete;
    RawStatement &operator=(const RawStatement &) = delete;

    void bind(int index, const QVariant &value);
    void bindText(int index, const char *text, int bytes);
    void bindInt(int index, qint64 value);
    // Steps to the end and resets.
    void run();
    sqlite3_stmt *handle() const { return m_stmt; }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    QByteArray m_text[8];
};

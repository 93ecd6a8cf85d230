#pragma once

#include <QString>

// A client on the ODBC C API as a program that cares for speed writes one:
// columns bound to arrays fetched many rows at a time, and a prepared insert
// executed with autocommit, one round trip per row.
class OdbcClient
{
public:
    explicit OdbcClient(const QString &connection);
    ~OdbcClient();
    OdbcClient(const OdbcClient &) = delete;
    OdbcClient &operator=(const OdbcClient &) = delete;

    // Reads `select` of three columns (two texts, one number) to the end,
    // each text taken as a QString; returns the rows read.
    int readAll(const QString &select, int rowsAtOnce = 1000);
    // Runs `insert` (three markers: two texts, one number) once per row,
    // each one a transaction of its own.
    void insertRows(const QString &insert, const QString &codePrefix, int first, int count);

private:
    void *m_env = nullptr;
    void *m_dbc = nullptr;
};

#pragma once

#include "platform/server/session.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A fresh server in a temporary folder with the databases zndata and znsys,
// the small schema of `script` run in zndata, and a session on zndata.
class ServerFixture
{
public:
    explicit ServerFixture(const QString &script = {})
    {
        Server::Session::createServer(dir.path(), {QStringLiteral("zndata"), QStringLiteral("znsys")});
        session = std::make_unique<Server::Session>(dir.path(), QStringLiteral("zndata"));
        if (!script.isEmpty())
            session->execute(script);
    }

    QVariant scalar(const QString &sql, const QVariantList &params = {})
    {
        const BatchResult r = session->execute(sql, params);
        if (r.resultSets.isEmpty() || r.resultSets.last().rowCount() == 0)
            return QVariant();
        return r.resultSets.last().value(0, 0);
    }

    // All rows of the last result set, cells joined by '|'.
    QStringList rows(const QString &sql, const QVariantList &params = {}) { return rowsOf(*session, sql, params); }

    // The same on any session.
    static QStringList rowsOf(Server::Session &on, const QString &sql, const QVariantList &params = {})
    {
        const BatchResult r = on.execute(sql, params);
        return r.resultSets.isEmpty() ? QStringList() : cellsOf(r.resultSets.last());
    }

    // Each row of a result, its cells joined by '|'.
    static QStringList cellsOf(const ResultSet &set)
    {
        QStringList out;
        for (int row = 0; row < set.rowCount(); ++row) {
            QStringList cells;
            for (int c = 0; c < set.columnCount(); ++c)
                cells << (set.value(row, c).isNull() ? QStringLiteral("NULL") : set.value(row, c).toString());
            out << cells.join(u'|');
        }
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<Server::Session> session;
};

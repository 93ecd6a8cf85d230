/*
 * Builds a small database for the data set tests and offers short ways to use it. The constructor
 * creates the server, opens the admin connection and fills pub_group. Tests then take further
 * connections from connect and open data sets from query, while rows reads the stored state
 * through a fresh data set, apart from the one under test. errorOf turns a raised error into text
 * that can be compared.
 */
#pragma once

// A fresh embedded server per test with three small tables: pub_group keyed
// by group_no, sub_bm with an identity key, and loose without any key.

#include "platform/core/exception.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tadoquery.h"
#include "platform/server/session.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

class Fixture
{
public:
    Fixture()
    {
        Server::Session::createServer(dir.path(), {QStringLiteral("zndata")});
        admin = connect();
        admin->Execute(QStringLiteral("create table pub_group (group_no varchar(30) not null primary key, "
                                      "group_name varchar(80), status bit, type int)"));
        admin->Execute(QStringLiteral("create table sub_bm (id int identity(1,1) primary key, "
                                      "bm_code varchar(10), group_no varchar(30))"));
        admin->Execute(QStringLiteral("create table loose (a varchar(10), b int)"));
        // Three known rows, G1 to G3, each with status 1 and type 0; the expected results in the
        // tests build on them.
        for (const auto &[no, name] : {std::pair{"G1", "一组"}, {"G2", "二组"}, {"G3", "三组"}}) {
            admin->Execute(QStringLiteral("insert into pub_group (group_no, group_name, status, type) values (?, ?, 1, 0)"),
                           {QString::fromUtf8(no), QString::fromUtf8(name)});
        }
    }

    std::unique_ptr<TADOConnection> connect()
    {
        auto connection = std::make_unique<TADOConnection>();
        connection->SetConnectionString(QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=zndata")
                                            .arg(dir.path()));
        connection->Open();
        return connection;
    }

    // The data set comes back open and belongs to the caller. The connection is passed as a plain
    // pointer and must outlive it.
    std::unique_ptr<TADOQuery> query(TADOConnection *connection, const QString &sql,
                                     TLockType lock = TLockType::ltOptimistic)
    {
        auto q = std::make_unique<TADOQuery>();
        q->SetConnection(connection);
        q->SetLockType(lock);
        q->SQL().Add(sql);
        q->Open();
        return q;
    }

    // Rows of a query through the admin connection, as "a|b|c" lines.
    QStringList rows(const QString &sql)
    {
        auto q = query(admin.get(), sql);
        QStringList out;
        for (q->First(); !q->Eof(); q->Next()) {
            QStringList cells;
            for (int f = 0; f < q->FieldCount(); ++f)
                cells << (q->Fields(f)->IsNull() ? QStringLiteral("NULL") : q->Fields(f)->AsString());
            out << cells.join(u'|');
        }
        return out;
    }

    // Declared before admin, so it is destroyed after it: the connection closes before its folder
    // is removed.
    QTemporaryDir dir;
    std::unique_ptr<TADOConnection> admin;
};

// The message of the database error that running f raises ("" when none).
template<typename F>
QString errorOf(F &&f)
{
    // EAbort is caught ahead of the general handler and gets a marker of its own, so a silent
    // abort is not mistaken for success or for a message.
    try {
        f();
    } catch (const EAbort &) {
        return QStringLiteral("<abort>");
    } catch (const Exception &e) {
        return e.Message();
    }
    return {};
}

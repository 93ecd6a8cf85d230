#pragma once

// A demo chain in a temporary folder: headquarters (000) and the branch
// servers of db/, with the catalogue of the demo (G01 type 0 to 001, 002,
// 003; G02 type 1 from 001 and 004).
//
// With HQ_SYNC_SITES=served in the environment, each branch is served by
// an hqserver of its own on a loopback port, over TLS, and sub_site reaches
// it through ODBC and FreeTDS with the login hq and the site's password
// variable: the agent then talks to every branch over the network, while
// the test still reads and writes the branch's folder in process.

#include "db/demoserver.h"
#include "sync/agent.h"
#include "sync/agenttables.h"
#include "sync/catalogue.h"
#include "sync/delivery.h"
#include "sync/siteconnection.h"

#include "platform/data/tadoconnection.h"

#include "platform/server/logins.h"
#include "platform/server/session.h"

#include "tests/support/hqserverprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class SyncFixture
{
public:
    SyncFixture()
    {
        DemoServer::create(m_dir.path());
        if (!served())
            return;
        for (const QString &code : DemoServer::branchCodes()) {
            const QString folder = DemoServer::branchFolder(m_dir.path(), code);
            Server::Logins::create(folder, QStringLiteral("hq"), password(code), QStringLiteral("zndata"));
            qputenv(Sync::passwordVariable(code).toLatin1().constData(), password(code).toUtf8());
            auto server = std::make_unique<HqserverProcess>(folder);
            if (!server->start(0, certificate()))
                QTest::qFail(qPrintable(QStringLiteral("hqserver for %1 did not start").arg(code)), __FILE__, __LINE__);
            m_servers[code] = std::move(server);
            hq().execute(QStringLiteral("update sub_site set conn_str = ? where bm_code = ?"), {siteConnection(code), code});
        }
    }

    // Whether the branches are served over the network (HQ_SYNC_SITES=served).
    static bool served() { return qEnvironmentVariable("HQ_SYNC_SITES") == QLatin1String("served"); }
    // What sub_site holds for the branch `code` at the start.
    QString siteConnection(const QString &code) const
    {
        if (!served())
            return QStringLiteral("Provider=Embedded;Data Source=sites/%1;Initial Catalog=zndata").arg(code);
        return QStringLiteral("Provider=ODBC;Driver=FreeTDS;Server=127.0.0.1;Port=%1;UID=hq;PWD=${%2};Database=zndata;"
                              "Encrypt=yes")
            .arg(m_servers.at(code)->port())
            .arg(Sync::passwordVariable(code));
    }
    static QString password(const QString &code) { return QStringLiteral("Branch-%1-pw").arg(code); }
    HqserverProcess *server(const QString &code) { return served() ? m_servers.at(code).get() : nullptr; }

    // The branch can no longer be reached: its folder moved away, or its
    // server stopped. reachable() brings it back.
    void unreachable(const QString &code)
    {
        if (served()) {
            m_servers.at(code)->stop();
            return;
        }
        const QString folder = DemoServer::branchFolder(m_dir.path(), code);
        QVERIFY(QDir().rename(folder, folder + QLatin1String(".away")));
    }
    void reachable(const QString &code)
    {
        if (served()) {
            QVERIFY(m_servers.at(code)->start(m_servers.at(code)->port(), certificate()));
            return;
        }
        const QString folder = DemoServer::branchFolder(m_dir.path(), code);
        QVERIFY(QDir().rename(folder + QLatin1String(".away"), folder));
    }

    QString hqFolder() const { return m_dir.path(); }
    QString hqConnection() const
    {
        return QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=zndata").arg(m_dir.path());
    }
    Server::Session &site(const QString &code)
    {
        auto &s = m_sessions[code];
        if (!s) {
            const QString folder = code == QLatin1String("000") ? m_dir.path() : DemoServer::branchFolder(m_dir.path(), code);
            s = std::make_unique<Server::Session>(folder, QStringLiteral("zndata"));
        }
        return *s;
    }
    Server::Session &hq() { return site(QStringLiteral("000")); }

    // The rows of a query as "a|b" lines.
    QStringList rows(const QString &code, const QString &sql, const QVariantList &params = {})
    {
        const ResultSet set = site(code).execute(sql, params).resultSets.last();
        QStringList out;
        for (int r = 0; r < set.rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < set.columnCount(); ++c)
                cells << set.value(r, c).toString();
            out << cells.join(u'|');
        }
        return out;
    }

    // One round of the agent; `errors` takes its failure lines.
    Sync::RoundReport deliver(Sync::AgentOptions options = {}, QStringList *errors = nullptr)
    {
        options.hqConnection = hqConnection();
        Sync::Agent agent(options);
        if (errors)
            agent.setError([errors](const QString &line) { *errors << line; });
        return agent.runOnce();
    }

    // One link alone, as a round that runs only it would: `source` to
    // `target` by the catalogue at headquarters. Unless `mustExist`, a link
    // the catalogue does not have delivers nothing.
    Sync::LinkReport deliverLink(const QString &source, const QString &target, int batchSize = 5000,
                                 bool mustExist = true)
    {
        const auto hq = Sync::openSite(QStringLiteral("000"), hqConnection(), hqFolder());
        const Sync::Catalogue catalogue = Sync::Catalogue::read(*hq->provider());
        for (const Sync::Link &link : catalogue.links(QStringLiteral("000"))) {
            if (link.source != source || link.target != target)
                continue;
            auto connect = [&](const QString &code) {
                return code == QLatin1String("000")
                           ? Sync::openSite(code, hqConnection(), hqFolder())
                           : Sync::openSite(code, catalogue.sites().value(code).connectionString, hqFolder());
            };
            const auto from = connect(source);
            const auto to = connect(target);
            for (const auto &[code, site] : {std::pair{source, from.get()}, std::pair{target, to.get()}}) {
                if (code == QLatin1String("000"))
                    Sync::AgentTables::ensureHeadquarters(*site->provider());
                else
                    Sync::AgentTables::ensure(*site->provider());
            }
            Sync::DeliveryOptions options;
            options.batchSize = batchSize;
            return Sync::Delivery(link, *from->provider(), *to->provider(), QStringLiteral("000"), options).run();
        }
        if (mustExist)
            QTest::qFail(qPrintable(QStringLiteral("no link %1 -> %2").arg(source, target)), __FILE__, __LINE__);
        return {};
    }

private:
    // One self-signed certificate for every server of the test.
    static QStringList certificate()
    {
        static QTemporaryDir dir;
        const QString cert = dir.filePath(QStringLiteral("hqserver.crt"));
        const QString key = dir.filePath(QStringLiteral("hqserver.key"));
        if (!QFile::exists(cert)) {
            QProcess make;
            make.start(HqserverProcess::binary(), {"--make-certificate", cert, key, "127.0.0.1"});
            make.waitForFinished(30000);
        }
        return {"--tls-cert", cert, "--tls-key", key, "--encryption", "required"};
    }

    QTemporaryDir m_dir;
    std::map<QString, std::unique_ptr<Server::Session>> m_sessions;
    std::map<QString, std::unique_ptr<HqserverProcess>> m_servers;
};

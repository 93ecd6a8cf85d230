// Random work on the demo chain against a model of where rows belong.
//
// Four tables, one of each group type, each row owned by one site (its
// key begins with the owner's code, so that no two sites change one row):
// random changes at the owners, rounds of every kind (whole, --site, one
// link, one change per batch, purging at once), sites and groups switched
// off for a while. Once everything is on and rounds move nothing any more,
// each site holds exactly the rows the routing gives it: the rows of the
// owners whose changes reach it. A second test lets every participant of
// a type-3 group change the same rows and asks that they all end alike.

#include "routingmodel.h"
#include "syncfixture.h"

#include <QRandomGenerator>
#include <QSet>

namespace {

using RoutingModel::Table;
using RoutingModel::kTables;
using RoutingModel::kSites;
using RoutingModel::owners;
using RoutingModel::reaches;

// Four runs each, a few seconds in all; HQ_MODEL_SEEDS=200 runs more.
quint32 seeds()
{
    const int n = qEnvironmentVariableIntValue("HQ_MODEL_SEEDS");
    return n > 0 ? quint32(n) : 4;
}

} // namespace

class TstDeliveryModel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SyncFixture> f;
    QRandomGenerator m_random;
    QStringList m_log; // what was done, for a failure's message
    bool m_siteOff = false;  // 002 switched off in sub_site
    bool m_groupOff = false; // goods_class's group switched off
    // Branches whose capture of goods_class the agent dropped while its
    // group was off, not yet installed again: a change there now is lost,
    // as the agent captures a branch's changes from its next visit on.
    QSet<QString> m_captureGone;

    int pick(int n) { return int(m_random.bounded(n)); }
    template<typename T>
    const T &pickOf(const QList<T> &list) { return list.at(pick(int(list.size()))); }

    void setUpCatalogue()
    {
        Server::Session &hq = f->hq();
        RoutingModel::setUpCatalogue(hq, [this](const QString &code) -> Server::Session & { return f->site(code); });
        round({});
    }

    // A key of `owner`'s own: the owner's code, then a number.
    QVariant ownKey(const Table &table, const QString &owner, int n)
    {
        if (QLatin1String(table.name) == u"sale_order")
            return owner.toInt() * 100 + n; // bill_no: the owner in its hundreds
        return QStringLiteral("%1-%2").arg(owner).arg(n);
    }

    void change(const Table &table, const QString &owner, const QVariant &key)
    {
        Server::Session &site = f->site(owner);
        const QString name = QLatin1String(table.name);
        const QString keyColumn = QLatin1String(table.key);
        const QString valueColumn = QLatin1String(table.value);
        const bool held = !f->rows(owner, QStringLiteral("select 1 from %1 where %2 = ?").arg(name, keyColumn), {key})
                               .isEmpty();
        const QString value = QStringLiteral("v%1").arg(pick(1000));
        if (held && pick(3) == 0) {
            site.execute(QStringLiteral("delete from %1 where %2 = ?").arg(name, keyColumn), {key});
            m_log << QStringLiteral("%1: delete %2 %3").arg(owner, name, key.toString());
        } else if (held) {
            site.execute(QStringLiteral("update %1 set %2 = ? where %3 = ?").arg(name, valueColumn, keyColumn), {value, key});
            m_log << QStringLiteral("%1: update %2 %3").arg(owner, name, key.toString());
        } else if (name == u"sale_order") {
            site.execute(QStringLiteral("insert into sale_order (bill_no, bill_date, shop_code, operator) "
                                        "values (?, '2024-03-01', ?, ?)"),
                         {key, owner, value});
            m_log << QStringLiteral("%1: insert %2 %3").arg(owner, name, key.toString());
        } else {
            site.execute(QStringLiteral("insert into %1 (%2, %3) values (?, ?)").arg(name, keyColumn, valueColumn),
                         {key, value});
            m_log << QStringLiteral("%1: insert %2 %3").arg(owner, name, key.toString());
        }
    }

    void round(Sync::AgentOptions options)
    {
        options.hqConnection = f->hqConnection();
        Sync::Agent agent(options);
        const Sync::RoundReport report = agent.runOnce();
        QVERIFY2(report.refused == 0, qPrintable(m_log.join(u'\n')));
        for (const QString &site : QStringList{"001", "002"}) {
            const bool visited = options.sites.isEmpty() || options.sites.contains(site);
            if (m_groupOff && visited && !(m_siteOff && site == u"002"))
                m_captureGone.insert(site);
            else if (!m_groupOff && visited && !(m_siteOff && site == u"002"))
                m_captureGone.remove(site);
        }
    }

    // One step of random delivery work.
    void deliverSomething()
    {
        Sync::AgentOptions options;
        options.batchSize = pickOf(QList<int>{1, 2, 5000});
        options.jobs = pickOf(QList<int>{1, 4});
        options.retentionDays = pick(2) ? 0 : 7;
        switch (pick(3)) {
        case 0:
            m_log << QStringLiteral("round, batch %1, jobs %2").arg(options.batchSize).arg(options.jobs);
            round(options);
            break;
        case 1:
            options.sites = QStringList{pickOf(kSites.mid(1))};
            m_log << QStringLiteral("round --site %1").arg(options.sites.first());
            round(options);
            break;
        default: {
            const Table &t = pickOf(kTables);
            const QString branch = pickOf(t.subscribers);
            if (m_siteOff && branch == u"002")
                break;
            const bool upload = t.type != 0 && (t.type == 1 || pick(2));
            const QString from = upload ? branch : QStringLiteral("000");
            const QString to = upload ? QStringLiteral("000") : branch;
            m_log << QStringLiteral("link %1 -> %2").arg(from, to);
            f->deliverLink(from, to, options.batchSize, false); // none while its groups or sites are off
        }
        }
    }

    void settle()
    {
        m_log << QStringLiteral("settle");
        for (int i = 0; i < 4; ++i)
            round({});
    }

    QStringList rowsAt(const QString &site, const Table &t)
    {
        return f->rows(site, QStringLiteral("select %1, %2 from %3 order by %1")
                                 .arg(QLatin1String(t.key), QLatin1String(t.value), QLatin1String(t.name)));
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<SyncFixture>();
        m_log.clear();
        m_siteOff = m_groupOff = false;
        m_captureGone.clear();
    }
    void cleanup() { f.reset(); }

    void rowsEndWhereTheRoutingSends_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed = 1; seed <= seeds(); ++seed)
            QTest::addRow("seed %u", seed) << seed;
    }

    void rowsEndWhereTheRoutingSends()
    {
        QFETCH(quint32, seed);
        m_random.seed(seed);
        setUpCatalogue();
        for (int step = 0; step < 60; ++step) {
            const int what = pick(10);
            if (what < 5) {
                const Table &t = pickOf(kTables);
                const QString owner = pickOf(owners(t));
                const bool goodsClass = QLatin1String(t.name) == u"goods_class";
                // A switched-off group is not captured: the window drops its
                // triggers at headquarters, the agent at the branches.
                if (goodsClass && (m_groupOff || m_captureGone.contains(owner)))
                    continue;
                change(t, owner, ownKey(t, owner, pick(4)));
            } else if (what < 9) {
                deliverSomething();
            } else if (pick(2)) {
                m_siteOff = !m_siteOff;
                m_log << (m_siteOff ? "002 off" : "002 on");
                f->hq().execute(QStringLiteral("update sub_site set enabled = ? where bm_code = '002'"),
                                {m_siteOff ? 0 : 1});
            } else {
                m_groupOff = !m_groupOff;
                m_log << (m_groupOff ? "G04 off" : "G04 on");
                f->hq().execute(QStringLiteral("update pub_group set status = ? where group_no = 'G04'"),
                                {m_groupOff ? 0 : 1});
            }
        }
        m_siteOff = m_groupOff = false;
        f->hq().execute(QStringLiteral("update sub_site set enabled = 1"));
        f->hq().execute(QStringLiteral("update pub_group set status = 1"));
        settle();
        for (const Table &t : kTables) {
            for (const QString &site : kSites) {
                QStringList expected;
                for (const QString &owner : owners(t)) {
                    if (!reaches(t, owner, site))
                        continue;
                    for (const QString &row : rowsAt(owner, t)) {
                        const QString key = row.section(u'|', 0, 0);
                        const bool owned = QLatin1String(t.name) == u"sale_order" ? key.toInt() / 100 == owner.toInt()
                                                                                  : key.startsWith(owner + u'-');
                        if (owned)
                            expected << row;
                    }
                }
                expected.sort();
                QStringList held = rowsAt(site, t);
                held.sort();
                QVERIFY2(held == expected, qPrintable(QStringLiteral("%1 at %2: %3, expected %4\n%5")
                                                          .arg(QLatin1String(t.name), site, held.join(u' '),
                                                               expected.join(u' '), m_log.join(u'\n'))));
            }
        }
    }

    void typeThreeRowsEndAlike_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed = 1001; seed <= 1000 + seeds(); ++seed)
            QTest::addRow("seed %u", seed) << seed;
    }

    // Every participant of goods_class's group changes the same few rows.
    void typeThreeRowsEndAlike()
    {
        QFETCH(quint32, seed);
        m_random.seed(seed);
        setUpCatalogue();
        const Table &t = kTables.at(3);
        for (int step = 0; step < 60; ++step) {
            if (pick(2))
                change(t, pickOf(owners(t)), QStringLiteral("c%1").arg(pick(3)));
            else
                deliverSomething();
        }
        settle();
        const QStringList atHq = rowsAt(QStringLiteral("000"), t);
        for (const QString &site : t.subscribers)
            QVERIFY2(rowsAt(site, t) == atHq, qPrintable(QStringLiteral("%1: %2, headquarters %3\n%4")
                                                            .arg(site, rowsAt(site, t).join(u' '), atHq.join(u' '),
                                                                 m_log.join(u'\n'))));
    }
};

QTEST_GUILESS_MAIN(TstDeliveryModel)
#include "tst_deliverymodel.moc"

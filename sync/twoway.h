#pragma once

#include "catalogue.h"
#include "keycondition.h"
#include "keyedread.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace Data { class Provider; }

namespace Sync {

// The conflict rules of the tables that travel both ways (types 2 and 3)
// on one link. Every such link runs between headquarters and a branch:
// a branch's change reaches headquarters, and through headquarters, which
// records it as a change of its own (sync_origin says whose), the other
// participants of a type-3 group. So every site takes headquarters'
// version of a row, and the outcome of a conflict does not depend on
// which links a round ran.
//
// A change conflicts with a change of the same row that the other side of
// the link captured and this side has not received. Headquarters wins;
// between two branches the lower code wins (a change that headquarters
// recorded for a branch ranks as that branch). The conflict is recorded
// once, in sync_conflict at the site where it was met; the loser's changes
// of the row up to then are never applied afterwards (sync_decided), and a
// type-2 branch that lost gets the winner's version from headquarters.
class TwoWay
{
public:
    TwoWay(const Link &link, Data::Provider &source, Data::Provider &target, const QString &hqCode);
    ~TwoWay();

    bool active() const { return m_active; }

    // Reads what the decisions of a batch of source changes with ids from
    // `first` to `last` need, inside the batch's transaction.
    void beginBatch(qint64 first, qint64 last);

    struct Change
    {
        qint64 id = 0;
        QString operation;
        QString keyText; // as captured
    };
    // Whether the change is to be applied at the target. A conflict is
    // recorded there (the writer flushed first by `flush`) and counted in
    // `conflicts`.
    bool decide(const Change &change, const PublishedTable &table, const KeyCondition &key,
                const std::optional<TableRow> &sourceRow, const std::function<void()> &flush, int &conflicts);
    // The change was applied: its row written at the target, or removed.
    void applied(const Change &change, const PublishedTable &table, const KeyCondition &key, bool written);
    // Writes at headquarters the changes it records for others; call once
    // the batch's writes have run.
    void endBatch();

private:
    struct Decided
    {
        qint64 through = 0; // the branch's changes of the row up to this id
        qint64 partner = 0; // headquarters' change they met
        QString winner;
        QString other;      // the site whose change they met
    };
    struct Partner
    {
        qint64 id = 0;
        QString origin;   // whose change headquarters recorded; headquarters' own otherwise
        QString audience; // "*" every participant, "-" none, or one site
    };
    struct Record
    {
        QString table;
        QString keyText;
        QString origin;
        QString audience;
        const PublishedTable *published = nullptr;
        KeyCondition key;
        std::optional<bool> present; // known when the record is made from a write
    };

    bool decideDownload(const Change &change, const PublishedTable &table, const QString &id,
                        const std::optional<TableRow> &sourceRow, const std::function<void()> &flush, int &conflicts);
    bool decideUpload(const Change &change, const PublishedTable &table, const KeyCondition &key, const QString &id,
                      const std::optional<TableRow> &sourceRow, const std::function<void()> &flush, int &conflicts);
    QHash<QString, Decided> readDecided(Data::Provider &site, const QString &code);
    void writeDecided(Data::Provider &site, const QString &code, const PublishedTable &table, const QString &id,
                      const Decided &decided);
    QString rank(const QString &code) const;
    QString branch() const;
    bool downloading() const { return m_link.source == m_hqCode; }

    const Link &m_link;
    Data::Provider &m_source;
    Data::Provider &m_target;
    QString m_hqCode;
    bool m_active = false;
    // Download: the branch's changes not yet at headquarters, by row, and
    // who recorded headquarters' changes of the batch.
    QHash<QString, qint64> m_pending;
    QHash<qint64, Partner> m_origins;
    // Upload: headquarters' changes that the branch has not received, by row.
    QHash<QString, QList<Partner>> m_partners;
    QHash<QString, Decided> m_atBranch;       // the branch's sync_decided
    QHash<QString, Decided> m_atHeadquarters; // headquarters' sync_decided of the branch
    QList<Record> m_records;
};

} // namespace Sync

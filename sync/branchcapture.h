#pragma once

#include "hqsync_export.h"

#include <QList>
#include <QMap>
#include <QStringList>

class TADOConnection;

namespace Sync {

struct Link;
struct PublishedTable;

// What making sure of the capture at one branch did, or would do.
struct CaptureReport
{
    QStringList done;   // "capture trigger tr_T installed", "… dropped"
    QStringList planned; // a dry run's: "install capture trigger tr_T", "drop …"
    QStringList errors; // one per table whose changes the branch cannot capture
};

// The capture triggers at a branch that is the source of links: the agent
// installs them there, since the copy window installs them at headquarters
// only. Each table gets the trigger the window would install for it, made
// by the same generator from the same key list.
//
// The agent keeps in the branch's sync_capture what it installed (the
// statement, and the trigger's text right after): a trigger is installed
// again only when it is missing, when its statement would now be another
// (a changed key list or key column type), when its text is no longer what
// the agent installed, or when sys_change is missing. A trigger that the
// agent installed and whose table no link sourced at the branch publishes
// any more is dropped, unless someone replaced it since; a trigger the agent
// did not install is never dropped.
class HQSYNC_EXPORT BranchCapture
{
public:
    BranchCapture(TADOConnection &site, bool dryRun) : m_site(site), m_dryRun(dryRun) {}

    // `tables`: every table of every link whose source is this branch.
    CaptureReport ensure(const QList<PublishedTable> &tables);

    // The tables of the links sourced at each branch (headquarters left out),
    // each table once.
    static QMap<QString, QList<PublishedTable>> tablesBySource(const QList<Link> &links, const QString &hqCode);

private:
    struct Installed
    {
        QString table;
        QString statement;
        QString triggerText;
    };
    QMap<QString, Installed> readRecords();
    QString triggerText(const QString &table);
    bool hasTable(const QString &name);
    void ensureTable(const QString &table, const QString &keyList, bool present, CaptureReport &report);
    void install(const QString &table, const QString &statement);
    void drop(const Installed &record, CaptureReport &report);

    TADOConnection &m_site;
    bool m_dryRun;
    QMap<QString, Installed> m_records; // by name key
    bool m_changeTable = false;
};

} // namespace Sync

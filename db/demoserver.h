#pragma once

#include "hqdemo_export.h"

#include <QString>
#include <QStringList>

// The demo server: a small retail chain (headquarters and five branch
// sites) in the databases zndata and znsys, built from the T-SQL scripts
// of db/sql that are compiled in. Each branch is an embedded server of its
// own in <folder>/sites/<code> with the same tables (zndata) and capture
// triggers, and no rows; sub_site names them.
class HQDEMO_EXPORT DemoServer
{
public:
    // Creates a fresh server in `folder` (created when missing; it must not
    // hold a zndata or znsys database yet). Throws EDatabaseError on any
    // failure, naming the script.
    static void create(const QString &folder);

    // The branch site codes and the folder of a branch's server.
    static QStringList branchCodes();
    static QString branchFolder(const QString &folder, const QString &code);
    // A branch server with the data database's tables and triggers, empty.
    static void createBranch(const QString &folder);

    // The scripts in the order they run, as resource paths.
    static QStringList scripts();
    // The text of one compiled-in script, e.g. "zndata_schema.sql".
    static QString script(const QString &name);
};

#pragma once

#include "hqdemo_export.h"

#include <QString>
#include <QStringList>

// The demo server: a small retail chain (headquarters and five branch
// sites) in the databases zndata and znsys, built from the T-SQL scripts
// of db/sql that are compiled in.
class HQDEMO_EXPORT DemoServer
{
public:
    // Creates a fresh server in `folder` (created when missing; it must not
    // hold a zndata or znsys database yet). Throws EDatabaseError on any
    // failure, naming the script.
    static void create(const QString &folder);

    // The scripts in the order they run, as resource paths.
    static QStringList scripts();
    // The text of one compiled-in script, e.g. "zndata_schema.sql".
    static QString script(const QString &name);
};

#pragma once

#include "datereading.h"

#include <QList>
#include <QString>

#include <utility>

namespace Server::Internal {

// What the translator reads of its session: the databases, the date order
// that numeric date texts are read in, and the columns of a table.
class TranslatorSession
{
public:
    virtual ~TranslatorSession() = default;
    virtual QString currentDatabase() const = 0;
    // The SQLite schema of a database of the connection; throws for one it
    // does not have.
    virtual QString schemaOf(const QString &database) const = 0;
    virtual DateOrder dateOrder() const = 0;
    // Each column of the table in `schema`: its name and declared type.
    virtual QList<std::pair<QString, QString>> tableColumns(const QString &schema, const QString &table) = 0;
};

} // namespace Server::Internal

/*
 * Chooses the provider that a connection string names and lets a group of writes succeed or fail
 * together. The factory reads ADO's items, picks the embedded server or ODBC, and for ODBC takes
 * the login timeout out of the text before it hands on the rest. AtomicScope holds a reference to
 * a provider, which must outlive it, and undoes its work on destruction unless commit() went
 * through.
 */
#include "provider.h"

#include "embeddedprovider.h"
#include "odbcprovider.h"

#include "platform/core/connectionstring.h"
#include "platform/core/exception.h"

#include <algorithm>

namespace Data {

Provider::~Provider() = default;

namespace {
// Counts on across scopes, so that a scope nested in another gets a name of its own, such as
// hq_sp1 and then hq_sp2, and each rolls back to its own savepoint.
int savepointCounter = 0;
}

AtomicScope::AtomicScope(Provider &provider)
    : m_provider(provider)
{
    if (!m_provider.inTransaction()) {
        m_provider.beginTransaction();
        m_own = true;
        return;
    }
    const QString name = QStringLiteral("hq_sp%1").arg(++savepointCounter);
    m_provider.savepoint(name);
    m_savepoint = name;
}

AtomicScope::~AtomicScope()
{
    if (m_done)
        return;
    // An exception that left the destructor would end the process, so a failed rollback is
    // dropped.
    try {
        if (m_own)
            m_provider.rollback();
        else if (!m_savepoint.isEmpty())
            m_provider.rollbackToSavepoint(m_savepoint);
    } catch (const Exception &) {
        // Already unwinding from the error that brought us here.
    }
}

void AtomicScope::commit()
{
    if (m_own)
        m_provider.commit();
    else if (!m_savepoint.isEmpty())
        m_provider.releaseSavepoint(m_savepoint);
    // Reached only when the provider did not throw; after a failed commit the destructor still
    // tries to roll back.
    m_done = true;
}

namespace {

bool isLoginTimeout(const ConnectionString::Item &item)
{
    return item.is(QLatin1StringView("connect timeout")) || item.is(QLatin1StringView("connection timeout"));
}

} // namespace

bool hasLoginTimeout(const QString &connectionString)
{
    const QList<ConnectionString::Item> items = ConnectionString::items(connectionString);
    return std::any_of(items.cbegin(), items.cend(), isLoginTimeout);
}

int takeLoginTimeout(QString &odbcConnectionString)
{
    int seconds = -1;
    const QList<ConnectionString::Item> items = ConnectionString::items(odbcConnectionString);
    // Back to front, so that a removal leaves the offsets of the items still to come valid.
    // "Connect Timeout=5;Server=a;Connect Timeout=30" gives 30 and leaves "Server=a;": each
    // timeout is checked and removed, not just the one that counts.
    for (auto item = items.crbegin(); item != items.crend(); ++item) {
        if (!isLoginTimeout(*item))
            continue;
        bool ok = false;
        const int value = item->value.trimmed().toInt(&ok);
        if (!ok || value < 0)
            throw EDatabaseError(QStringLiteral("The Connect Timeout of a connection string must be a whole number "
                                                "of seconds, not '%1'").arg(item->value));
        if (seconds < 0)
            seconds = value; // the last one counts, as for every other item
        qsizetype end = item->end;
        if (end < odbcConnectionString.size() && odbcConnectionString.at(end) == u';')
            ++end;
        odbcConnectionString.remove(item->begin, end - item->begin);
    }
    return seconds;
}

std::unique_ptr<Provider> Provider::create(const QString &connectionString)
{
    // Provider, Data Source and Initial Catalog are ADO's items, read here
    // alone; ADO takes their values without the blanks around them.
    const QList<ConnectionString::Item> items = ConnectionString::items(connectionString);
    const ConnectionString::Item *providerItem = nullptr;
    QString folder;
    QString catalog;
    for (const ConnectionString::Item &item : items) {
        if (item.is(QLatin1StringView("provider")))
            providerItem = &item;
        else if (item.is(QLatin1StringView("data source")))
            folder = item.value.trimmed();
        else if (item.is(QLatin1StringView("initial catalog")))
            catalog = item.value.trimmed();
    }
    // Without a provider item the name is empty and matches neither branch, so providerItem is not
    // null where the ODBC branch reads its end.
    const QString provider = providerItem ? providerItem->value.trimmed() : QString();
    if (provider.compare(u"Embedded", Qt::CaseInsensitive) == 0) {
        if (folder.isEmpty())
            throw EDatabaseError(QStringLiteral("The connection string names no Data Source (server folder)"));
        return std::make_unique<EmbeddedProvider>(folder, catalog);
    }
    if (provider.compare(u"ODBC", Qt::CaseInsensitive) == 0 || provider.startsWith(u"MSDASQL", Qt::CaseInsensitive)) {
        // Everything after the provider item is the ODBC connection string.
        QString rest = connectionString.mid(providerItem->end);
        if (rest.startsWith(u';'))
            rest.remove(0, 1);
        const int loginTimeout = takeLoginTimeout(rest);
        return std::make_unique<OdbcProvider>(rest.trimmed(), loginTimeout);
    }
    throw EDatabaseError(QStringLiteral("Unknown provider '%1' in the connection string").arg(provider));
}

} // namespace Data

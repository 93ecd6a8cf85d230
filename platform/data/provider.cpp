/*
 * Chooses and opens a provider from a connection string, and undoes unfinished work through
 * AtomicScope. connectionItems() is the one scanner: parseConnectionString(), hasLoginTimeout()
 * and takeLoginTimeout() all read its items, and the positions it records let takeLoginTimeout()
 * cut items out of the text and leave the rest as written. For ODBC, create() passes that
 * remaining text on to the driver; for the embedded server it uses the parsed values.
 */
#include "provider.h"

#include "embeddedprovider.h"
#include "odbcprovider.h"

#include "platform/core/exception.h"

#include <algorithm>

namespace Data {

Provider::~Provider() = default;

namespace {
// A new number per savepoint keeps nested scopes apart, so an inner scope rolls back to its own
// point.
int savepointCounter = 0;
}

AtomicScope::AtomicScope(Provider &provider)
    : m_provider(provider)
{
    // m_own records which way was taken, and commit() and the destructor end the scope
    // accordingly.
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
    // An exception leaving a destructor ends the program, so a failed rollback is swallowed.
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
    // Set after the provider's call: if that throws, the destructor still undoes the work.
    m_done = true;
}

namespace {

// One "key=value" item with where it stands in the text, from its key to
// the end of its value (the ';' after it excluded).
struct ConnectionItem
{
    QString key;
    QString value;
    int begin = 0;
    int end = 0;
};

// "A=1; B={x;y}" gives a with 1 at 0 to 3, and b with x;y at 5 to 12, the end exclusive. Each pass
// stops at a ';' or the end of the text, and the next one skips that ';'.
QList<ConnectionItem> connectionItems(const QString &text)
{
    QList<ConnectionItem> items;
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        while (i < n && (text.at(i).isSpace() || text.at(i) == u';'))
            ++i;
        const int keyStart = i;
        while (i < n && text.at(i) != u'=' && text.at(i) != u';')
            ++i;
        const QString key = text.mid(keyStart, i - keyStart).trimmed().toLower();
        QString value;
        if (i < n && text.at(i) == u'=') {
            ++i;
            while (i < n && text.at(i) == u' ')
                ++i;
            if (i < n && (text.at(i) == u'{' || text.at(i) == u'"' || text.at(i) == u'\'')) {
                const QChar close = text.at(i) == u'{' ? u'}' : text.at(i);
                ++i;
                while (i < n) {
                    if (text.at(i) == close) {
                        // Inside quotes a doubled quote stands for one: 'it''s' gives it's.
                        if (i + 1 < n && text.at(i + 1) == close && close != u'}') {
                            value += close;
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    value += text.at(i++);
                }
                // Whatever stands between the closing mark and the next ';' is dropped.
                while (i < n && text.at(i) != u';')
                    ++i;
            } else {
                const int valueStart = i;
                while (i < n && text.at(i) != u';')
                    ++i;
                value = text.mid(valueStart, i - valueStart).trimmed();
            }
        }
        if (!key.isEmpty())
            items.append({key, value, keyStart, i});
    }
    return items;
}

} // namespace

QList<std::pair<QString, QString>> parseConnectionString(const QString &text)
{
    QList<std::pair<QString, QString>> items;
    for (const ConnectionItem &item : connectionItems(text))
        items.append({item.key, item.value});
    return items;
}

namespace {

bool isLoginTimeout(const ConnectionItem &item)
{
    return item.key == u"connect timeout" || item.key == u"connection timeout";
}

} // namespace

bool hasLoginTimeout(const QString &connectionString)
{
    const QList<ConnectionItem> items = connectionItems(connectionString);
    return std::any_of(items.cbegin(), items.cend(), isLoginTimeout);
}

int takeLoginTimeout(QString &odbcConnectionString)
{
    int seconds = -1;
    const QList<ConnectionItem> items = connectionItems(odbcConnectionString);
    // Backwards, because the positions were taken before any removal: cutting a later item leaves
    // those of the earlier ones right. Earlier duplicates are checked and removed as well.
    for (auto item = items.crbegin(); item != items.crend(); ++item) {
        if (!isLoginTimeout(*item))
            continue;
        bool ok = false;
        // An empty value fails toInt() too and throws.
        const int value = item->value.toInt(&ok);
        if (!ok || value < 0)
            throw EDatabaseError(QStringLiteral("The Connect Timeout of a connection string must be a whole number "
                                                "of seconds, not '%1'").arg(item->value));
        if (seconds < 0)
            seconds = value; // the last one counts, as for every other item
        // The ';' after the item goes with it: "a=1;Connect Timeout=5;b=2" loses positions 4 to 21
        // and becomes "a=1;b=2".
        int end = item->end;
        if (end < odbcConnectionString.size() && odbcConnectionString.at(end) == u';')
            ++end;
        odbcConnectionString.remove(item->begin, end - item->begin);
    }
    return seconds;
}

std::unique_ptr<Provider> Provider::create(const QString &connectionString)
{
    const auto items = parseConnectionString(connectionString);
    QString provider;
    QString folder;
    QString catalog;
    QStringList odbcParts;
    // A key given twice takes its last value.
    for (const auto &[key, value] : items) {
        if (key == u"provider")
            provider = value;
        else if (key == u"data source")
            folder = value;
        else if (key == u"initial catalog")
            catalog = value;
    }
    if (provider.compare(u"Embedded", Qt::CaseInsensitive) == 0) {
        if (folder.isEmpty())
            throw EDatabaseError(QStringLiteral("The connection string names no Data Source (server folder)"));
        return std::make_unique<EmbeddedProvider>(folder, catalog);
    }
    if (provider.compare(u"ODBC", Qt::CaseInsensitive) == 0 || provider.startsWith(u"MSDASQL", Qt::CaseInsensitive)) {
        // Everything after the provider item is the ODBC connection string.
        QString rest = connectionString;
        // Cut from the raw text, so quoting and key case reach the driver unchanged. The cut is at
        // the first ';', so the provider item has to come first.
        const int at = int(rest.indexOf(u';'));
        rest = at < 0 ? QString() : rest.mid(at + 1);
        const int loginTimeout = takeLoginTimeout(rest);
        return std::make_unique<OdbcProvider>(rest.trimmed(), loginTimeout);
    }
    throw EDatabaseError(QStringLiteral("Unknown provider '%1' in the connection string").arg(provider));
}

} // namespace Data

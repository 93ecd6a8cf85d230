#include "odbcprovider.h"

#include "platform/core/connectionstring.h"
#include "platform/core/exception.h"
#include "platform/core/sqlnames.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

#include <mutex>

namespace Data {

namespace {

// Qt's registry is keyed by name, and adding a connection under a name in use replaces the old
// one, so each provider takes its own number.
QAtomicInt connectionCounter;

QString errorText(const QSqlError &error)
{
    QString text = error.databaseText();
    if (text.isEmpty())
        text = error.driverText();
    return text.isEmpty() ? QStringLiteral("ODBC error") : text;
}

// The driver's failure with the server's message number (its native
// error, which SQL Server's drivers give as the message number).
EDatabaseError failure(const QSqlError &error, const QString &sql = {})
{
    EDatabaseError e(errorText(error), sql);
    bool known = false;
    const int number = error.nativeErrorCode().toInt(&known);
    if (known && number > 0)
        e.setNumber(number);
    return e;
}

// SQL Server's name for a column type as far as the driver tells it.
QString typeName(const QSqlField &field)
{
    // QODBC hands a bit column over as an int; its ODBC type tells it apart.
    constexpr int kOdbcBit = -7; // SQL_BIT
    if (field.typeID() == kOdbcBit)
        return QStringLiteral("bit");
    switch (field.metaType().id()) {
    case QMetaType::Bool:
        return QStringLiteral("bit");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QStringLiteral("int");
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QStringLiteral("bigint");
    case QMetaType::Double:
    case QMetaType::Float:
        return QStringLiteral("float");
    case QMetaType::QDateTime:
    case QMetaType::QDate:
    case QMetaType::QTime:
        return QStringLiteral("datetime");
    case QMetaType::QByteArray:
        return QStringLiteral("varbinary");
    case QMetaType::QString:
        return field.length() > 8000 || field.length() <= 0 ? QStringLiteral("text") : QStringLiteral("varchar");
    default:
        return {};
    }
}

// Some drivers hand Qt a name buffer longer than the name: the name ends at
// the first NUL.
QString driverName(const QString &name)
{
    const qsizetype end = name.indexOf(QChar(0));
    return end < 0 ? name : name.left(end);
}

// The connection string ended by ';', so that no value ends the string:
// FreeTDS 1.3 (Debian 12's) reads the value that ends a string handed over
// with its length one character too far, a NUL (a password, a user name or a
// database that no server knows) or a braced value's closing brace.
QString withClosingSemicolon(const QString &odbcConnectionString)
{
    if (odbcConnectionString.isEmpty() || odbcConnectionString.endsWith(u';'))
        return odbcConnectionString;
    return odbcConnectionString + u';';
}

// Qt's SQL module registers the clean-up of its driver list at exit when it
// first reads that list, behind a flag that no lock guards. Two threads that
// open their first connections at the same moment (the agent's lanes) can
// both register it; at exit the second run then registers it once more, and
// so on: the process spins at exit and never ends. One first reading, before
// any connection, registers it once.
void readDriverListOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { QSqlDatabase::drivers(); });
}

} // namespace

OdbcProvider::OdbcProvider(const QString &odbcConnectionString, int loginTimeout)
    : m_connectionName(QStringLiteral("hqcopy-odbc-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
    readDriverListOnce();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_connectionName);
    if (!db.isValid()) {
        QSqlDatabase::removeDatabase(m_connectionName);
        throw EDatabaseError(QStringLiteral("The ODBC driver of Qt (QODBC) is not available"));
    }
    db.setDatabaseName(withClosingSemicolon(odbcConnectionString));
    if (loginTimeout >= 0)
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(loginTimeout));
    if (!db.open()) {
        // A driver may quote the connection string: no password reaches a message.
        const EDatabaseError refused = failure(db.lastError());
        const QString text = ConnectionString::masked(refused.Message());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw numbered(EDatabaseError(text), refused.Number());
    }
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("select db_name()")) && query.next())
        m_database = query.value(0).toString();
    // Result sets then name their base tables and columns, which the data
    // sets write their changes to (as ADO's SQL Server provider asks).
    QSqlQuery browse(db);
    browse.exec(QStringLiteral("set no_browsetable on"));
}

OdbcProvider::~OdbcProvider()
{
    {
        // The inner block ends the handle before removeDatabase() below; false keeps Qt from
        // opening a closed connection just to close it.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (m_inTransaction)
            db.rollback();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

BatchResult OdbcProvider::execute(const QString &sql, const QVariantList &params)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw failure(query.lastError(), sql);
    for (const QVariant &value : params)
        query.addBindValue(value);
    if (!query.exec())
        throw failure(query.lastError(), sql);

    BatchResult batch;
    do {
        if (query.isSelect()) {
            ResultSet result;
            const QSqlRecord record = query.record();
            for (int c = 0; c < record.count(); ++c) {
                const QSqlField field = record.field(c);
                ResultColumn column;
                column.name = driverName(field.name());
                column.table = driverName(field.tableName());
                column.column = column.table.isEmpty() ? QString() : column.name;
                column.database = column.table.isEmpty() ? QString() : m_database;
                column.typeName = typeName(field);
                column.size = column.typeName == u"varchar" ? field.length() : 0;
                column.precision = field.precision();
                column.nullable = field.requiredStatus() != QSqlField::Required;
                column.identity = field.isAutoValue();
                result.columns.append(column);
            }
            while (query.next()) {
                for (int c = 0; c < record.count(); ++c)
                    result.values.append(query.value(c));
            }
            batch.resultSets.append(result);
        } else {
            batch.rowsAffected = query.numRowsAffected();
        }
    } while (query.nextResult());
    query.finish();
    // The driver's catalog calls need the connection free of the
    // statement's results: without several active result sets, a look-up
    // made before they were all read fails and the key goes unseen.
    for (ResultSet &result : batch.resultSets) {
        for (ResultColumn &column : result.columns) {
            if (!column.table.isEmpty())
                column.primaryKey = Sql::containsName(primaryKey(column.table), column.column);
        }
    }

    if (sql.trimmed().startsWith(u"insert", Qt::CaseInsensitive)) {
        QSqlQuery identity(db);
        if (identity.exec(QStringLiteral("select @@IDENTITY")) && identity.next())
            batch.lastInsertId = identity.value(0).toLongLong();
    }
    return batch;
}

QStringList OdbcProvider::primaryKey(const QString &table)
{
    // Keyed in lower case. An empty list is remembered too, so a table without a primary key is
    // looked up once.
    auto it = m_primaryKeys.find(table.toLower());
    if (it != m_primaryKeys.end())
        return *it;
    QStringList names;
    const QSqlIndex index = QSqlDatabase::database(m_connectionName, false).primaryIndex(table);
    for (int i = 0; i < index.count(); ++i)
        names.append(index.fieldName(i));
    m_primaryKeys.insert(table.toLower(), names);
    return names;
}

void OdbcProvider::beginTransaction()
{
    if (m_inTransaction)
        throw EDatabaseError(QStringLiteral("A transaction is already running on this connection"));
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.transaction())
        throw failure(db.lastError());
    m_inTransaction = true;
}

void OdbcProvider::commit()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!m_inTransaction)
        throw EDatabaseError(QStringLiteral("No transaction is running on this connection"));
    if (!db.commit())
        throw failure(db.lastError());
    m_inTransaction = false;
}

void OdbcProvider::rollback()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!m_inTransaction)
        throw EDatabaseError(QStringLiteral("No transaction is running on this connection"));
    m_inTransaction = false;
    if (!db.rollback())
        throw failure(db.lastError());
}

void OdbcProvider::savepoint(const QString &name)
{
    // The name goes into the SQL unquoted and must be a plain identifier.
    execute(QStringLiteral("save transaction ") + name, {});
}

void OdbcProvider::rollbackToSavepoint(const QString &name)
{
    execute(QStringLiteral("rollback transaction ") + name, {});
}

// SQL Server has no statement to release a savepoint; it lasts until the transaction ends.
void OdbcProvider::releaseSavepoint(const QString &)
{
}

} // namespace Data

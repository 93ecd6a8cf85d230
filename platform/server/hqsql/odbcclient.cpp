/*
 * Runs SQL batches over ODBC through Qt's QODBC plugin and gathers the replies into a BatchResult.
 * The constructor builds the connection string, registers a connection under the name in m_name
 * and opens it; execute and the destructor find it again by that name. Failures reported by Qt
 * leave as EDatabaseError, with the text errorText picks.
 */
#include "odbcclient.h"

#include "platform/core/exception.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// A value braced when it holds what would end it, as ODBC reads them.
QString odbcValue(const QString &value)
{
    if (!value.contains(u';') && !value.contains(u'{') && !value.contains(u'}') && value.trimmed() == value)
        return value;
    // A closing brace inside is doubled so that it does not end the value: a;b} becomes {a;b}}}.
    return u'{' + QString(value).replace(u'}', QLatin1String("}}")) + u'}';
}

QString errorText(const QSqlError &error)
{
    const QString text = error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
    return text.isEmpty() ? QStringLiteral("ODBC error") : text;
}

} // namespace

QString OdbcClient::connectionString(const QString &server, const QString &login, const QString &password, const QString &database)
{
    // "db1, 1444" gives host db1 and port 1444, both trimmed.
    const qsizetype comma = server.lastIndexOf(u',');
    const QString host = comma < 0 ? server : server.left(comma).trimmed();
    const QString port = comma < 0 ? QStringLiteral("1433") : server.mid(comma + 1).trimmed();
    const QString driver = qEnvironmentVariableIsEmpty("HQSQL_ODBC_DRIVER") ? QStringLiteral("FreeTDS")
                                                                            : qEnvironmentVariable("HQSQL_ODBC_DRIVER");
    // One arg call fills all places in a single pass, so a password that contains %1 is not
    // expanded again.
    QString s = QStringLiteral("Driver=%1;Server=%2;Port=%3;UID=%4;PWD=%5;ClientCharset=UTF-8")
                    .arg(odbcValue(driver), odbcValue(host), odbcValue(port), odbcValue(login), odbcValue(password));
    if (!database.isEmpty())
        s += QStringLiteral(";Database=") + odbcValue(database);
    return s;
}

OdbcClient::OdbcClient(const QString &server, const QString &login, const QString &password, const QString &database)
    : m_name(QStringLiteral("hqsql"))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
    if (!db.isValid())
        throw EDatabaseError(QStringLiteral("The ODBC driver of Qt (QODBC) is not available"));
    db.setDatabaseName(connectionString(server, login, password, database));
    if (!db.open()) {
        const QString text = errorText(db.lastError());
        // The destructor does not run when the constructor throws, so the connection is removed
        // here. The handle is let go first, because Qt wants no QSqlDatabase in use when its
        // connection is removed.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw EDatabaseError(text);
    }
}

OdbcClient::~OdbcClient()
{
    {
        // The inner block ends this handle before removeDatabase; false keeps the lookup from
        // opening a closed connection.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

BatchResult OdbcClient::execute(const QString &batch)
{
    QSqlQuery query(QSqlDatabase::database(m_name, false));
    // Must be set before exec; the rows are read once, front to back.
    query.setForwardOnly(true);
    if (!query.exec(batch))
        throw EDatabaseError(errorText(query.lastError()), batch);
    BatchResult result;
    do {
        if (query.isSelect()) {
            ResultSet set;
            const QSqlRecord record = query.record();
            for (int c = 0; c < record.count(); ++c) {
                ResultColumn column;
                column.name = record.fieldName(c);
                set.columns.append(column);
            }
            while (query.next()) {
                // Values lie flat, row after row: row r, column c is at r * columns + c.
                for (int c = 0; c < record.count(); ++c)
                    set.values.append(query.value(c));
            }
            result.resultSets.append(set);
            result.statementEnds.append({result.resultSets.size(), result.messages.size(), -1});
        } else if (query.numRowsAffected() >= 0) {
            const int n = query.numRowsAffected();
            result.rowsAffected = n;
            result.messages << (n == 1 ? QStringLiteral("(1 row affected)") : QStringLiteral("(%1 rows affected)").arg(n));
            // The sizes are taken after this statement's own output. A SELECT followed by an
            // UPDATE of 3 rows gives {1, 0, -1} and {1, 1, 3}.
            result.statementEnds.append({result.resultSets.size(), result.messages.size(), n});
        }
    } while (query.nextResult());
    return result;
}

/*
 * Talks to a database through plain ODBC handles, in one style for bulk reads and another for
 * single-row inserts. The constructor opens an environment and a connection that both operations
 * share, and each operation allocates its own statement on that connection. Return codes passed to
 * the check helpers end the process through qFatal on failure, so no error reaches the caller.
 * Texts cross the interface as UTF-8 bytes in both directions.
 */
#include "odbcclient.h"

#include <QByteArray>
#include <QtGlobal>

#include <sql.h>
#include <sqlext.h>

#include <vector>

namespace {

// Reads the first diagnostic record of the handle and ends the process with it. The buffers start
// zeroed, so the message still prints, with empty fields, when the handle holds no record.
[[noreturn]] void failed(SQLSMALLINT type, SQLHANDLE handle, const char *what)
{
    // Five characters of SQLSTATE and the closing null.
    SQLCHAR state[6] = {};
    SQLCHAR text[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
    qFatal("ODBC %s: [%s] %d %s", what, reinterpret_cast<const char *>(state), int(native), reinterpret_cast<const char *>(text));
}

// SQL_SUCCEEDED also accepts SQL_SUCCESS_WITH_INFO, so a warning does not stop the program. The
// handle must be the one the call reports its diagnostics on.
void checked(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char *what)
{
    if (!SQL_SUCCEEDED(rc))
        failed(type, handle, what);
}

// A statement handle, freed on every way out.
class Statement
{
public:
    explicit Statement(SQLHDBC dbc)
    {
        // No statement exists yet when this fails, so the diagnostics are read from the
        // connection.
        checked(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &m_handle), SQL_HANDLE_DBC, dbc, "statement");
    }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, m_handle); }
    // A copy would free the same handle a second time.
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    SQLHSTMT get() const { return m_handle; }
    void check(SQLRETURN rc, const char *what) const { checked(rc, SQL_HANDLE_STMT, m_handle, what); }

private:
    SQLHSTMT m_handle = SQL_NULL_HSTMT;
};

// The slot of one text value in a bound array: row r starts at byte r * 256, so row 3 starts at
// 768.
constexpr SQLLEN kTextBytes = 256;

} // namespace

OdbcClient::OdbcClient(const QString &connection)
{
    checked(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env), SQL_HANDLE_ENV, m_env, "environment");
    // The version has to be set before a connection handle can be allocated from the environment.
    SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    checked(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc), SQL_HANDLE_ENV, m_env, "connection");
    QByteArray text = connection.toUtf8();
    checked(SQLDriverConnect(m_dbc, nullptr, reinterpret_cast<SQLCHAR *>(text.data()), SQLSMALLINT(text.size()), nullptr, 0,
                           nullptr, SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, m_dbc, "connect");
}

OdbcClient::~OdbcClient()
{
    // ODBC wants this order: disconnect, then free the connection, then the environment it came
    // from.
    SQLDisconnect(m_dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, m_env);
}

int OdbcClient::readAll(const QString &select, int rowsAtOnce)
{
    Statement s(m_dbc);
    const SQLULEN rowset = SQLULEN(rowsAtOnce);
    // One slot per row and column; 1000 rows make 256,000 bytes for each text column. The driver
    // writes into these arrays during SQLFetch, so they must not be resized once bound.
    std::vector<char> codes(rowset * kTextBytes), names(rowset * kTextBytes);
    std::vector<SQLLEN> codeLengths(rowset), nameLengths(rowset), priceLengths(rowset);
    std::vector<double> prices(rowset);
    SQLULEN fetched = 0;
    SQLSetStmtAttr(s.get(), SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN, 0);
    s.check(SQLSetStmtAttr(s.get(), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0), "row array");
    // Each fetch stores here how many rows of the arrays it filled; the last block is usually
    // short.
    s.check(SQLSetStmtAttr(s.get(), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "rows fetched");
    QByteArray sql = select.toUtf8();
    s.check(SQLExecDirect(s.get(), reinterpret_cast<SQLCHAR *>(sql.data()), SQLINTEGER(sql.size())), "select");
    s.check(SQLBindCol(s.get(), 1, SQL_C_CHAR, codes.data(), kTextBytes, codeLengths.data()), "bind");
    s.check(SQLBindCol(s.get(), 2, SQL_C_CHAR, names.data(), kTextBytes, nameLengths.data()), "bind");
    s.check(SQLBindCol(s.get(), 3, SQL_C_DOUBLE, prices.data(), 0, priceLengths.data()), "bind");
    int rows = 0;
    double sum = 0;
    for (;;) {
        const SQLRETURN rc = SQLFetch(s.get());
        // The end of the result is not a success code, so it is tested before the check. With 2500
        // rows and blocks of 1000, the fetches give 1000, 1000 and 500 rows, and the fourth ends
        // the loop.
        if (rc == SQL_NO_DATA)
            break;
        s.check(rc, "fetch");
        for (SQLULEN r = 0; r < fetched; ++r) {
            // Each value becomes what a program works with, as in process.
            const QString code = QString::fromUtf8(&codes[r * kTextBytes], qMax<SQLLEN>(0, codeLengths[r]));
            const QString name = QString::fromUtf8(&names[r * kTextBytes], qMax<SQLLEN>(0, nameLengths[r]));
            // Code "A1", name "Pen" and price 9.5 add 2 + 3 + 9.5 = 14.5; a null price adds 0.
            sum += double(code.size() + name.size()) + (priceLengths[r] == SQL_NULL_DATA ? 0 : prices[r]);
        }
        rows += int(fetched);
    }
    // An empty result gives 0, and a negative total gives -1 in place of the row count.
    return sum >= 0 ? rows : -1;
}

void OdbcClient::insertRows(const QString &insert, const QString &codePrefix, int first, int count)
{
    Statement s(m_dbc);
    // Autocommit belongs to the connection, so it stays on for later statements too.
    checked(SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0), SQL_HANDLE_DBC,
          m_dbc, "autocommit");
    SQLSetStmtAttr(s.get(), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
    SQLSetStmtAttr(s.get(), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
    QByteArray sql = insert.toUtf8();
    s.check(SQLPrepare(s.get(), reinterpret_cast<SQLCHAR *>(sql.data()), SQLINTEGER(sql.size())), "prepare");
    char code[64];
    char name[256];
    double price = 9.5;
    SQLLEN codeLength = 0, nameLength = 0, priceLength = 0;
    // Binding hands over addresses, not values: each SQLExecute reads the buffers and lengths as
    // they are at that moment, so the loop just refills them.
    s.check(SQLBindParameter(s.get(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, code, sizeof code, &codeLength), "bind");
    s.check(SQLBindParameter(s.get(), 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0, name, sizeof name, &nameLength), "bind");
    s.check(SQLBindParameter(s.get(), 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &price, 0, &priceLength), "bind");
    for (int i = 0; i < count; ++i) {
        // Prefix "P", first 100 and count 3 give P100, P101 and P102, while the names count from
        // 0.
        const QByteArray c = (codePrefix + QString::number(first + i)).toUtf8();
        const QByteArray n = QStringLiteral("新商品%1").arg(i).toUtf8();
        qstrncpy(code, c.constData(), sizeof code);
        qstrncpy(name, n.constData(), sizeof name);
        codeLength = SQLLEN(qstrlen(code));
        nameLength = SQLLEN(qstrlen(name));
        s.check(SQLExecute(s.get()), "insert");
    }
}

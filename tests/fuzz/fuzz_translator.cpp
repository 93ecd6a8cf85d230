// The translator, on a scratch server with the demo schema. Each statement
// of the input is translated as the executor would, and every translation is
// run inside a transaction that is rolled back afterwards. A translation may
// be refused and SQLite may refuse what it gets; what must never happen is a
// translation that holds more than one statement or ends the transaction.

#include "fuzzsupport.h"

#include "capture/procedures/captureprocedures.h"
#include "platform/core/exception.h"
#include "platform/server/executor.h"
#include "platform/server/session.h"
#include "platform/server/session_p.h"
#include "platform/server/translator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>

using namespace Server::Internal;

namespace {

struct ScratchServer
{
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/hqfuzz-XXXXXX")};
    std::unique_ptr<Server::Session> session;
};

// Destroyed at exit, which removes the folder.
std::unique_ptr<ScratchServer> server;

QString script(const char *name)
{
    QFile file(QStringLiteral(HQCOPY_SOURCE_DIR "/db/sql/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        Fuzz::fail("cannot read the demo schema", file.fileName());
    return QString::fromUtf8(file.readAll());
}

// A runaway query (a recursive CTE, a huge string) is cut short, not fuzzed.
int interrupt(void *steps)
{
    return ++*static_cast<int *>(steps) > 2000;
}

// The condition of IF ... : up to the first word at the top level that
// starts its statement.
Tokens ifCondition(const Tokens &sig)
{
    static const QStringList starters = {"select", "insert", "update", "delete", "begin", "exec", "execute",
                                         "print", "create", "drop", "alter", "if", "set", "commit", "rollback"};
    int depth = 0;
    for (qsizetype k = 1; k < sig.size(); ++k) {
        if (sig.at(k).isPunct("("))
            ++depth;
        else if (sig.at(k).isPunct(")"))
            --depth;
        else if (depth == 0 && sig.at(k).kind == Token::Kind::Word && starters.contains(sig.at(k).text.toLower()))
            return sig.mid(1, k - 1);
    }
    return sig.mid(1);
}

// What the executor hands to the translator for a statement; empty for a
// statement that it runs itself (procedures, blocks, transactions, USE).
QStringList translate(Translator &tr, const Tokens &sig)
{
    const QString head = sig.first().kind == Token::Kind::Word ? sig.first().text.toLower() : QString();
    const QString second = sig.size() > 1 && sig.at(1).kind == Token::Kind::Word ? sig.at(1).text.toLower() : QString();
    static const QStringList data = {"select", "insert", "update", "delete", "with"};
    if (data.contains(head))
        return {tr.statement(sig)};
    if (head == u"create" && second == u"table")
        return {tr.createTable(sig)};
    if ((head == u"create" && second != u"database" && second != u"trigger")
        || (head == u"drop" && (second == u"table" || second == u"view" || second == u"index")))
        return {tr.statement(sig)};
    if (head == u"alter" && second == u"table")
        return tr.alterTable(sig);
    if (head == u"print")
        return {QStringLiteral("SELECT ") + tr.expression(sig.mid(1))};
    if (head == u"if")
        return {QStringLiteral("SELECT CASE WHEN ") + tr.expression(ifCondition(sig)) + QLatin1String(" THEN 1 ELSE 0 END")};
    return {};
}

void run(Server::SessionPrivate &d, const QString &sql)
{
    try {
        d.exec(sql);
    } catch (const EDatabaseError &e) {
        if (e.Message().contains(QLatin1String("more than one statement")))
            Fuzz::fail("a translation holds more than one statement", sql);
    }
    Fuzz::require(d.session().inTransaction(), "a translation ended the transaction", sql);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Built into the target, the server finds no procedure module beside it.
    Capture::registerProcedures();
    server = std::make_unique<ScratchServer>();
    Server::Session::createServer(server->dir.path(), {QStringLiteral("zndata"), QStringLiteral("znsys")});
    {
        Server::Session setup(server->dir.path(), QStringLiteral("zndata"));
        for (const char *name : {"zndata_schema.sql", "znsys_schema.sql", "zndata_demo.sql", "znsys_demo.sql"})
            setup.execute(script(name));
    }
    server->session = std::make_unique<Server::Session>(server->dir.path(), QStringLiteral("zndata"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<Tokens> statements;
    try {
        statements = splitStatements(Fuzz::text(data, size));
    } catch (const EDatabaseError &) {
        return 0;
    }
    Server::SessionPrivate &d = server->session->internals();
    int steps = 0;
    sqlite3_progress_handler(d.handle(), 1000, interrupt, &steps);
    sqlite3_limit(d.handle(), SQLITE_LIMIT_LENGTH, 1 << 20);
    Translator tr(d.translatorSession());
    server->session->beginTransaction();
    for (const Tokens &statement : std::as_const(statements)) {
        QStringList translations;
        try {
            translations = translate(tr, significant(statement));
        } catch (const EDatabaseError &) {
            continue;
        }
        for (const QString &sql : std::as_const(translations))
            run(d, sql);
    }
    server->session->rollback();
    return 0;
}

// The procedures that clients call by RPC: sp_executesql, the prepared
// statements, and the server's procedures by name.

#include "connection.h"

#include "catalog.h"
#include "reply.h"
#include "tokens.h"
#include "wire.h"

#include "platform/core/exception.h"
#include "platform/core/tsql.h"
#include "platform/server/session.h"

#include <QRegularExpression>

namespace Tds {

namespace {

// Reduces a possibly qualified name to the lower-case key that call() compares:
// "master..[SP_Prepare]" becomes "sp_prepare". The schema and database parts are dropped here, so
// this key only picks a handler. The SQL for other procedures is built from procName instead.
QString procedureName(const QString &name)
{
    QString last = name.section(u'.', -1).trimmed();
    if (last.startsWith(u'[') && last.endsWith(u']'))
        last = last.mid(1, last.size() - 2);
    return last.toLower();
}

// Error 201 for a required parameter; being noreturn, it lets the callers read the value right
// after their check without another branch.
[[noreturn]] void missingParameter(const QString &procedure, const QString &parameter)
{
    throw numbered(EDatabaseError(QStringLiteral("Procedure or function '%1' expects parameter '%2', which was not supplied.")
                                      .arg(procedure, parameter)),
                   201);
}

// Looks the parameter up by position and ignores the name it came with; `name` only serves the
// error text. An absent parameter and a null one are refused alike.
QString textParameter(const RpcCall &call, qsizetype at, const QString &name)
{
    if (at >= call.parameters.size() || call.parameters.at(at).value.isNull())
        missingParameter(call.name(), name);
    return call.parameters.at(at).value.toString();
}

// Reads the handle at a position. A value that does not convert to an integer gets error 8179, the
// same as a handle nobody holds, because neither can name a prepared statement.
int handleParameter(const RpcCall &call, qsizetype at)
{
    if (at >= call.parameters.size() || call.parameters.at(at).value.isNull())
        missingParameter(call.name(), QStringLiteral("@handle"));
    bool ok = false;
    const int handle = call.parameters.at(at).value.toInt(&ok);
    if (!ok)
        throw numbered(EDatabaseError(QStringLiteral("Could not find prepared statement with handle %1.")
                                          .arg(call.parameters.at(at).value.toString())),
                       8179);
    return handle;
}

// The type sent with a new handle: a four-byte integer, whatever type the client declared for the
// parameter.
TypeInfo intType()
{
    TypeInfo t;
    t.code = Type::IntN;
    t.length = 4;
    return t;
}

} // namespace

// Runs one call and writes its whole reply: results or errors first, then the return status, the
// output parameters and the closing DoneProc. The handlers for prepared statements turn database
// errors into error tokens, so that this tail is still written after a failure. `last` decides
// whether the closing token announces more results.
void Connection::call(const RpcCall &asked, ReplyBuilder &reply, bool last)
{
    RpcCall c = asked; // what comes back of its output parameters
    reply.setInProcedure(true);
    const QString name = c.procId ? QString() : procedureName(c.procName);
    // A call by id and a call by name meet here: id 12 and "sp_execute" both reach
    // executePrepared. Zero means the name matched none of these, and an id without a case below
    // falls to the default error.
    const quint16 id = c.procId ? c.procId
                       : name == QLatin1String("sp_executesql") ? Proc::ExecuteSql
                       : name == QLatin1String("sp_prepare")    ? Proc::Prepare
                       : name == QLatin1String("sp_execute")    ? Proc::Execute
                       : name == QLatin1String("sp_prepexec")   ? Proc::PrepExec
                       : name == QLatin1String("sp_unprepare")  ? Proc::Unprepare
                       : name == QLatin1String("sp_cursoropen") ? Proc::CursorOpen
                       : name == QLatin1String("sp_cursorfetch") ? Proc::CursorFetch
                       : name == QLatin1String("sp_cursoroption") ? Proc::CursorOption
                       : name == QLatin1String("sp_cursorclose") ? Proc::CursorClose
                                                                : 0;
    switch (id) {
    case Proc::ExecuteSql: executeSql(c, reply); break;
    case Proc::Prepare: prepare(c, reply, false); break;
    case Proc::PrepExec: prepare(c, reply, true); break;
    case Proc::Execute: executePrepared(c, reply); break;
    case Proc::Unprepare: unprepare(c, reply); break;
    case Proc::CursorOpen: cursorOpen(c, reply); break;
    case Proc::CursorFetch: cursorFetch(c, reply); break;
    case Proc::CursorOption: cursorOption(c, reply); break;
    case Proc::CursorClose: cursorClose(c, reply); break;
    case 0:
        // Reached only when called by name, so `name` is filled in. Catalog procedures are
        // answered by Catalog; other names become an exec statement.
        if (Catalog::isCatalogProcedure(name))
            catalogProcedure(name, c, reply);
        else
            namedProcedure(c, reply);
        break;
    default:
        reply.error(50000, QStringLiteral("This server does not support the procedure %1.").arg(c.name()));
        break;
    }
    reply.setInProcedure(false);
    reply.tokens().returnStatus(reply.hadError() ? 1 : 0);
    // Must follow the handler, which may have replaced a value in `c`, as prepare does with the
    // handle.
    returnOutputs(c, reply);
    if (last)
        reportStateChanges(reply.tokens());
    reply.finish(Token::DoneProc, inTransaction() ? DoneStatus::InTransaction : 0, !last);
}

void Connection::rpc(const Message &message)
{
    const QList<RpcCall> calls = parseRpc(message.payload, m_settings.largestRequest);
    TokenWriter out = reply();
    // The reset goes before the first call, so that the whole message runs on the reset session.
    // It concerns the message, not each call in it.
    if (message.firstStatus & (PacketStatus::ResetConnection | PacketStatus::ResetConnectionKeepTransaction))
        resetSession(out);
    ReplyBuilder reply(out);
    for (qsizetype i = 0; i < calls.size(); ++i) {
        reply.nextResult();
        call(calls.at(i), reply, i + 1 == calls.size());
    }
    // Without calls nothing has closed the reply, so a plain Done does.
    if (calls.isEmpty())
        reply.finish(Token::Done, 0);
    send(out.take());
}

// Pairs each value with a name and runs the statement. A name sent with the value wins; otherwise
// the definition at the same index gives it. `values` must therefore start at the first real
// argument, with the leading handle or statement text already cut off.
void Connection::runNamed(ReplyBuilder &reply, const QString &sql, const QStringList &names, const QList<RpcParameter> &values)
{
    QList<std::pair<QString, QVariant>> named;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const RpcParameter &p = values.at(i);
        const QString name = !p.name.isEmpty() ? p.name : i < names.size() ? names.at(i) : QString();
        if (name.isEmpty())
            throw EDatabaseError(QStringLiteral("Parameter %1 of the call has neither a name nor a definition.").arg(i + 1));
        // Both spellings are accepted: "id" and "@id" bind as "@id".
        named.append({name.startsWith(u'@') ? name : u'@' + name, p.value});
    }
    if (run(reply, [&](BatchResult &result) { m_session->executeNamed(sql, named, result); }))
        noteBrowseOption(sql);
}

void Connection::returnOutputs(const RpcCall &c, ReplyBuilder &reply)
{
    // The server's statements assign no variables: an output parameter
    // comes back with the value it was given, as a handle does once set.
    for (qsizetype i = 0; i < c.parameters.size(); ++i) {
        const RpcParameter &p = c.parameters.at(i);
        // The ordinal counts all parameters, not just the outputs: if only the third is an output,
        // it is returned with 2.
        if (p.output)
            reply.tokens().returnValue(int(i), p.name, p.type, p.value);
    }
}

void Connection::executeSql(RpcCall &c, ReplyBuilder &reply)
{
    try {
        const QString sql = textParameter(c, 0, QStringLiteral("@statement"));
        const QString definitions = c.parameters.size() > 1 ? c.parameters.at(1).value.toString() : QString();
        // The first two parameters are the statement and its definitions, so the values begin at
        // index 2. When there are fewer, mid() gives an empty list.
        runNamed(reply, sql, parameterNames(definitions), c.parameters.mid(2));
    } catch (const EDatabaseError &e) {
        reply.error(e);
    }
}

// Positions are handle, definitions, statement, then the values for an immediate run. Without
// `execute` the statement is only described, and its columns are sent if it has some.
void Connection::prepare(RpcCall &c, ReplyBuilder &reply, bool execute)
{
    try {
        if (c.parameters.isEmpty())
            missingParameter(c.name(), QStringLiteral("@handle"));
        const QString definitions = c.parameters.size() > 1 ? c.parameters.at(1).value.toString() : QString();
        const QString sql = textParameter(c, 2, QStringLiteral("@stmt"));
        const Prepared prepared{sql, parameterNames(definitions)};
        // Describing comes before a handle is taken, so a statement that fails here leaves no
        // entry in m_prepared.
        const QList<ResultColumn> columns = execute ? QList<ResultColumn>() : m_session->describe(sql);
        const int handle = m_nextHandle++;
        m_prepared.insert(handle, prepared);
        // The handle goes back in place of the one asked for.
        RpcParameter &h = c.parameters.first();
        // Set before the statement runs: if the run fails, the entry stays in m_prepared, and the
        // client still gets the handle back when it marked the parameter as output.
        h.value = handle;
        h.type = intType();
        if (execute)
            runNamed(reply, sql, prepared.parameterNames, c.parameters.mid(3));
        else if (!columns.isEmpty())
            reply.tokens().columns(columns);
    } catch (const EDatabaseError &e) {
        reply.error(e);
    }
}

void Connection::executePrepared(RpcCall &c, ReplyBuilder &reply)
{
    try {
        const int handle = handleParameter(c, 0);
        const auto it = m_prepared.constFind(handle);
        if (it == m_prepared.constEnd())
            throw numbered(EDatabaseError(QStringLiteral("Could not find prepared statement with handle %1.").arg(handle)), 8179);
        // The text and names are passed by reference into m_prepared, so nothing that runs under
        // this call may insert or remove entries there.
        runNamed(reply, it->sql, it->parameterNames, c.parameters.mid(1));
    } catch (const EDatabaseError &e) {
        reply.error(e);
    }
}

void Connection::unprepare(RpcCall &c, ReplyBuilder &reply)
{
    try {
        const int handle = handleParameter(c, 0);
        // remove() reports whether the handle was there, so dropping the same handle twice gives
        // error 8179 the second time.
        if (!m_prepared.remove(handle))
            throw numbered(EDatabaseError(QStringLiteral("Could not find prepared statement with handle %1.").arg(handle)), 8179);
    } catch (const EDatabaseError &e) {
        reply.error(e);
    }
}

void Connection::catalogProcedure(const QString &name, const RpcCall &c, ReplyBuilder &reply)
{
    QHash<QString, QVariant> arguments;
    for (qsizetype i = 0; i < c.parameters.size(); ++i) {
        const RpcParameter &p = c.parameters.at(i);
        // Named arguments are keyed without @ in lower case, unnamed ones by their position from
        // 1: "@Table_Name" becomes "table_name", an unnamed second one "2". If a key repeats, the
        // later value replaces the earlier.
        arguments.insert(p.name.isEmpty() ? QString::number(i + 1) : p.name.mid(p.name.startsWith(u'@') ? 1 : 0).toLower(), p.value);
    }
    catalogBatch(name, arguments, reply);
}

// Takes arguments already keyed, so it depends on no RpcCall. The Catalog lives only for this run
// and adds a single result set.
void Connection::catalogBatch(const QString &name, const QHash<QString, QVariant> &arguments, ReplyBuilder &reply)
{
    run(reply, [&](BatchResult &result) {
        Catalog catalog(*m_session);
        result.resultSets.append(catalog.call(name, arguments));
    });
}

void Connection::namedProcedure(RpcCall &c, ReplyBuilder &reply)
{
    // The name as the client wrote it, each part delimited again: it
    // reaches the batch as a name and nothing else.
    QStringList parts;
    for (QString part : c.procName.split(u'.')) {
        part = part.trimmed();
        // Undoes the client's delimiting before it is applied again, or the brackets would become
        // part of the name: "[my]]proc]" is read as "my]proc".
        if (part.startsWith(u'[') && part.endsWith(u']'))
            part = part.mid(1, part.size() - 2).replace(QLatin1String("]]"), QLatin1String("]"));
        // An empty part stays empty rather than delimited, so that "db..proc" keeps both its dots
        // and its default schema.
        parts << (part.isEmpty() ? QString() : Tsql::bracketed(part));
    }
    QString sql = QStringLiteral("exec ") + parts.join(u'.');
    QVariantList values;
    for (qsizetype i = 0; i < c.parameters.size(); ++i) {
        // Values travel beside the text, one marker each: two parameters give " ?, ?" after the
        // name.
        sql += (i == 0 ? QStringLiteral(" ?") : QStringLiteral(", ?"));
        values << c.parameters.at(i).value;
    }
    run(reply, [&](BatchResult &result) { m_session->execute(sql, values, result); });
}

} // namespace Tds

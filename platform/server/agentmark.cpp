#include "agentmark.h"

#include "lexer.h"
#include "session_p.h"

#include "platform/core/exception.h"

#include <sqlite3.h>

#include <array>

namespace Server::Internal {

namespace {

using Kind = Token::Kind;

// The mark's condition, token by token, as SQLite's own SQL reads it
// (x'..' is a blob there).
struct Expected
{
    Kind kind;
    const char *text;
};
constexpr std::array<Expected, 13> kMarkCondition{{
    {Kind::Word, "substr"},
    {Kind::Punct, "("},
    {Kind::Word, "hq_context_info"},
    {Kind::Punct, "("},
    {Kind::Punct, ")"},
    {Kind::Punct, ","},
    {Kind::Number, "1"},
    {Kind::Punct, ","},
    {Kind::Number, "6"},
    {Kind::Punct, ")"},
    {Kind::Word, "IS"},
    {Kind::Word, "NOT"},
    {Kind::Blob, "x'485153594e43'"}, // "HQSYNC"
}};

bool is(const Sql::TokenView &t, Kind kind, const char *text)
{
    return t.kind == kind && Sql::isAsciiWord(t.text, QLatin1StringView(text));
}

bool atEnd(const Sql::TokenView &t)
{
    return t.kind == Kind::End || t.kind == Kind::Unclosed;
}

// Past a parenthesised condition whose "(" was just read: whether it closes.
bool skipParenthesised(Sql::Lexer &tokens)
{
    int depth = 1;
    for (Sql::TokenView t = tokens.nextSignificant(); !atEnd(t); t = tokens.nextSignificant()) {
        if (t.isPunct(QLatin1StringView("(")))
            ++depth;
        else if (t.isPunct(QLatin1StringView(")")) && --depth == 0)
            return true;
    }
    return false;
}

// Whether a connection's mark makes it one of the agent's.
bool isMarked(const SessionPrivate &d)
{
    return d.contextInfo.startsWith("HQSYNC");
}

// Whether every trigger of the schema skips the agent; answered again only
// when the schema has changed.
bool triggersSkipAgent(SessionPrivate &d, const char *schema)
{
    const QString quoted = quoteName(QString::fromUtf8(schema));
    const qint64 version = d.scalar(QStringLiteral("PRAGMA %1.schema_version").arg(quoted)).toLongLong();
    const auto known = d.agentTriggerChecks.constFind(quoted);
    if (known != d.agentTriggerChecks.constEnd() && known->version == version)
        return known->skipAgent;
    BatchResult triggers;
    int next = 0;
    d.runNative(QStringLiteral("SELECT sql FROM %1.sqlite_master WHERE type = 'trigger'").arg(quoted), {}, &next, &triggers);
    bool skip = true;
    if (!triggers.resultSets.isEmpty()) {
        const ResultSet &rows = triggers.resultSets.first();
        for (int r = 0; r < rows.rowCount() && skip; ++r)
            skip = triggerSkipsAgent(rows.value(r, 0).toString());
    }
    d.agentTriggerChecks.insert(quoted, {version, skip});
    return skip;
}

// Every database but temp, whose triggers are the connection's own, is
// write-locked by this connection and holds only triggers that skip the
// agent.
bool agentCanSkipTriggers(SessionPrivate &d)
{
    for (int i = 0; const char *schema = sqlite3_db_name(d.db, i); ++i) {
        if (i == 1)
            continue; // temp
        if (sqlite3_txn_state(d.db, schema) != SQLITE_TXN_WRITE || !triggersSkipAgent(d, schema))
            return false;
    }
    return true;
}

} // namespace

QString agentMarkCondition()
{
    return QStringLiteral("substr(hq_context_info(), 1, 6) IS NOT x'485153594e43'");
}

bool triggerSkipsAgent(QStringView createTrigger)
{
    // A stored trigger is SQLite's own text: read in its dialect.
    Sql::Lexer tokens(createTrigger, Sql::Dialect::Sqlite);
    Sql::TokenView t = tokens.nextSignificant();
    // SQLite takes WHEN for a keyword only; a bare one is the clause's.
    while (!atEnd(t) && !t.isWord(QLatin1StringView("when")) && !t.isWord(QLatin1StringView("begin")))
        t = tokens.nextSignificant();
    if (!t.isWord(QLatin1StringView("when")))
        return false;
    for (const Expected &e : kMarkCondition) {
        if (!is(tokens.nextSignificant(), e.kind, e.text))
            return false;
    }
    t = tokens.nextSignificant();
    if (t.isWord(QLatin1StringView("and"))) {
        if (!tokens.nextSignificant().isWord(QLatin1StringView("not"))
            || !tokens.nextSignificant().isPunct(QLatin1StringView("(")) || !skipParenthesised(tokens))
            return false;
        t = tokens.nextSignificant();
    }
    return t.isWord(QLatin1StringView("begin"));
}

void switchAgentTriggers(SessionPrivate &d)
{
    // Cheapest first: outside a transaction, nothing is read. A check that
    // fails leaves the triggers on, which is never wrong.
    bool off = false;
    try {
        off = isMarked(d) && sqlite3_get_autocommit(d.db) == 0 && agentCanSkipTriggers(d);
    } catch (const EDatabaseError &) {
        off = false;
    }
    if (off == d.agentTriggersOff)
        return;
    // SQLite prepares again every statement of the connection for it.
    sqlite3_db_config(d.db, SQLITE_DBCONFIG_ENABLE_TRIGGER, off ? 0 : 1, nullptr);
    d.agentTriggersOff = off;
}

} // namespace Server::Internal

#include "agentmark.h"

#include "lexer.h"
#include "session_p.h"

#include "platform/core/exception.h"

#include <sqlite3.h>

#include <array>

namespace Server::Internal {

namespace {

// Just enough of SQLite's tokens to read a trigger's WHEN clause: texts,
// quoted names and comments are skipped whole, so nothing inside them is
// taken for a keyword. (The server's lexer reads T-SQL; a stored trigger is
// SQLite's own text, with x'..' blobs and backquoted names.)
struct SqliteToken
{
    enum class Kind { Word, Name, Text, Blob, Number, Punct, End };
    Kind kind = Kind::End;
    QStringView text;

    bool is(Kind k, QStringView t) const { return kind == k && text.compare(t, Qt::CaseInsensitive) == 0; }
    bool isWord(QStringView t) const { return is(Kind::Word, t); }
    bool isPunct(char16_t c) const { return kind == Kind::Punct && text.front() == c; }
};

class Tokenizer
{
public:
    explicit Tokenizer(QStringView sql) : m_sql(sql) {}

    SqliteToken next()
    {
        skipBlanks();
        if (m_at >= m_sql.size())
            return {};
        const char16_t c = m_sql.at(m_at).unicode();
        if (c == u'\'')
            return quoted(SqliteToken::Kind::Text, u'\'', 0);
        if (c == u'"' || c == u'`')
            return quoted(SqliteToken::Kind::Name, c, 0);
        if (c == u'[')
            return quoted(SqliteToken::Kind::Name, u']', 0);
        if ((c == u'x' || c == u'X') && m_at + 1 < m_sql.size() && m_sql.at(m_at + 1) == u'\'')
            return quoted(SqliteToken::Kind::Blob, u'\'', 1);
        if (c >= u'0' && c <= u'9')
            return run(SqliteToken::Kind::Number);
        if (isWordChar(c))
            return run(SqliteToken::Kind::Word);
        return {SqliteToken::Kind::Punct, m_sql.sliced(m_at++, 1)};
    }

private:
    static bool isWordChar(char16_t c)
    {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$'
               || c >= 0x80;
    }

    void skipBlanks()
    {
        while (m_at < m_sql.size()) {
            const QStringView rest = m_sql.sliced(m_at);
            if (rest.front().isSpace()) {
                ++m_at;
            } else if (rest.startsWith(u"--")) {
                const qsizetype end = rest.indexOf(u'\n');
                m_at = end < 0 ? m_sql.size() : m_at + end + 1;
            } else if (rest.startsWith(u"/*")) {
                const qsizetype end = rest.indexOf(u"*/", 2);
                m_at = end < 0 ? m_sql.size() : m_at + end + 2;
            } else {
                return;
            }
        }
    }

    // From the opening quote (after `prefix` characters) to its close; a
    // doubled close stands for itself. Unclosed: the end.
    SqliteToken quoted(SqliteToken::Kind kind, char16_t close, qsizetype prefix)
    {
        const qsizetype from = m_at + prefix + 1;
        for (qsizetype i = from; i < m_sql.size(); ++i) {
            if (m_sql.at(i) != close)
                continue;
            if (close != u']' && i + 1 < m_sql.size() && m_sql.at(i + 1) == close) {
                ++i;
                continue;
            }
            m_at = i + 1;
            return {kind, m_sql.sliced(from, i - from)};
        }
        m_at = m_sql.size();
        return {};
    }

    SqliteToken run(SqliteToken::Kind kind)
    {
        const qsizetype from = m_at;
        while (m_at < m_sql.size() && isWordChar(m_sql.at(m_at).unicode()))
            ++m_at;
        return {kind, m_sql.sliced(from, m_at - from)};
    }

    QStringView m_sql;
    qsizetype m_at = 0;
};

// The mark's condition, token by token.
struct Expected
{
    SqliteToken::Kind kind;
    const char16_t *text;
};
constexpr std::array<Expected, 13> kMarkCondition{{
    {SqliteToken::Kind::Word, u"substr"},
    {SqliteToken::Kind::Punct, u"("},
    {SqliteToken::Kind::Word, u"hq_context_info"},
    {SqliteToken::Kind::Punct, u"("},
    {SqliteToken::Kind::Punct, u")"},
    {SqliteToken::Kind::Punct, u","},
    {SqliteToken::Kind::Number, u"1"},
    {SqliteToken::Kind::Punct, u","},
    {SqliteToken::Kind::Number, u"6"},
    {SqliteToken::Kind::Punct, u")"},
    {SqliteToken::Kind::Word, u"IS"},
    {SqliteToken::Kind::Word, u"NOT"},
    {SqliteToken::Kind::Blob, u"485153594e43"}, // "HQSYNC"
}};

// Past a parenthesised condition whose "(" was just read: whether it closes.
bool skipParenthesised(Tokenizer &tokens)
{
    int depth = 1;
    for (SqliteToken t = tokens.next(); t.kind != SqliteToken::Kind::End; t = tokens.next()) {
        if (t.isPunct(u'('))
            ++depth;
        else if (t.isPunct(u')') && --depth == 0)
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
    Tokenizer tokens(createTrigger);
    SqliteToken t = tokens.next();
    // SQLite takes WHEN for a keyword only; a bare one is the clause's.
    while (t.kind != SqliteToken::Kind::End && !t.isWord(u"when") && !t.isWord(u"begin"))
        t = tokens.next();
    if (!t.isWord(u"when"))
        return false;
    for (const Expected &e : kMarkCondition) {
        if (!tokens.next().is(e.kind, e.text))
            return false;
    }
    t = tokens.next();
    if (t.isWord(u"and")) {
        if (!tokens.next().isWord(u"not") || !tokens.next().isPunct(u'(') || !skipParenthesised(tokens))
            return false;
        t = tokens.next();
    }
    return t.isWord(u"begin");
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

// What network clients need of a session: a statement's columns before it
// runs, named parameters, the results of a batch that failed halfway, the
// commits counted, and a way to cancel a running statement.

#include "errornumbers.h"
#include "executor.h"
#include "loginstatements.h"
#include "trace.h"
#include "lexer.h"
#include "session.h"
#include "session_p.h"
#include "translator.h"

#include "platform/core/exception.h"

#include <QHash>

#include <sqlite3.h>

namespace Server {

using namespace Internal;

namespace {

// A name such as @id counts; one such as @@ROWCOUNT does not and stays in the text as written.
bool isVariable(const Token &t)
{
    return t.kind == Token::Kind::Word && t.text.startsWith(u'@') && !t.text.startsWith(QLatin1String("@@"));
}

// The batch with each named parameter as a marker.
QString withMarkers(const QString &sql)
{
    QString out;
    for (const Token &t : tokenize(sql))
        out += isVariable(t) ? QStringLiteral("?") : t.text;
    return out;
}

} // namespace

// Only prepares the query and reads its column metadata: nothing is stepped, so the markers need
// no values. The first statement with significant tokens decides, so a batch that starts with
// DECLARE gives an empty list even if a SELECT follows.
QList<ResultColumn> Session::describe(const QString &sql)
{
    return numberedFailures([&]() -> QList<ResultColumn> {
        for (const Tokens &statement : splitStatements(withMarkers(sql))) {
            const Tokens sig = significant(statement);
            if (sig.isEmpty())
                continue;
            if (!sig.first().isWord("select") && !sig.first().isWord("with"))
                return {};
            Translator tr(d->translatorSession());
            const QString native = tr.statement(sig);
            sqlite3_stmt *stmt = d->prepare(native);
            // A copy: describe returns a reference into m_described, and release may finalize the
            // statement, which removes that entry.
            const QList<ResultColumn> columns = d->describe(stmt).columns;
            d->release(native, stmt, true);
            return columns;
        }
        return {};
    });
}

void Session::executeNamed(const QString &sql, const QList<std::pair<QString, QVariant>> &params, BatchResult &result)
{
    numberedFailures([&] { runNamed(sql, params, result); });
}

// Turns names into positions. With the parameters @x, @y, the text "a = @x OR b = @y OR c = @x"
// becomes "a = ? OR b = ? OR c = ?" with uses 0, 1, 0, so @x's value is bound twice.
void Session::runNamed(const QString &sql, const QList<std::pair<QString, QVariant>> &params, BatchResult &result)
{
    QStringList names;
    names.reserve(params.size());
    for (const auto &p : params)
        names.append(p.first.toLower());
    // The order of the names is part of the key because uses holds indexes into params. Values are
    // not, so a repeated call with new values skips the rewrite.
    if (m_lastNamed.sql != sql || m_lastNamed.names != names) {
        NamedRewrite rewrite{sql, names, {}, {}};
        QHash<QString, qsizetype> byName;
        for (qsizetype i = 0; i < names.size(); ++i)
            byName.insert(names.at(i), i);
        rewrite.positional.reserve(sql.size());
        for (const Token &t : tokenize(sql)) {
            if (!isVariable(t)) {
                // A plain marker would have no entry in uses, and each value after it would be
                // bound one marker too early.
                if (t.kind == Token::Kind::Param)
                    throw EDatabaseError(QStringLiteral("Incorrect syntax near '?'."), sql);
                rewrite.positional += t.text;
                continue;
            }
            const auto it = byName.constFind(t.text.toLower());
            if (it == byName.constEnd())
                throw EDatabaseError(QStringLiteral("Must declare the scalar variable \"%1\".").arg(t.text), sql);
            rewrite.positional += u'?';
            rewrite.uses.append(*it);
        }
        // Kept only once the whole text is rewritten; a throw above leaves the previous rewrite
        // intact.
        m_lastNamed = std::move(rewrite);
    }
    QVariantList values;
    values.reserve(m_lastNamed.uses.size());
    for (const qsizetype use : std::as_const(m_lastNamed.uses))
        values.append(params.at(use).second);
    execute(m_lastNamed.positional, values, result);
}

void Session::execute(const QString &sql, const QVariantList &params, BatchResult &result)
{
    // Written before the batch runs, so that a batch that fails is in the trace too.
    if (tracing())
        writeTrace(withoutPasswords(sql));
    numberedFailures([&] { executeBatch(*d, sql, params, result); });
}

quint64 Session::commitCount() const
{
    return d->commits();
}

void Session::setCancelCheck(std::function<bool()> cancelled)
{
    d->setCancelCheck(std::move(cancelled));
}

} // namespace Server

// Session::describe and Session::executeNamed: what network clients ask of a
// statement before they run it, and their named parameters.

#include "executor.h"
#include "lexer.h"
#include "session.h"
#include "session_p.h"
#include "translator.h"

#include "platform/core/exception.h"

#include <QHash>

namespace Server {

using namespace Internal;

namespace {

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

QList<ResultColumn> Session::describe(const QString &sql)
{
    for (const Tokens &statement : splitStatements(withMarkers(sql))) {
        const Tokens sig = significant(statement);
        if (sig.isEmpty())
            continue;
        if (!sig.first().isWord("select") && !sig.first().isWord("with"))
            return {};
        Translator tr(*d);
        const QString native = tr.statement(sig);
        bool invalidates = false;
        sqlite3_stmt *stmt = d->prepare(native, &invalidates);
        const QList<ResultColumn> columns = d->describe(stmt).columns;
        d->release(native, stmt, !invalidates);
        return columns;
    }
    return {};
}

void Session::executeNamed(const QString &sql, const QList<std::pair<QString, QVariant>> &params, BatchResult &result)
{
    QHash<QString, qsizetype> byName;
    for (qsizetype i = 0; i < params.size(); ++i)
        byName.insert(params.at(i).first.toLower(), i);
    const Tokens tokens = tokenize(sql);
    QString positional;
    positional.reserve(sql.size());
    QVariantList values;
    for (const Token &t : tokens) {
        if (!isVariable(t)) {
            if (t.kind == Token::Kind::Param)
                throw EDatabaseError(QStringLiteral("Incorrect syntax near '?'."), sql);
            positional += t.text;
            continue;
        }
        const auto it = byName.constFind(t.text.toLower());
        if (it == byName.constEnd())
            throw EDatabaseError(QStringLiteral("Must declare the scalar variable \"%1\".").arg(t.text), sql);
        positional += u'?';
        values.append(params.at(*it).second);
    }
    execute(positional, values, result);
}

} // namespace Server

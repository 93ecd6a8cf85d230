#include "executor.h"

#include "changecapture.h"
#include "faultinjection.h"
#include "procedures.h"
#include "session_p.h"
#include "translator.h"

#include "platform/core/exception.h"

#include <QSet>

namespace Server::Internal {

namespace {

bool isStarter(const Token &t)
{
    static const QSet<QString> words = {
        QStringLiteral("insert"), QStringLiteral("update"), QStringLiteral("delete"), QStringLiteral("create"),
        QStringLiteral("drop"), QStringLiteral("alter"), QStringLiteral("exec"), QStringLiteral("execute"),
        QStringLiteral("use"), QStringLiteral("declare"), QStringLiteral("print"), QStringLiteral("if"),
        QStringLiteral("truncate"), QStringLiteral("commit"), QStringLiteral("rollback"), QStringLiteral("set"),
        QStringLiteral("raiserror"), QStringLiteral("return"), QStringLiteral("while"), QStringLiteral("select")};
    return t.kind == Token::Kind::Word && words.contains(t.text.toLower());
}

bool isStarterAt(const Tokens &tokens, qsizetype i)
{
    const Token &t = tokens.at(i);
    if (isStarter(t))
        return true;
    if (!t.isWord("begin"))
        return false;
    for (qsizetype k = i + 1; k < tokens.size(); ++k) {
        if (!tokens.at(k).isSpace())
            return true; // BEGIN TRAN starts a statement as well as a block does
    }
    return true;
}

bool isBlockBeginAt(const Tokens &tokens, qsizetype i)
{
    if (!tokens.at(i).isWord("begin"))
        return false;
    for (qsizetype k = i + 1; k < tokens.size(); ++k) {
        const Token &n = tokens.at(k);
        if (n.isSpace())
            continue;
        return !(n.isWord("tran") || n.isWord("transaction") || n.isWord("distributed"));
    }
    return true;
}

// A starter word that continues the statement before it.
bool continues(const QString &first, const Token &prev, const Token &t, bool sawValues, bool sawSelect)
{
    static const QSet<QString> beforeSelect = {QStringLiteral("union"), QStringLiteral("all"),
                                               QStringLiteral("except"), QStringLiteral("intersect"),
                                               QStringLiteral("as")};
    if (t.isWord("select"))
        return (prev.kind == Token::Kind::Word && beforeSelect.contains(prev.text.toLower()))
               || (first == QLatin1String("insert") && !sawValues && !sawSelect);
    static const QSet<QString> joiners = {QStringLiteral("for"), QStringLiteral("after"), QStringLiteral("of"),
                                          QStringLiteral("instead"), QStringLiteral("on")};
    if (prev.kind == Token::Kind::Word && joiners.contains(prev.text.toLower()))
        return true;
    if (prev.isPunct(","))
        return true;
    if (t.isWord("set") && first == QLatin1String("update"))
        return true;
    static const QSet<QString> objects = {QStringLiteral("table"), QStringLiteral("view"), QStringLiteral("trigger"),
                                          QStringLiteral("index"), QStringLiteral("procedure"),
                                          QStringLiteral("database")};
    return t.isWord("if") && prev.kind == Token::Kind::Word && objects.contains(prev.text.toLower());
}

bool isGoLine(const Tokens &tokens, qsizetype i)
{
    if (!tokens.at(i).isWord("go"))
        return false;
    auto lineBreak = [](const Token &t) {
        return t.isSpace() && !t.text.startsWith(QLatin1String("--")) && !t.text.startsWith(QLatin1String("/*"))
               && t.text.contains(u'\n');
    };
    const bool atStart = i == 0 || lineBreak(tokens.at(i - 1));
    const bool atEnd = i + 1 == tokens.size() || lineBreak(tokens.at(i + 1));
    return atStart && atEnd;
}

QList<Tokens> split(const Tokens &tokens, bool allowGo)
{
    QList<Tokens> out;
    Tokens cur;
    int paren = 0;
    QList<bool> blocks; // true: BEGIN, false: CASE
    bool complete = false;
    bool bodyPending = false;
    QString first;
    Token prev;
    bool sawValues = false;
    bool sawSelect = false;
    auto flush = [&] {
        sawValues = false;
        sawSelect = false;
        while (!cur.isEmpty() && cur.first().isSpace())
            cur.removeFirst();
        while (!cur.isEmpty() && cur.last().isSpace())
            cur.removeLast();
        if (!cur.isEmpty())
            out.append(cur);
        cur.clear();
        complete = false;
        bodyPending = false;
        first.clear();
        prev = Token();
        paren = 0;
        blocks.clear();
    };
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const Token &t = tokens.at(i);
        if (t.isSpace()) {
            cur.append(t);
            continue;
        }
        const bool top = paren == 0 && blocks.isEmpty();
        if (allowGo && isGoLine(tokens, i)) {
            flush();
            continue;
        }
        if (top && t.isPunct(";")) {
            flush();
            continue;
        }
        if (top && complete && !t.isWord("else"))
            flush();
        if (top && !first.isEmpty() && isStarterAt(tokens, i)) {
            if (bodyPending)
                bodyPending = t.isWord("if");
            else if (!continues(first, prev, t, sawValues, sawSelect))
                flush();
        }
        if (first.isEmpty()) {
            first = t.text.toLower();
            bodyPending = first == QLatin1String("if");
        } else if (top && t.isWord("else")) {
            complete = false;
            bodyPending = true;
        }
        if (t.isWord("values"))
            sawValues = true;
        if (t.isWord("select") && paren == 0)
            sawSelect = true;
        if (t.isPunct("(")) {
            ++paren;
        } else if (t.isPunct(")")) {
            --paren;
        } else if (t.isWord("case")) {
            blocks.append(false);
        } else if (isBlockBeginAt(tokens, i)) {
            blocks.append(true);
            bodyPending = false;
        } else if (t.isWord("end") && !blocks.isEmpty()) {
            const bool wasBegin = blocks.takeLast();
            if (wasBegin && blocks.isEmpty() && paren == 0)
                complete = true;
        }
        cur.append(t);
        prev = t;
    }
    flush();
    return out;
}

class Executor
{
public:
    Executor(SessionPrivate &d, const QVariantList &params, BatchResult &result)
        : d(d), tr(d), params(params), result(result)
    {
    }

    void run(const Tokens &tokens)
    {
        const Tokens sig = significant(tokens);
        if (sig.isEmpty())
            return;
        try {
            dispatch(sig);
        } catch (const EDatabaseError &e) {
            throw EDatabaseError(e.Message(), joinTokens(tokens));
        }
    }

    // Runs a statement of the batch itself (not of a block) and adds its
    // translation to *translation while every statement so far was a plain
    // data statement; otherwise resets translation to null.
    void runRecorded(const Tokens &tokens, TranslatedBatch **translation)
    {
        const Tokens sig = significant(tokens);
        if (sig.isEmpty())
            return;
        countStatement(joinTokens(tokens));
        if (!*translation || !isPlainData(sig)) {
            *translation = nullptr;
            run(tokens);
            return;
        }
        TranslatedStatement statement;
        statement.source = joinTokens(tokens);
        try {
            statement.sql = tr.statement(sig);
            runSql(statement.sql);
        } catch (const EDatabaseError &e) {
            throw EDatabaseError(e.Message(), statement.source);
        }
        (*translation)->append(std::move(statement));
    }

    void runTranslated(const TranslatedBatch &batch)
    {
        for (const TranslatedStatement &statement : batch) {
            countStatement(statement.source);
            try {
                runSql(statement.sql);
            } catch (const EDatabaseError &e) {
                throw EDatabaseError(e.Message(), statement.source);
            }
        }
    }

    int next = 0;

private:
    void runSql(const QString &sql)
    {
        const int before = result.resultSets.size();
        d.runNative(sql, params, &next, &result);
        if (result.resultSets.size() == before && result.rowsAffected >= 0) {
            const qint64 n = result.rowsAffected;
            result.messages << (n == 1 ? QStringLiteral("(1 row affected)") : QStringLiteral("(%1 rows affected)").arg(n));
        }
    }

    void skip(const Tokens &sig, qsizetype from, qsizetype to)
    {
        for (qsizetype i = from; i < to; ++i) {
            if (sig.at(i).kind == Token::Kind::Param)
                ++next;
        }
    }

    void runBlock(const Tokens &sig, qsizetype from, qsizetype to)
    {
        for (const Tokens &statement : split(sig.mid(from, to - from), false))
            run(statement);
    }

    // A statement that the translator turns into one SQLite statement on its
    // own, whatever the state of the session.
    static bool isPlainData(const Tokens &sig)
    {
        const Token &head = sig.first();
        return head.isWord("select") || head.isWord("insert") || head.isWord("update") || head.isWord("delete")
               || head.isWord("with");
    }

    void dispatch(const Tokens &sig)
    {
        const Token &head = sig.first();
        const QString word = head.kind == Token::Kind::Word ? head.text.toLower() : QString();
        const QString second = sig.size() > 1 && sig.at(1).kind == Token::Kind::Word ? sig.at(1).text.toLower() : QString();
        if (isPlainData(sig)) {
            runSql(tr.statement(sig));
        } else if (word == QLatin1String("if")) {
            runIf(sig);
        } else if (word == QLatin1String("begin")) {
            if (isBlockBegin(sig, 0)) {
                const qsizetype close = matchingClose(sig, 0);
                if (close != sig.size() - 1)
                    throw EDatabaseError(QStringLiteral("Incorrect syntax near '%1'.").arg(sig.at(close + 1).text));
                runBlock(sig, 1, close);
            } else {
                d.q->beginTransaction();
            }
        } else if (word == QLatin1String("commit")) {
            d.q->commit();
        } else if (word == QLatin1String("rollback")) {
            d.q->rollback();
        } else if (word == QLatin1String("exec") || word == QLatin1String("execute")) {
            runProcedure(sig);
        } else if (word == QLatin1String("create")) {
            runCreate(sig, second);
        } else if (word == QLatin1String("drop")) {
            if (second == QLatin1String("trigger"))
                dropTrigger(sig);
            else if (second == QLatin1String("table") || second == QLatin1String("view") || second == QLatin1String("index"))
                runSql(tr.statement(sig));
            else
                unsupported(QStringLiteral("DROP %1").arg(second.toUpper()));
        } else if (word == QLatin1String("alter") && second == QLatin1String("table")) {
            for (const QString &sql : tr.alterTable(sig))
                d.exec(sql);
        } else if (word == QLatin1String("truncate") && second == QLatin1String("table")) {
            Tokens del = sig.mid(2);
            Token t;
            t.kind = Token::Kind::Raw;
            t.text = QStringLiteral("DELETE FROM");
            del.prepend(t);
            runSql(tr.statement(del));
        } else if (word == QLatin1String("use")) {
            use(sig);
        } else if (word == QLatin1String("set")) {
            static const QSet<QString> options = {
                QStringLiteral("nocount"), QStringLiteral("ansi_nulls"), QStringLiteral("ansi_padding"),
                QStringLiteral("ansi_warnings"), QStringLiteral("quoted_identifier"),
                QStringLiteral("concat_null_yields_null"), QStringLiteral("xact_abort"), QStringLiteral("arithabort"),
                QStringLiteral("ansi_null_dflt_on"), QStringLiteral("numeric_roundabort")};
            if (!options.contains(second))
                unsupported(QStringLiteral("SET %1").arg(sig.size() > 1 ? sig.at(1).text : QString()));
        } else if (word == QLatin1String("print")) {
            const QString sql = QStringLiteral("SELECT ") + tr.expression(sig.mid(1));
            BatchResult printed;
            d.runNative(sql, params, &next, &printed);
            if (!printed.resultSets.isEmpty() && printed.resultSets.first().rowCount() > 0)
                result.messages << printed.resultSets.first().value(0, 0).toString();
        } else if (word == QLatin1String("declare")) {
            unsupported(QStringLiteral("variables (DECLARE)"));
        } else {
            unsupported(QStringLiteral("the statement '%1'").arg(head.text));
        }
    }

    void runCreate(const Tokens &sig, const QString &what)
    {
        if (what == QLatin1String("table")) {
            d.exec(tr.createTable(sig));
        } else if (what == QLatin1String("database")) {
            createDatabase(sig);
        } else if (what == QLatin1String("view") || what == QLatin1String("index") || what == QLatin1String("unique")
                   || what == QLatin1String("clustered") || what == QLatin1String("nonclustered")) {
            runSql(tr.statement(sig));
        } else if (what == QLatin1String("trigger")) {
            unsupported(QStringLiteral("CREATE TRIGGER with a T-SQL body (use cp_create_trigger)"));
        } else {
            unsupported(QStringLiteral("CREATE %1").arg(what.toUpper()));
        }
    }

    void runIf(const Tokens &sig)
    {
        qsizetype body = -1;
        int depth = 0;
        for (qsizetype k = 1; k < sig.size(); ++k) {
            if (sig.at(k).isPunct("("))
                ++depth;
            else if (sig.at(k).isPunct(")"))
                --depth;
            else if (depth == 0 && (isStarter(sig.at(k)) || sig.at(k).isWord("begin")
                                    || sig.at(k).isWord("select"))) {
                body = k;
                break;
            }
        }
        if (body < 0 || body == 1)
            throw EDatabaseError(QStringLiteral("Incorrect syntax: IF needs a condition and a statement."));
        const QString condition = QStringLiteral("SELECT CASE WHEN ") + tr.expression(sig.mid(1, body - 1))
                                  + QLatin1String(" THEN 1 ELSE 0 END");
        BatchResult value;
        d.runNative(condition, params, &next, &value);
        const bool holds = value.resultSets.first().value(0, 0).toLongLong() == 1;

        qsizetype bodyFrom = body, bodyTo = 0, elseAt = -1;
        if (isBlockBegin(sig, body)) {
            const qsizetype close = matchingClose(sig, body);
            bodyFrom = body + 1;
            bodyTo = close;
            if (close + 1 < sig.size()) {
                if (!sig.at(close + 1).isWord("else"))
                    throw EDatabaseError(QStringLiteral("Incorrect syntax near '%1'.").arg(sig.at(close + 1).text));
                elseAt = close + 1;
            }
        } else {
            bodyTo = sig.size();
            int level = 0;
            for (qsizetype k = body; k < sig.size(); ++k) {
                const Token &t = sig.at(k);
                if (t.isPunct("(") || t.isWord("case") || isBlockBegin(sig, k))
                    ++level;
                else if (t.isPunct(")") || t.isWord("end"))
                    --level;
                else if (level == 0 && t.isWord("else")) {
                    bodyTo = k;
                    elseAt = k;
                    break;
                }
            }
        }
        if (holds)
            runBlock(sig, bodyFrom, bodyTo);
        else
            skip(sig, bodyFrom, bodyTo);
        if (elseAt >= 0) {
            if (holds) {
                skip(sig, elseAt + 1, sig.size());
            } else if (elseAt + 1 < sig.size() && isBlockBegin(sig, elseAt + 1)) {
                const qsizetype close = matchingClose(sig, elseAt + 1);
                runBlock(sig, elseAt + 2, close);
            } else {
                runBlock(sig, elseAt + 1, sig.size());
            }
        }
    }

    QVariant argument(const Tokens &sig, qsizetype from, qsizetype to)
    {
        if (from + 2 < to && sig.at(from).kind == Token::Kind::Word && sig.at(from).text.startsWith(u'@')
            && sig.at(from + 1).isPunct("="))
            from += 2; // named argument: taken by position
        const qsizetype n = to - from;
        if (n == 1) {
            const Token &t = sig.at(from);
            if (t.isLiteral())
                return t.stringValue();
            if (t.kind == Token::Kind::Number)
                return t.text.contains(u'.') || t.text.contains(u'e', Qt::CaseInsensitive) ? QVariant(t.text.toDouble())
                                                                                         : QVariant(t.text.toLongLong());
            if (t.isWord("null"))
                return {};
            if (t.kind == Token::Kind::Param) {
                if (next >= params.size())
                    throw EDatabaseError(QStringLiteral("A parameter marker has no value."));
                return params.at(next++);
            }
        } else if (n == 2 && sig.at(from).isPunct("-") && sig.at(from + 1).kind == Token::Kind::Number) {
            return -sig.at(from + 1).text.toDouble();
        }
        unsupported(QStringLiteral("'%1' as a procedure argument (only literals and parameters)").arg(emit(sig, from, to)));
    }

    void runProcedure(const Tokens &sig)
    {
        qsizetype i = 1;
        if (i + 1 < sig.size() && sig.at(i).text.startsWith(u'@') && sig.at(i + 1).isPunct("="))
            unsupported(QStringLiteral("procedure return values"));
        const ObjectName name = tr.objectName(sig, &i);
        const Procedure procedure = findProcedure(name.name);
        if (!procedure)
            throw EDatabaseError(QStringLiteral("Could not find stored procedure '%1'.").arg(name.name));
        QVariantList args;
        if (i < sig.size()) {
            const qsizetype open = sig.at(i).isPunct("(") ? i : -1; // exec p('a') is not T-SQL, refuse it below
            if (open >= 0)
                unsupported(QStringLiteral("parentheses around procedure arguments"));
            for (const auto &[from, to] : splitArgs(sig, i))
                args << argument(sig, from, to);
        }
        ProcedureCall call{*d.q, name.schema, d.databaseOf(name.schema), args, result};
        procedure(call);
    }

    static QList<std::pair<qsizetype, qsizetype>> splitArgs(const Tokens &sig, qsizetype from)
    {
        QList<std::pair<qsizetype, qsizetype>> ranges;
        qsizetype start = from;
        for (qsizetype k = from; k <= sig.size(); ++k) {
            if (k == sig.size() || sig.at(k).isPunct(",")) {
                if (k == start)
                    throw EDatabaseError(QStringLiteral("Incorrect syntax near ','."));
                ranges.append({start, k});
                start = k + 1;
            }
        }
        return ranges;
    }

    void dropTrigger(const Tokens &sig)
    {
        qsizetype i = 2;
        bool ifExists = false;
        if (i + 1 < sig.size() && sig.at(i).isWord("if") && sig.at(i + 1).isWord("exists")) {
            ifExists = true;
            i += 2;
        }
        for (;;) {
            const qsizetype start = i;
            const ObjectName name = tr.objectName(sig, &i);
            if (!dropCaptureTrigger(d, name.schema, name.name) && !ifExists)
                throw EDatabaseError(QStringLiteral("Cannot drop the trigger '%1', because it does not exist or you do not have permission.")
                                         .arg(emit(sig, start, i)));
            if (i >= sig.size())
                break;
            if (!sig.at(i).isPunct(","))
                throw EDatabaseError(QStringLiteral("Incorrect syntax near '%1'.").arg(sig.at(i).text));
            ++i;
        }
    }

    void createDatabase(const Tokens &sig)
    {
        if (sig.size() != 3 || !sig.at(2).isName())
            unsupported(QStringLiteral("CREATE DATABASE options"));
        const QString name = sig.at(2).name();
        if (d.q->inTransaction())
            throw EDatabaseError(QStringLiteral("CREATE DATABASE statement not allowed within multi-statement transaction."));
        if (d.hasDatabase(name) || d.unreadable.contains(name.toLower()))
            throw EDatabaseError(QStringLiteral("Database '%1' already exists. Choose a different database name.").arg(name));
        Session::createDatabaseFile(d.folder, name);
        d.attach(name);
    }

    void use(const Tokens &sig)
    {
        if (sig.size() != 2 || !sig.at(1).isName())
            throw EDatabaseError(QStringLiteral("Incorrect syntax near 'USE'."));
        const QString name = sig.at(1).name();
        d.schemaOf(name); // refuses a database that does not exist or cannot be read
        if (name.compare(d.current, Qt::CaseInsensitive) == 0)
            return;
        if (d.q->inTransaction())
            throw EDatabaseError(QStringLiteral("USE cannot change the database inside a transaction."));
        d.open(d.folder, name);
    }

    SessionPrivate &d;
    Translator tr;
    const QVariantList &params;
    BatchResult &result;
};

} // namespace

QList<Tokens> splitStatements(const Tokens &tokens)
{
    return split(tokens, true);
}

QList<Tokens> splitStatements(const QString &batch)
{
    return split(tokenize(batch), true);
}

void executeBatch(SessionPrivate &d, const QString &batch, const QVariantList &params, BatchResult &result)
{
    Executor executor(d, params, result);
    if (const std::optional<TranslatedBatch> known = d.translatedBatch(batch)) {
        executor.runTranslated(*known);
        return;
    }
    // A batch of plain data statements is kept translated, unless running it
    // changed the schema (its translation might then be stale already).
    const quint64 generation = d.schemaGeneration;
    TranslatedBatch translation;
    TranslatedBatch *recording = &translation;
    for (const Tokens &statement : splitStatements(batch))
        executor.runRecorded(statement, &recording);
    if (recording && !translation.isEmpty() && d.schemaGeneration == generation)
        d.keepTranslation(batch, std::move(translation));
}

} // namespace Server::Internal

/*
 * Runs a T-SQL batch on a session's SQLite connection and gathers result sets, messages and row
 * counts in the caller's BatchResult. executeBatch() replays a kept translation of the same text
 * if there is one; otherwise it splits the batch and hands the statements to an Executor, which
 * records the SQL of plain data statements for the next run. Other statements are routed by their
 * first words, while IF and BEGIN ... END are walked in place. One index into the parameters is
 * shared by all steps, so the text must be run or skipped strictly in order.
 */
#include "executor.h"

#include "backup.h"
#include "faultinjection.h"
#include "loginstatements.h"
#include "proceduresession.h"
#include "procedures.h"
#include "session_p.h"
#include "splitter.h"
#include "translator.h"
#include "triggerswitch.h"

#include "platform/core/exception.h"
#include "platform/core/tsql.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace Server::Internal {

namespace {

// Serves a single batch: the parameter index and the nesting depth carry over from one statement
// to the next and are not reset. The batch text, the parameters and the result are held by
// reference, so they must outlive the object.
class Executor
{
public:
    Executor(SessionPrivate &d, const QString &batch, const QVariantList &params, BatchResult &result)
        : d(d), tr(d.translatorSession()), batch(batch), params(params), result(result)
    {
    }

    // Works on the tokens without blanks and comments, but keeps `tokens` whole, because the error
    // text is built from it. The text passes through withoutPasswords() first, as statements about
    // logins also come this way.
    void run(const Tokens &tokens)
    {
        Tokens sig = significant(tokens);
        if (sig.isEmpty())
            return;
        try {
            const StatementTokens statement(std::move(sig));
            runRange(statement, 0, statement.sig.size());
        } catch (const EDatabaseError &e) {
            throw EDatabaseError(e, withoutPasswords(joinTokens(tokens)), lineAt(tokens.first().pos));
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
        // Counted before anything is translated or run, so an injected fault stops the statement
        // without any effect. Statements inside a block are not counted on their own; the whole
        // block counts as one.
        countStatement(joinTokens(tokens));
        // The null is final for the batch. In "SELECT 1; SET NOCOUNT ON; SELECT 2" the SET clears
        // it, and the last SELECT also goes through run(), so executeBatch() keeps nothing.
        if (!*translation || !isPlainData(sig)) {
            *translation = nullptr;
            run(tokens);
            return;
        }
        TranslatedStatement statement;
        statement.source = joinTokens(tokens);
        statement.pos = tokens.first().pos;
        // A failure in translating or running throws past the append below, so only statements
        // that have run successfully are recorded.
        try {
            statement.sql = tr.statement(sig);
            runSql(statement.sql);
        } catch (const EDatabaseError &e) {
            throw EDatabaseError(e, statement.source, lineAt(statement.pos));
        }
        (*translation)->append(std::move(statement));
    }

    // Repeats a recorded batch without the lexer and the translator. It counts statements and
    // reports errors as runRecorded() does, so a fault set for the third statement strikes the
    // same one on both paths.
    void runTranslated(const TranslatedBatch &batch)
    {
        for (const TranslatedStatement &statement : batch) {
            countStatement(statement.source);
            try {
                runSql(statement.sql);
            } catch (const EDatabaseError &e) {
                throw EDatabaseError(e, statement.source, lineAt(statement.pos));
            }
        }
    }

    // Index in `params` of the first value not yet used. runNative() gets its address, argument()
    // advances it by hand, and skip() moves it past markers in branches that are not run.
    int next = 0;

private:
    // The line of the batch at an offset: counted only for an error, which
    // ends the batch.
    int lineAt(int pos) const
    {
        // Counts the line breaks before the offset, plus one: in "SELECT 1\nSELECT x" offset 9 has
        // one break before it, so the answer is 2. The offset is capped at the length because
        // first() must not go past the end.
        return int(QStringView(batch).first(qMin<qsizetype>(pos, batch.size())).count(u'\n')) + 1;
    }

    // Runs a translated statement; one that writes rows reports how many.
    void runSql(const QString &sql, StatementKind kind = StatementKind::Data)
    {
        // The number of result sets before the run tells afterwards whether the statement returned
        // rows.
        const int before = result.resultSets.size();
        // -1 marks "no count reported". If it is still negative after the run, the statement wrote
        // no rows and the count of the earlier statement is put back.
        const qint64 last = std::exchange(result.rowsAffected, -1);
        d.runNative(sql, params, &next, &result, kind);
        const qint64 changed = result.rowsAffected;
        if (changed < 0)
            result.rowsAffected = last;
        else if (result.resultSets.size() == before && !d.noCount())
            result.messages << (changed == 1 ? QStringLiteral("(1 row affected)")
                                             : QStringLiteral("(%1 rows affected)").arg(changed));
        // Marks where this statement's output ends in the two lists, so that a reader can tell
        // which results and messages belong together. An UPDATE of 3 rows as the first statement
        // gives 0 result sets, 1 message and count 3, or 0 messages under NOCOUNT. A statement
        // with result sets gets -1 as its count.
        result.statementEnds.append({result.resultSets.size(), result.messages.size(),
                                     result.resultSets.size() == before ? changed : -1, !d.noCount()});
    }

    // A translated statement that changes the schema.
    void runSchemaSql(const QString &sql) { runSql(sql, StatementKind::Schema); }

    // Steps over the parameter markers of a range that is not run. With values (10, 20), IF 1 = 0
    // UPDATE t SET a = ? ELSE UPDATE t SET a = ? skips the first marker, so the ELSE branch gets
    // 20 and not 10.
    void skip(const Tokens &sig, qsizetype from, qsizetype to)
    {
        for (qsizetype i = from; i < to; ++i) {
            if (sig.at(i).kind == Token::Kind::Param)
                ++next;
        }
    }

    // Runs the statements of s.sig[from, to) where they stand: a block's
    // statements are never copied, so nested blocks cost their length once.
    void runBlock(const StatementTokens &s, qsizetype from, qsizetype to)
    {
        // The positions of closing tokens were worked out once for the whole statement in
        // StatementTokens and are passed on, so an inner block does not search for its END again.
        for (const TokenRange &r : splitRanges(s.sig, from, to, false, &s.closeOf))
            runRange(s, r.from, r.to);
    }

    // Runs the statement s.sig[from, to): IF and BEGIN ... END in place, any
    // other statement from a copy of its own tokens.
    void runRange(const StatementTokens &s, qsizetype from, qsizetype to)
    {
        const NestingLevel level(m_depth); // IF and BEGIN recurse
        if (s.sig.at(from).isWord("if")) {
            runIf(s, from, to);
        } else if (isBlockBegin(s.sig, from)) {
            const qsizetype close = blockClose(s, from, to);
            // END has to be the last token of the range; whatever follows it is refused rather
            // than dropped. The index close + 1 is valid here, since blockClose() only returns
            // positions below `to`.
            if (close != to - 1)
                throw EDatabaseError(QStringLiteral("Incorrect syntax near '%1'.").arg(s.sig.at(close + 1).text));
            runBlock(s, from + 1, close);
        } else {
            // The copy is needed because the translator and the handlers below expect the
            // statement to begin at index 0.
            dispatch(s.sig.mid(from, to - from));
        }
    }

    // The END of the block that begins at `begin`, inside [.., to).
    static qsizetype blockClose(const StatementTokens &s, qsizetype begin, qsizetype to)
    {
        const qsizetype close = s.close(begin);
        // An END at or beyond `to` does not belong to this range, so it counts as missing.
        if (close >= to)
            throw EDatabaseError(QStringLiteral("Incorrect syntax: BEGIN without END."));
        return close;
    }

    // A statement that the translator turns into one SQLite statement on its
    // own, whatever the state of the session.
    static bool isPlainData(const Tokens &sig)
    {
        // Judged by the first word alone. The answer also decides whether runRecorded() may keep
        // the translation, so a kind of statement added here must translate the same way each time
        // until the tables' definitions change.
        const Token &head = sig.first();
        return head.isWord("select") || head.isWord("insert") || head.isWord("update") || head.isWord("delete")
               || head.isWord("with");
    }

    // Chooses the handler by the first one or two words. The order matters: isLoginStatement() is
    // asked before the CREATE, DROP and ALTER branches, so it can claim statements that begin with
    // those words. What no branch takes is refused as unsupported.
    void dispatch(const Tokens &sig)
    {
        const Token &head = sig.first();
        // Left empty when the statement does not begin with a plain word, so that none of the
        // comparisons match and the last branch refuses it.
        const QString word = head.kind == Token::Kind::Word ? head.text.toLower() : QString();
        const QString second = sig.size() > 1 && sig.at(1).kind == Token::Kind::Word ? sig.at(1).text.toLower() : QString();
        if (isPlainData(sig)) {
            runSql(tr.statement(sig));
        } else if (word == QLatin1String("begin")) { // a block BEGIN never gets here
            if (second == QLatin1String("distributed"))
                unsupported(QStringLiteral("distributed transactions"));
            // The syntax check comes before the action in each of these four branches, so a
            // malformed statement leaves the transaction as it was.
            endOfTransactionStatement(sig, {"tran", "transaction"}, true);
            d.session().beginTransaction();
        } else if (word == QLatin1String("commit")) {
            endOfTransactionStatement(sig, {"tran", "transaction", "work"}, false);
            d.session().commit();
        } else if (word == QLatin1String("rollback")) {
            endOfTransactionStatement(sig, {"tran", "transaction", "work"}, false);
            rollback(sig);
        } else if (word == QLatin1String("save")) {
            endOfTransactionStatement(sig, {"tran", "transaction"}, true);
            save(sig);
        } else if (word == QLatin1String("exec") || word == QLatin1String("execute")) {
            runProcedure(sig);
        } else if (isLoginStatement(sig)) {
            runLoginStatement(d, sig, params, &next);
        } else if (word == QLatin1String("create")) {
            runCreate(sig, second);
        } else if (word == QLatin1String("drop")) {
            if (second == QLatin1String("trigger"))
                dropTrigger(sig);
            else if (second == QLatin1String("index"))
                dropIndex(sig);
            else if (second == QLatin1String("table") || second == QLatin1String("view"))
                runSchemaSql(tr.statement(sig));
            else
                unsupported(QStringLiteral("DROP %1").arg(second.toUpper()));
        } else if (word == QLatin1String("alter") && second == QLatin1String("table")) {
            // One ALTER TABLE can become several SQLite statements, run in the order given. They
            // go straight to d.exec(), without the result, so they add no messages or row counts.
            for (const QString &sql : tr.alterTable(sig))
                d.exec(sql, {}, StatementKind::Schema);
        } else if (word == QLatin1String("truncate") && second == QLatin1String("table")) {
            // SQLite has no TRUNCATE, so the first two tokens are replaced by one raw token:
            // TRUNCATE TABLE t is translated as DELETE FROM t. The rows removed are reported like
            // those of any other DELETE.
            Tokens del = sig.mid(2);
            Token t;
            t.kind = Token::Kind::Raw;
            t.text = QStringLiteral("DELETE FROM");
            del.prepend(t);
            runSql(tr.statement(del));
        } else if (word == QLatin1String("use")) {
            use(sig);
        } else if (word == QLatin1String("backup") || word == QLatin1String("restore")) {
            runBackupStatement(d, sig, result);
        } else if (word == QLatin1String("dbcc") && second == QLatin1String("checkdb")) {
            runCheckDb(d, sig, result);
        } else if (word == QLatin1String("set")) {
            if (second == QLatin1String("context_info"))
                setContextInfo(sig);
            else if (second == QLatin1String("dateformat"))
                setDateFormat(sig);
            else
                setOptions(sig);
        } else if (word == QLatin1String("print")) {
            // The expression is evaluated by a SELECT into a result of its own, so the client gets
            // its value as a message and not as a result set. Parameter markers in it still
            // advance `next`.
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

    // The name after TRAN or TRANSACTION, empty when none.
    static QString transactionName(const Tokens &sig)
    {
        // ROLLBACK TRAN sp1 gives "sp1"; ROLLBACK and ROLLBACK WORK give an empty string, which
        // rollback() takes as the whole transaction.
        if (sig.size() < 2 || !(sig.at(1).isWord("tran") || sig.at(1).isWord("transaction")))
            return {};
        return sig.size() > 2 && sig.at(2).isName() ? sig.at(2).name() : QString();
    }

    // SAVE TRAN[SACTION] name: a savepoint of the open transaction.
    void save(const Tokens &sig)
    {
        const QString name = transactionName(sig);
        if (name.isEmpty())
            throw EDatabaseError(QStringLiteral("Incorrect syntax near '%1'.").arg(sig.last().text));
        // Checked here because SQLite would accept the SAVEPOINT and open a transaction by itself.
        if (!d.session().inTransaction())
            throw EDatabaseError(QStringLiteral("Cannot issue SAVE TRANSACTION when there is no active transaction."));
        d.exec(QStringLiteral("SAVEPOINT ") + quoteName(name), {}, StatementKind::Control);
        // Kept in lower case so that rollback() finds the name however it is written; SQLite
        // ignores case in savepoint names as well. The same name may be added more than once.
        d.savepoints().append(name.toLower());
    }

    // ROLLBACK [TRAN[SACTION] [name]]: to a savepoint of that name, else the
    // whole transaction.
    void rollback(const Tokens &sig)
    {
        const QString name = transactionName(sig).toLower();
        // The last entry is the newest savepoint of that name, which is also the one SQLite goes
        // back to.
        const qsizetype at = name.isEmpty() ? -1 : d.savepoints().lastIndexOf(name);
        if (at < 0 || !d.session().inTransaction()) {
            d.session().rollback();
            return;
        }
        d.exec(QStringLiteral("ROLLBACK TO ") + quoteName(name), {}, StatementKind::Control);
        // ROLLBACK TO leaves the named savepoint itself in place and removes those after it, and
        // the list has to match: with [a, b, c], going back to a gives at = 0 and leaves [a].
        d.savepoints().resize(at + 1);
        // The savepoint may have undone a change of the schema.
        d.schemaChanged();
    }

    // The rest of BEGIN, COMMIT or ROLLBACK: one of `words` (TRAN, ...),
    // needed after BEGIN, then optionally a transaction's name. Anything
    // after it is refused, so that nothing that follows without a
    // semicolon is silently dropped.
    static void endOfTransactionStatement(const Tokens &sig, std::initializer_list<const char *> words, bool wordNeeded)
    {
        // `i` moves over the parts that are accepted, and whatever it stops at is the error.
        // COMMIT TRAN t1 ends with i = 3, its size; in COMMIT x it stays at 1, and 'x' is
        // reported.
        qsizetype i = 1;
        const bool word = i < sig.size()
                          && std::any_of(words.begin(), words.end(), [&](const char *w) { return sig.at(i).isWord(w); });
        if (word)
            ++i;
        else if (wordNeeded)
            throw EDatabaseError(QStringLiteral("Incorrect syntax near '%1'.").arg(sig.at(0).text));
        // A reserved word written plainly is not taken as the transaction's name, so it ends up in
        // the error below. A name token of another kind may be spelt like one.
        if (word && i < sig.size() && sig.at(i).isName()
            && !(sig.at(i).kind == Token::Kind::Word && Tsql::isReservedWord(sig.at(i).text)))
            ++i;
        if (i < sig.size())
            throw EDatabaseError(QStringLiteral("Incorrect syntax near '%1'.").arg(sig.at(i).text));
    }

    // SET <option> [, <option> ...] ON | OFF. NOCOUNT is kept for the
    // session; the others change nothing here (the server behaves as SQL
    // Server does with its defaults).
    void setOptions(const Tokens &sig)
    {
        static const QSet<QString> options = {
            QStringLiteral("nocount"), QStringLiteral("ansi_nulls"), QStringLiteral("ansi_padding"),
            QStringLiteral("ansi_warnings"), QStringLiteral("quoted_identifier"),
            QStringLiteral("concat_null_yields_null"), QStringLiteral("xact_abort"), QStringLiteral("arithabort"),
            QStringLiteral("ansi_null_dflt_on"), QStringLiteral("numeric_roundabort"), QStringLiteral("no_browsetable")};
        // Options stand at odd positions with commas between them. A further round starts only
        // after a comma was seen, so sig.at(i - 1) in the error is a valid token even when the
        // statement ends there.
        qsizetype i = 1;
        for (;; i += 2) {
            if (i >= sig.size() || sig.at(i).kind != Token::Kind::Word)
                throw EDatabaseError(QStringLiteral("Incorrect syntax near '%1'.").arg(sig.at(i - 1).text));
            if (!options.contains(sig.at(i).text.toLower()))
                unsupported(QStringLiteral("SET %1").arg(sig.at(i).text));
            if (i + 1 >= sig.size() || !sig.at(i + 1).isPunct(","))
                break;
        }
        // From the last option to the word after it. In SET ANSI_NULLS, NOCOUNT ON the loop stops
        // at 3, and ON is at 4.
        ++i;
        if (i >= sig.size() || !(sig.at(i).isWord("on") || sig.at(i).isWord("off")))
            throw EDatabaseError(QStringLiteral("Incorrect syntax near '%1'.").arg(sig.at(i - 1).text));
        if (i + 1 < sig.size())
            throw EDatabaseError(QStringLiteral("Incorrect syntax near '%1'.").arg(sig.at(i + 1).text));
        // Applied only after the whole statement has been checked, so a faulty SET changes
        // nothing. `i` is still at ON or OFF, which holds for each option before it.
        for (qsizetype o = 1; o < i; o += 2) {
            if (sig.at(o).isWord("nocount"))
                d.setNoCount(sig.at(i).isWord("on"));
        }
    }

    // SET CONTEXT_INFO 0x<hex>: up to 128 bytes that this connection's
    // triggers can read (hq_context_info()); 0x alone clears it.
    void setContextInfo(const Tokens &sig)
    {
        // The tokens are joined again so that it does not matter into how many the lexer split the
        // literal.
        QString text;
        for (const Token &t : sig.mid(2))
            text += t.text;
        // The digits must come in pairs, so 0x123 is refused. Zero pairs are allowed and give an
        // empty value.
        static const QRegularExpression hex(QStringLiteral("^0[xX]([0-9A-Fa-f]{2}){0,128}$"));
        if (!hex.match(text).hasMatch())
            throw EDatabaseError(QStringLiteral("SET CONTEXT_INFO expects a binary literal of up to 128 bytes (0x...)."));
        d.setContextInfo(QByteArray::fromHex(text.mid(2).toLatin1()));
    }

    // SET DATEFORMAT mdy|dmy|ymd|ydm|myd|dym: how this connection reads
    // numeric date texts from now on. Translations made under the order
    // before (date literals read in them) are dropped.
    void setDateFormat(const Tokens &sig)
    {
        if (sig.size() > 3)
            throw EDatabaseError(QStringLiteral("Incorrect syntax near '%1'.").arg(sig.at(3).text));
        // value() gives a default token when the order is missing, where at() would be out of
        // range. The order may be a bare word or a string literal.
        const Token order = sig.value(2);
        const QString word = order.isLiteral() ? order.stringValue() : order.text;
        const std::optional<DateOrder> read = dateOrderNamed(word);
        if (!read)
            throw EDatabaseError(QStringLiteral("SET DATEFORMAT date order '%1' is invalid.").arg(word));
        d.setDateOrder(*read);
    }

    // `what` is the second word in lower case. UNIQUE, CLUSTERED and NONCLUSTERED are listed
    // because they stand before INDEX in CREATE ... INDEX.
    void runCreate(const Tokens &sig, const QString &what)
    {
        if (what == QLatin1String("table")) {
            d.exec(tr.createTable(sig), {}, StatementKind::Schema);
        } else if (what == QLatin1String("database")) {
            createDatabase(sig);
        } else if (what == QLatin1String("view") || what == QLatin1String("index") || what == QLatin1String("unique")
                   || what == QLatin1String("clustered") || what == QLatin1String("nonclustered")) {
            runSchemaSql(tr.statement(sig));
        } else if (what == QLatin1String("trigger")) {
            unsupported(QStringLiteral("CREATE TRIGGER with a T-SQL body (use cp_create_trigger)"));
        } else {
            unsupported(QStringLiteral("CREATE %1").arg(what.toUpper()));
        }
    }

    // The first token of the statement that an IF at `from` runs.
    static qsizetype ifBody(const StatementTokens &s, qsizetype from, qsizetype to)
    {
        // The condition has no end mark, so the body begins at the first word that can start a
        // statement. Parentheses are jumped over, so that a subquery is not mistaken for it: in IF
        // EXISTS (SELECT 1 FROM t) DELETE FROM t the body is the DELETE.
        for (qsizetype k = from + 1; k < to; ++k) {
            const Token &t = s.sig.at(k);
            if (t.isPunct("(")) {
                const qsizetype close = s.closeOf.at(k);
                if (close < 0 || close >= to)
                    break;
                k = close;
            } else if (isStarter(t) || t.isWord("begin") || t.isWord("select")) {
                // A starter right after IF means that the condition is empty, which is an error.
                if (k > from + 1)
                    return k;
                break;
            }
        }
        throw EDatabaseError(QStringLiteral("Incorrect syntax: IF needs a condition and a statement."));
    }

    // The ELSE that ends a single-statement IF body [body, to), or -1.
    static qsizetype elseAfter(const StatementTokens &s, qsizetype body, qsizetype to)
    {
        for (qsizetype k = body; k < to; ++k) {
            const Token &t = s.sig.at(k);
            // These have an end of their own and are jumped over, since an ELSE inside them is not
            // the one looked for: in SET a = CASE WHEN b = 1 THEN 2 ELSE 3 END the ELSE belongs to
            // the CASE.
            if (t.isPunct("(") || t.isWord("case") || isBlockBegin(s.sig, k)) {
                const qsizetype close = s.closeOf.at(k);
                if (close < 0 || close >= to)
                    return -1;
                k = close;
            } else if (t.isWord("else")) {
                return k;
            }
        }
        return -1;
    }

    // Evaluates the condition, finds the two branches, then runs one and skips the other. The
    // steps follow the order of the text, so that condition, body and ELSE each take their own
    // parameter values.
    void runIf(const StatementTokens &s, qsizetype from, qsizetype to)
    {
        const Tokens &sig = s.sig;
        const qsizetype body = ifBody(s, from, to);
        // Wrapped in CASE so that the query returns one row with 1 or 0. A condition that is NULL
        // falls to the 0, so it counts as not true, as in T-SQL.
        const QString condition = QStringLiteral("SELECT CASE WHEN ") + tr.expression(sig.mid(from + 1, body - from - 1))
                                  + QLatin1String(" THEN 1 ELSE 0 END");
        // A separate result keeps the query for the condition out of what the client sees.
        BatchResult value;
        d.runNative(condition, params, &next, &value);
        const bool holds = value.resultSets.first().value(0, 0).toLongLong() == 1;

        // The half-open range of the body's statements, without the BEGIN and END of a block, and
        // the position of ELSE, or -1 for none.
        qsizetype bodyFrom = body, bodyTo = to, elseAt = -1;
        if (isBlockBegin(sig, body)) {
            const qsizetype close = blockClose(s, body, to);
            bodyFrom = body + 1;
            bodyTo = close;
            // After the block's END only an ELSE may follow inside this statement.
            if (close + 1 < to) {
                if (!sig.at(close + 1).isWord("else"))
                    throw EDatabaseError(QStringLiteral("Incorrect syntax near '%1'.").arg(sig.at(close + 1).text));
                elseAt = close + 1;
            }
        } else if ((elseAt = elseAfter(s, body, to)) >= 0) {
            bodyTo = elseAt;
        }
        if (holds)
            runBlock(s, bodyFrom, bodyTo);
        else
            skip(sig, bodyFrom, bodyTo);
        if (elseAt < 0)
            return;
        // An ELSE branch that is passed over still has its markers skipped, as later statements of
        // the batch go on from `next`.
        if (holds)
            skip(sig, elseAt + 1, to);
        else if (elseAt + 1 < to && isBlockBegin(sig, elseAt + 1))
            runBlock(s, elseAt + 2, blockClose(s, elseAt + 1, to));
        else
            runBlock(s, elseAt + 1, to);
    }

    // Turns the tokens of one procedure argument into a value. Expressions are refused, since
    // nothing is sent to SQLite to compute them.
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
            // A point or an exponent makes a double, otherwise the value is a 64-bit integer: 42
            // stays an integer, 1e3 becomes 1000.0.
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
            // The minus sign is a token of its own. A negative number is passed as a double, so -5
            // arrives as -5.0.
            return -sig.at(from + 1).text.toDouble();
        }
        unsupported(QStringLiteral("'%1' as a procedure argument (only literals and parameters)").arg(emit(sig, from, to)));
    }

    void runProcedure(const Tokens &sig)
    {
        qsizetype i = 1;
        // This is the form EXEC @r = p, where a variable would take the return value.
        if (i + 1 < sig.size() && sig.at(i).text.startsWith(u'@') && sig.at(i + 1).isPunct("="))
            unsupported(QStringLiteral("procedure return values"));
        // Reads the name, with any qualifiers, and moves `i` to the first token after it, where
        // the arguments begin.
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
        // The procedure is given the schema its name resolved to and the database behind it, and
        // it writes its output into the result of this batch.
        ProcedureSession server(d);
        ProcedureCall call{d.session(), server, name.schema, d.databaseOf(name.schema), args, result};
        procedure(call);
    }

    // Cuts the arguments at commas into half-open ranges: for EXEC p 'a', 5 with from = 2 they are
    // [2, 3) and [4, 5).
    static QList<std::pair<qsizetype, qsizetype>> splitArgs(const Tokens &sig, qsizetype from)
    {
        QList<std::pair<qsizetype, qsizetype>> ranges;
        qsizetype start = from;
        // Runs up to and including the size, so that the end of the statement closes the last
        // range as a comma would. An empty range, as after a trailing comma, is an error.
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
            // Kept so that the error can show the name as it was written, qualifiers included.
            const qsizetype start = i;
            const ObjectName name = tr.objectName(sig, &i);
            // The drop is tried in either case; IF EXISTS only silences the answer that there was
            // no such trigger.
            if (!dropTriggerGroup(d, name.schema, name.name) && !ifExists)
                throw EDatabaseError(QStringLiteral("Cannot drop the trigger '%1', because it does not exist or you do not have permission.")
                                         .arg(emit(sig, start, i)));
            if (i >= sig.size())
                break;
            if (!sig.at(i).isPunct(","))
                throw EDatabaseError(QStringLiteral("Incorrect syntax near '%1'.").arg(sig.at(i).text));
            ++i;
        }
    }

    // DROP INDEX [IF EXISTS] ix ON table, or the older DROP INDEX table.ix:
    // SQL Server names an index by its table, SQLite by its schema.
    void dropIndex(const Tokens &sig)
    {
        qsizetype i = 2;
        bool ifExists = false;
        if (i + 1 < sig.size() && sig.at(i).isWord("if") && sig.at(i + 1).isWord("exists")) {
            ifExists = true;
            i += 2;
        }
        ObjectName table;
        QString index;
        // In DROP INDEX ix ON t the table may be qualified, and its schema says where to look. The
        // form t.ix below has no place for a database, so it means `main`, SQLite's name for the
        // database the connection was opened with.
        if (i + 1 < sig.size() && sig.at(i).isName() && sig.at(i + 1).isWord("on")) {
            index = sig.at(i).name();
            i += 2;
            table = tr.objectName(sig, &i);
        } else if (i + 2 < sig.size() && sig.at(i).isName() && sig.at(i + 1).isPunct(".") && sig.at(i + 2).isName()) {
            table.name = sig.at(i).name();
            table.schema = QStringLiteral("main");
            index = sig.at(i + 2).name();
            i += 3;
        } else {
            throw EDatabaseError(QStringLiteral("Must specify the table name and index name for the DROP INDEX statement."));
        }
        if (i != sig.size())
            throw EDatabaseError(QStringLiteral("Incorrect syntax near '%1'.").arg(sig.at(i).text));
        const QString schema = quoteName(table.schema);
        // SQLite's DROP INDEX does not take a table, so the lookup checks that the index belongs
        // to the one named; otherwise an index of the same name on another table would be dropped.
        // The schema is quoted into the text because SQLite can bind values but not identifiers.
        const bool exists = !d.scalar(QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE type = 'index' AND name = ? "
                                                     "COLLATE NOCASE AND tbl_name = ? COLLATE NOCASE").arg(schema),
                                      {index, table.name})
                                 .isNull();
        if (!exists) {
            if (ifExists)
                return;
            throw EDatabaseError(QStringLiteral("Cannot drop the index '%1.%2', because it does not exist or you do not "
                                                "have permission.").arg(table.name, index));
        }
        d.exec(QStringLiteral("DROP INDEX %1.%2").arg(schema, quoteName(index)), {}, StatementKind::Schema);
    }

    void createDatabase(const Tokens &sig)
    {
        if (sig.size() != 3 || !sig.at(2).isName())
            unsupported(QStringLiteral("CREATE DATABASE options"));
        const QString name = sig.at(2).name();
        if (d.session().inTransaction())
            throw EDatabaseError(QStringLiteral("CREATE DATABASE statement not allowed within multi-statement transaction."));
        // A database that is present but cannot be read also occupies its name.
        if (d.hasDatabase(name) || d.isUnreadable(name))
            throw EDatabaseError(QStringLiteral("Database '%1' already exists. Choose a different database name.").arg(name));
        // The file is created first and then attached, which makes the new database available to
        // this session without a USE.
        Session::createDatabaseFile(d.folder(), name);
        d.attach(name);
    }

    void use(const Tokens &sig)
    {
        if (sig.size() != 2 || !sig.at(1).isName())
            throw EDatabaseError(QStringLiteral("Incorrect syntax near 'USE'."));
        const QString name = sig.at(1).name();
        d.schemaOf(name); // refuses a database that does not exist or cannot be read
        // Tested before the transaction check, so that USE of the current database does nothing
        // and is allowed inside a transaction.
        if (name.compare(d.currentDatabase(), Qt::CaseInsensitive) == 0)
            return;
        if (d.session().inTransaction())
            throw EDatabaseError(QStringLiteral("USE cannot change the database inside a transaction."));
        d.open(d.folder(), name);
    }

    SessionPrivate &d;
    // One translator serves all statements of the batch, those inside blocks and conditions
    // included.
    Translator tr;
    const QString &batch;
    const QVariantList &params;
    BatchResult &result;
    int m_depth = 0; // nesting of statements inside IF and BEGIN
};

} // namespace

QList<Tokens> splitStatements(const Tokens &tokens)
{
    QList<Tokens> statements;
    // Each statement gets a copy of its tokens, which keep their offsets in the batch, so lineAt()
    // still finds the right line.
    for (const TokenRange &r : splitRanges(tokens, 0, tokens.size(), true))
        statements.append(tokens.mid(r.from, r.to - r.from));
    return statements;
}

QList<Tokens> splitStatements(const QString &batch)
{
    return splitStatements(tokenize(batch));
}

void executeBatch(SessionPrivate &d, const QString &batch, const QVariantList &params, BatchResult &result)
{
    Executor executor(d, batch, params, result);
    // Looked up by the batch text alone: parameter values are not part of a translation, so the
    // same text with other values uses it again.
    if (const std::optional<TranslatedBatch> known = d.translatedBatch(batch)) {
        executor.runTranslated(*known);
        return;
    }
    // A batch of plain data statements is kept translated, unless the
    // tables' definitions changed while it ran (its translation might then
    // be stale already).
    const quint64 definitions = d.schema().definitions();
    TranslatedBatch translation;
    TranslatedBatch *recording = &translation;
    // The whole batch is split before its first statement runs. An error in one statement leaves
    // this function at once, so the rest does not run and nothing is kept.
    for (const Tokens &statement : splitStatements(batch))
        executor.runRecorded(statement, &recording);
    // An empty translation, as from a batch of comments only, is not worth keeping. The
    // definitions number is stored along with it.
    if (recording && !translation.isEmpty() && d.schema().definitions() == definitions)
        d.keepTranslation(batch, std::move(translation), definitions);
}

} // namespace Server::Internal

/*
 * Turns T-SQL, given as lexer tokens, into SQLite text in successive passes over the token list.
 * statement() first adjusts a leading INSERT, DELETE or CREATE; resolveNames then replaces names,
 * hints and some operators, nameExpressionColumns marks unnamed select items, readDateLiterals
 * wraps date literals, and translate writes the text, recursing with call() through parentheses,
 * CASE and function calls. expression() runs the name, date and translate passes alone. A finished
 * piece travels on as one Raw token, which translate copies unchanged, and the later passes count
 * on names being resolved before them. Constructs found to be unsupported end in an
 * EDatabaseError.
 */
#include "translator.h"

#include "datereading.h"
#include "datetext.h"
#include "sqltypes.h"
#include "systemviews.h"

#include "platform/core/exception.h"

#include <QRegularExpression>
#include <QSet>

namespace Server::Internal {

namespace {

using Kind = Token::Kind;

const QSet<QString> &tableHints()
{
    static const QSet<QString> hints = {
        QStringLiteral("nolock"), QStringLiteral("readuncommitted"), QStringLiteral("readcommitted"),
        QStringLiteral("rowlock"), QStringLiteral("updlock"), QStringLiteral("holdlock"), QStringLiteral("readpast"),
        QStringLiteral("tablock"), QStringLiteral("tablockx"), QStringLiteral("paglock"), QStringLiteral("xlock"),
        QStringLiteral("nowait"), QStringLiteral("serializable"), QStringLiteral("repeatableread"),
        QStringLiteral("noexpand")};
    return hints;
}

// Words that end an operand chain: clause keywords and logical operators.
const QSet<QString> &boundaryWords()
{
    // A word listed here is never taken for a function name, so IN before a '(' leaves a plain
    // group, and a '-' right after one is a sign: in `where -a < 1` the minus belongs to a.
    static const QSet<QString> words = {
        QStringLiteral("select"), QStringLiteral("from"), QStringLiteral("where"), QStringLiteral("and"),
        QStringLiteral("or"), QStringLiteral("not"), QStringLiteral("as"), QStringLiteral("on"),
        QStringLiteral("join"), QStringLiteral("inner"), QStringLiteral("left"), QStringLiteral("right"),
        QStringLiteral("outer"), QStringLiteral("cross"), QStringLiteral("full"), QStringLiteral("group"),
        QStringLiteral("order"), QStringLiteral("by"), QStringLiteral("having"), QStringLiteral("union"),
        QStringLiteral("all"), QStringLiteral("distinct"), QStringLiteral("into"), QStringLiteral("values"),
        QStringLiteral("set"), QStringLiteral("when"), QStringLiteral("then"), QStringLiteral("else"),
        QStringLiteral("end"), QStringLiteral("like"), QStringLiteral("in"), QStringLiteral("is"),
        QStringLiteral("between"), QStringLiteral("exists"), QStringLiteral("asc"), QStringLiteral("desc"),
        QStringLiteral("insert"), QStringLiteral("update"), QStringLiteral("delete"), QStringLiteral("with"),
        QStringLiteral("escape"), QStringLiteral("collate"), QStringLiteral("limit"), QStringLiteral("offset"),
        QStringLiteral("some"), QStringLiteral("any"), QStringLiteral("except"), QStringLiteral("intersect"),
        QStringLiteral("create"), QStringLiteral("table"), QStringLiteral("view"), QStringLiteral("index"),
        QStringLiteral("drop"), QStringLiteral("unique"), QStringLiteral("top"), QStringLiteral("if")};
    return words;
}

// Words after a table name that are not an alias of it.
const QSet<QString> &clauseWords()
{
    // resolveNames asks this set whether a system table was given an alias: `sysobjects o` was,
    // `sysobjects where` was not. A clause word missing here would be read as an alias, and the
    // table would lose its own name.
    static const QSet<QString> words = {
        QStringLiteral("on"), QStringLiteral("where"), QStringLiteral("left"), QStringLiteral("right"),
        QStringLiteral("inner"), QStringLiteral("join"), QStringLiteral("cross"), QStringLiteral("full"),
        QStringLiteral("outer"), QStringLiteral("group"), QStringLiteral("order"), QStringLiteral("union"),
        QStringLiteral("having"), QStringLiteral("limit"), QStringLiteral("set"), QStringLiteral("values"),
        QStringLiteral("except"), QStringLiteral("intersect"), QStringLiteral("with")};
    return words;
}

// Words that SQLite reserves but T-SQL lets a table or column use as its name.
bool sqliteOnlyKeyword(const Token &t)
{
    static const QSet<QString> words = {
        QStringLiteral("abort"), QStringLiteral("action"), QStringLiteral("after"), QStringLiteral("analyze"),
        QStringLiteral("attach"), QStringLiteral("autoincrement"), QStringLiteral("before"), QStringLiteral("conflict"),
        QStringLiteral("deferred"), QStringLiteral("detach"), QStringLiteral("do"), QStringLiteral("each"),
        QStringLiteral("exclusive"), QStringLiteral("fail"), QStringLiteral("filter"), QStringLiteral("first"),
        QStringLiteral("following"), QStringLiteral("generated"), QStringLiteral("glob"), QStringLiteral("groups"),
        QStringLiteral("ignore"), QStringLiteral("immediate"), QStringLiteral("indexed"), QStringLiteral("initially"),
        QStringLiteral("instead"), QStringLiteral("last"), QStringLiteral("materialized"), QStringLiteral("no"),
        QStringLiteral("nothing"), QStringLiteral("notnull"), QStringLiteral("nulls"), QStringLiteral("others"),
        QStringLiteral("over"), QStringLiteral("partition"), QStringLiteral("plan"), QStringLiteral("pragma"),
        QStringLiteral("preceding"), QStringLiteral("query"), QStringLiteral("raise"), QStringLiteral("range"),
        QStringLiteral("recursive"), QStringLiteral("regexp"), QStringLiteral("reindex"), QStringLiteral("release"),
        QStringLiteral("rename"), QStringLiteral("restrict"), QStringLiteral("returning"), QStringLiteral("row"),
        QStringLiteral("rows"), QStringLiteral("savepoint"), QStringLiteral("temporary"), QStringLiteral("ties"),
        QStringLiteral("unbounded"), QStringLiteral("vacuum"), QStringLiteral("virtual"), QStringLiteral("window"),
        QStringLiteral("without"), QStringLiteral("exclude"), QStringLiteral("current"), QStringLiteral("query")};
    return t.kind == Kind::Word && words.contains(t.text.toLower());
}

QString nameSql(const Token &t)
{
    if (t.kind == Kind::QuotedName || sqliteOnlyKeyword(t))
        return quoteName(t.name());
    return t.text;
}

// The type of a convert or cast as hq_convert's argument; a size that SQL
// Server refuses is refused here, before the statement runs.
QString conversionType(const QString &type)
{
    const QString refused = typeSizeError(declaredType(type), TypeUse::Convert);
    if (!refused.isEmpty())
        throw EDatabaseError(refused);
    return quoteString(type);
}

} // namespace

// Kind::Raw keeps a finished piece out of the word tests: inSet answers false for it and translate
// does not offer it as a function name, so text such as last_insert_rowid() is copied and not
// translated again.
Token raw(const QString &text)
{
    Token t;
    t.kind = Kind::Raw;
    t.text = text;
    return t;
}

bool inSet(const Token &t, const QSet<QString> &set)
{
    return t.kind == Kind::Word && set.contains(t.text.toLower());
}

QString schemaSql(const QString &schema)
{
    return schema == QLatin1String("main") ? schema : quoteName(schema);
}

// Writes a type in one spelling whatever the spacing and case of the source: the tokens of
// `DECIMAL ( 10 , 2 )` give decimal(10,2). A space is put only before a word that follows
// something other than '(' or ',', which keeps the parts of a two-word type name such as `double
// precision` apart.
QString typeText(const Tokens &t, qsizetype from, qsizetype to)
{
    QString out;
    for (qsizetype i = from; i < to; ++i) {
        const Token &tok = t.at(i);
        if (tok.kind == Kind::QuotedName)
            out += tok.name().toLower();
        else if (tok.kind == Kind::Word && !out.isEmpty() && !out.endsWith(u'(') && !out.endsWith(u','))
            out += u' ' + tok.text.toLower();
        else
            out += tok.text.toLower();
    }
    return out;
}

void unsupported(const QString &construct, const QString &sql)
{
    throw EDatabaseError(QStringLiteral("This server does not support %1.").arg(construct), sql);
}

QString nestedTooDeeplyText()
{
    return QStringLiteral("Some part of your SQL statement is nested too deeply. Rewrite the query or break it up into "
                          "smaller queries.");
}

void nestedTooDeeply()
{
    throw EDatabaseError(nestedTooDeeplyText());
}

NestingLevel::NestingLevel(int &depth) : m_depth(depth)
{
    if (++m_depth > kMaxNesting) {
        // No destructor runs for an object whose constructor throws, so the increment is taken
        // back here; otherwise the translator's depth would stay one too high after the failure.
        --m_depth;
        nestedTooDeeply();
    }
}

// BEGIN TRAN, BEGIN TRANSACTION and BEGIN DISTRIBUTED open no block and have no END, so counting
// them would throw matchingClose off by one. A BEGIN that is the last token counts as a block.
bool isBlockBegin(const Tokens &sig, qsizetype i)
{
    if (!sig.at(i).isWord("begin"))
        return false;
    if (i + 1 >= sig.size())
        return true;
    const Token &next = sig.at(i + 1);
    return !(next.isWord("tran") || next.isWord("transaction") || next.isWord("distributed"));
}

// Returns the index of the token that closes the one at `open`, which must be '(', CASE or a block
// BEGIN. Parentheses are counted alone; CASE and BEGIN share one count because both close with
// END. In `case when a then case b when 1 then 2 end end` the depth goes 1, 2, 1, 0 and the second
// END is returned. The scan runs to the end of the tokens, so a caller working on a shorter range
// has to compare the result with its own end.
qsizetype matchingClose(const Tokens &sig, qsizetype open)
{
    const bool paren = sig.at(open).isPunct("(");
    int depth = 0;
    for (qsizetype i = open; i < sig.size(); ++i) {
        const Token &t = sig.at(i);
        if (paren) {
            if (t.isPunct("("))
                ++depth;
            else if (t.isPunct(")") && --depth == 0)
                return i;
        } else {
            if (t.isWord("case") || isBlockBegin(sig, i))
                ++depth;
            else if (t.isWord("end") && --depth == 0)
                return i;
        }
    }
    throw EDatabaseError(paren ? QStringLiteral("Incorrect syntax: a '(' is not closed.")
                               : QStringLiteral("Incorrect syntax: %1 without END.").arg(sig.at(open).text.toUpper()));
}

QString emit(const Tokens &t, qsizetype from, qsizetype to)
{
    QString out;
    for (qsizetype i = from; i < to; ++i) {
        const Token &tok = t.at(i);
        const bool glue = tok.isPunct(".") || (i > from && t.at(i - 1).isPunct("."));
        if (!out.isEmpty() && !glue)
            out += u' ';
        out += tok.kind == Kind::QuotedName ? quoteName(tok.name()) : tok.text;
    }
    return out;
}

Translator::Translator(TranslatorSession &session) : d(session) {}

// Reads an object name starting at *i and moves *i past it. In `db..t` the second dot adds an
// empty owner, giving the parts db, empty, t. The owner is dropped whatever it is, so `x.t` and
// `t` both name t in main, and only a three-part name chooses a database.
ObjectName Translator::objectName(const Tokens &sig, qsizetype *i) const
{
    QStringList parts;
    qsizetype j = *i;
    if (j >= sig.size() || !sig.at(j).isName())
        throw EDatabaseError(QStringLiteral("Incorrect syntax: an object name is expected."));
    parts << sig.at(j).name();
    ++j;
    while (j < sig.size() && sig.at(j).isPunct(".")) {
        if (j + 1 < sig.size() && sig.at(j + 1).isName()) {
            parts << sig.at(j + 1).name();
            j += 2;
        } else if (j + 1 < sig.size() && sig.at(j + 1).isPunct(".")) {
            parts << QString();
            j += 1;
        } else {
            break;
        }
    }
    *i = j;
    if (parts.size() > 3)
        unsupported(QStringLiteral("the four-part name %1").arg(parts.join(u'.')));
    ObjectName name;
    name.name = parts.last();
    if (parts.size() == 3 && !parts.first().isEmpty())
        name.database = parts.first();
    name.schema = name.database.isEmpty() ? QStringLiteral("main") : d.schemaOf(name.database);
    return name;
}

Tokens Translator::resolveNames(const Tokens &sig, bool query) const
{
    Tokens out;
    out.reserve(sig.size());
    for (qsizetype i = 0; i < sig.size();) {
        const Token &t = sig.at(i);
        // Table hints: (nolock), with (nolock, rowlock)
        if (t.isPunct("(") && i + 1 < sig.size() && inSet(sig.at(i + 1), tableHints())) {
            qsizetype j = i + 1;
            while (j < sig.size() && (inSet(sig.at(j), tableHints()) || sig.at(j).isPunct(",")))
                ++j;
            // Only hints and commas up to the ')' make a hint list; otherwise nothing is consumed
            // and the '(' is copied like other punctuation. A WITH before the list has already
            // gone to `out` and is taken back.
            if (j < sig.size() && sig.at(j).isPunct(")")) {
                if (!out.isEmpty() && out.last().isWord("with"))
                    out.removeLast();
                i = j + 1;
                continue;
            }
        }
        if (t.kind == Kind::NString) {
            out.append(raw(t.text.mid(1)));
            ++i;
            continue;
        }
        if (t.kind == Kind::Binary)
            unsupported(QStringLiteral("the binary constant %1").arg(t.text));
        if (t.kind == Kind::Word && t.text.startsWith(u'@')) {
            if (t.isWord("@@identity")) {
                out.append(raw(QStringLiteral("last_insert_rowid()")));
                ++i;
                continue;
            }
            unsupported(QStringLiteral("the variable %1").arg(t.text));
        }
        if (t.isPunct("!<") || t.isPunct("!>")) {
            out.append(raw(t.isPunct("!<") ? QStringLiteral(">=") : QStringLiteral("<=")));
            ++i;
            continue;
        }
        if (!t.isName() || (i > 0 && sig.at(i - 1).isPunct("."))) {
            out.append(t);
            ++i;
            continue;
        }
        // A dotted chain of names: [db].[owner].table[.column] or alias.column.
        QList<Token> parts{t};
        qsizetype j = i + 1;
        while (j < sig.size() && sig.at(j).isPunct(".")) {
            if (j + 1 < sig.size() && sig.at(j + 1).isName()) {
                parts << sig.at(j + 1);
                j += 2;
            } else if (j + 1 < sig.size() && sig.at(j + 1).isPunct(".")) {
                parts << Token();
                j += 1;
            } else {
                break;
            }
        }
        const bool isCall = j < sig.size() && sig.at(j).isPunct("(");
        auto nextIsAlias = [&] {
            if (j >= sig.size())
                return false;
            const Token &n = sig.at(j);
            return n.isWord("as") || n.kind == Kind::QuotedName
                || (n.kind == Kind::Word && !clauseWords().contains(n.text.toLower()));
        };
        // Gives a table's SQLite text. A system table is exchanged for its temp table, and when
        // the statement gives no alias the old name is added as one, so that `sysobjects.id`
        // elsewhere in the statement still finds it.
        auto table = [&](const Token &name, const QString &schema, const QString &prefix) -> QString {
            const QString view = isCall ? QString() : systemView(name.name(), schema, query);
            if (view.isEmpty())
                return prefix + nameSql(name);
            return nextIsAlias() ? view : view + QLatin1String(" AS ") + quoteName(name.name());
        };
        QString text;
        const bool dboFirst = parts.first().name().compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0;
        // The number of parts and the first part decide the reading: dbo.x is table x of main,
        // sys.x a catalog view if sysSchemaView knows it, and another pair is taken as
        // alias.column.
        if (parts.size() == 1) {
            text = table(parts.first(), QStringLiteral("main"), QString());
        } else if (parts.size() == 2 && dboFirst) {
            text = table(parts.at(1), QStringLiteral("main"), QString());
        } else if (const QString sysView = parts.size() == 2 && parts.first().name().compare(QLatin1String("sys"), Qt::CaseInsensitive) == 0
                                               ? sysSchemaView(parts.at(1).name(), QStringLiteral("main"))
                                               : QString();
                   !sysView.isEmpty()) {
            text = nextIsAlias() ? sysView : sysView + QLatin1String(" AS ") + quoteName(parts.at(1).name());
        } else if (parts.size() == 2) {
            if (columnHook) {
                text = columnHook(parts.at(0).name(), parts.at(1).name());
            }
            if (text.isEmpty())
                text = nameSql(parts.at(0)) + u'.' + nameSql(parts.at(1));
        } else if (dboFirst) { // dbo.table.column
            text = nameSql(parts.at(1)) + u'.' + nameSql(parts.at(2));
            if (parts.size() > 3)
                unsupported(QStringLiteral("the name %1").arg(emit(sig, i, j)));
        } else {
            if (parts.at(0).kind == Kind::Space)
                unsupported(QStringLiteral("the name %1").arg(emit(sig, i, j)));
            // With three or more parts and no dbo in front, the first part is a database, so
            // `a.b.c` is database, owner, table and never owner, table, column. The owner is
            // dropped, given or not; the table must be there.
            const QString schema = d.schemaOf(parts.at(0).name());
            if (parts.at(2).kind == Kind::Space)
                unsupported(QStringLiteral("the name %1").arg(emit(sig, i, j)));
            if (parts.size() == 3)
                text = table(parts.at(2), schema, schemaSql(schema) + u'.');
            else if (parts.size() == 4 && parts.at(3).kind != Kind::Space)
                text = schemaSql(schema) + u'.' + nameSql(parts.at(2)) + u'.' + nameSql(parts.at(3));
            else
                unsupported(QStringLiteral("the name %1").arg(emit(sig, i, j)));
        }
        if (parts.size() == 1 && t.kind == Kind::Word && text == t.text && !isCall && sqliteOnlyKeyword(t))
            out.append(raw(quoteName(t.text))); // a name to T-SQL, a keyword to SQLite
        else if (parts.size() == 1 && t.kind == Kind::Word && text == t.text)
            out.append(t); // a plain word stays a word for the expression pass
        else
            out.append(raw(text));
        i = j;
    }
    return out;
}

// Returns half-open token ranges, one more than the separators found, so an empty input gives one
// empty range. Commas inside parentheses or CASE do not split: for `a, f(b, c), d`, ten tokens
// from 0, the ranges are 0 to 1, 2 to 8 and 9 to 10. The separator may be punctuation or a word,
// which lets CAST split at AS.
QList<std::pair<qsizetype, qsizetype>> Translator::splitTopLevel(const Tokens &t, qsizetype from, qsizetype to,
                                                                 const char *separator) const
{
    QList<std::pair<qsizetype, qsizetype>> ranges;
    int depth = 0;
    qsizetype start = from;
    for (qsizetype i = from; i < to; ++i) {
        const Token &tok = t.at(i);
        if (tok.isPunct("(") || tok.isWord("case"))
            ++depth;
        else if (tok.isPunct(")") || tok.isWord("end"))
            --depth;
        else if (depth == 0 && (tok.isPunct(separator) || tok.isWord(separator))) {
            ranges.append({start, i});
            start = i + 1;
        }
    }
    ranges.append({start, to});
    return ranges;
}

// Translates the call of fname whose parentheses stand at open and close. Functions with another
// name, argument order or form in SQLite are rewritten, some are refused, and the rest keep their
// name. translate comes here for a plain word before a '(' in general, so the table and column
// list of `insert into t (a, b)` arrive here too and leave as t(a, b).
QString Translator::call(const QString &fname, const Tokens &t, qsizetype open, qsizetype close)
{
    const QString name = fname.toLower();
    const auto args = splitTopLevel(t, open + 1, close, ",");
    auto arg = [&](int k) { return translate(t, args.at(k).first, args.at(k).second); };
    auto argList = [&] {
        QStringList list;
        for (int k = 0; k < args.size(); ++k)
            list << arg(k);
        return list.join(QLatin1String(", "));
    };
    auto need = [&](int n) {
        // splitTopLevel gives one empty range for `()`, which would count as one argument:
        // getdate() has to pass need(0) and year() has to fail need(1).
        const bool empty = args.size() == 1 && args.first().first == args.first().second;
        if (n == 0 ? !empty : (args.size() != n || empty))
            throw EDatabaseError(QStringLiteral("The %1 function requires %2 argument(s).").arg(fname).arg(n));
    };
    if (name == QLatin1String("convert")) {
        if (args.size() < 2 || args.size() > 3)
            throw EDatabaseError(QStringLiteral("The convert function requires 2 or 3 arguments."));
        // The first argument is a type and not an expression, so it goes through typeText instead
        // of translate: `convert(varchar(10), d, 120)` becomes hq_convert('varchar(10)', d, 120).
        QString sql = QStringLiteral("hq_convert(") + conversionType(typeText(t, args.at(0).first, args.at(0).second))
                      + QLatin1String(", ") + arg(1);
        if (args.size() == 3)
            sql += QLatin1String(", ") + arg(2);
        return sql + u')';
    }
    if (name == QLatin1String("cast")) {
        // CAST has no comma to split at; the AS outside inner parentheses divides value and type,
        // and they change places: `cast(a as int)` becomes hq_convert('int', a). The AS of a
        // nested cast lies deeper and is not seen.
        const auto parts = splitTopLevel(t, open + 1, close, "as");
        if (parts.size() != 2)
            throw EDatabaseError(QStringLiteral("Incorrect syntax in CAST: AS type is expected."));
        return QStringLiteral("hq_convert(") + conversionType(typeText(t, parts.at(1).first, parts.at(1).second))
               + QLatin1String(", ") + translate(t, parts.at(0).first, parts.at(0).second) + u')';
    }
    // Only functions whose arguments keep their order can be listed here, since argList copies
    // them one for one without checking their number.
    static const QHash<QString, QString> renamed = {
        {QStringLiteral("isnull"), QStringLiteral("ifnull")},
        {QStringLiteral("len"), QStringLiteral("hq_len")},
        {QStringLiteral("replace"), QStringLiteral("hq_replace")},
        {QStringLiteral("object_id"), QStringLiteral("hq_object_id")},
        {QStringLiteral("columnproperty"), QStringLiteral("hq_columnproperty")},
        {QStringLiteral("serverproperty"), QStringLiteral("hq_serverproperty")},
        {QStringLiteral("substring"), QStringLiteral("substr")},
    };
    if (const auto it = renamed.constFind(name); it != renamed.constEnd())
        return *it + u'(' + argList() + u')';
    static const QSet<QString> missing = {QStringLiteral("dateadd"), QStringLiteral("datediff"),
                                          QStringLiteral("datename"), QStringLiteral("datepart"),
                                          QStringLiteral("stuff"), QStringLiteral("patindex"), QStringLiteral("str"),
                                          QStringLiteral("isnumeric"), QStringLiteral("quotename")};
    if (missing.contains(name))
        unsupported(QStringLiteral("the function %1").arg(name));
    if (name == QLatin1String("getdate")) {
        need(0);
        return QStringLiteral("hq_getdate()");
    }
    if (name == QLatin1String("scope_identity"))
        return QStringLiteral("last_insert_rowid()");
    if (name == QLatin1String("db_name")) {
        // The current database only; a translation is kept per database.
        need(0);
        return quoteString(d.currentDatabase());
    }
    if (name == QLatin1String("newid"))
        return QStringLiteral("upper(hex(randomblob(16)))");
    if (name == QLatin1String("charindex")) {
        need(2);
        // instr takes the text first and the part to find second, the reverse of charindex. Both
        // count from 1 and give 0 for no match; need(2) refuses the form with a start position.
        return QStringLiteral("instr(") + arg(1) + QLatin1String(", ") + arg(0) + u')';
    }
    if (name == QLatin1String("left")) {
        need(2);
        return QStringLiteral("substr(") + arg(0) + QLatin1String(", 1, ") + arg(1) + u')';
    }
    if (name == QLatin1String("right")) {
        need(2);
        return QStringLiteral("substr(") + arg(0) + QLatin1String(", -(") + arg(1) + QLatin1String("))");
    }
    if (name == QLatin1String("year") || name == QLatin1String("month") || name == QLatin1String("day")) {
        need(1);
        const char *f = name == QLatin1String("year") ? "%Y" : name == QLatin1String("month") ? "%m" : "%d";
        return QStringLiteral("CAST(strftime('%1', ").arg(QLatin1String(f)) + arg(0) + QLatin1String(") AS INTEGER)");
    }
    if (name == QLatin1String("datalength")) {
        need(1);
        return QStringLiteral("length(CAST(") + arg(0) + QLatin1String(" AS BLOB))");
    }
    return fname + u'(' + translate(t, open + 1, close) + u')';
}

// Translates the half-open range [from, to) of resolved tokens in two stages: it first cuts them
// into units, recursing for parentheses, CASE and calls, then folds the units so that arithmetic
// becomes function calls where T-SQL and SQLite differ. A SELECT at the start of the range has its
// TOP turned into LIMIT, which also covers a subquery, as the inside of a parenthesis is a range
// of its own.
QString Translator::translate(const Tokens &t, qsizetype from, qsizetype to)
{
    const NestingLevel level(m_depth); // parentheses and CASE recurse
    enum class U { Operand, Plus, Minus, Mul, Boundary };
    struct Unit
    {
        U kind;
        QString text;
        QString function; // a bare word that may be called
    };
    QList<Unit> units;
    QString limit;
    // -1 matches no index, so nothing is skipped without a TOP. For `select top 10 a` they become
    // 1 and 3, which takes out both TOP and its number; for `select top (10) a` they become 1 and
    // 5.
    qsizetype topFrom = -1, topTo = -1;
    if (from < to && t.at(from).isWord("select")) {
        qsizetype k = from + 1;
        if (k < to && (t.at(k).isWord("distinct") || t.at(k).isWord("all")))
            ++k;
        if (k < to && t.at(k).isWord("top")) {
            topFrom = k;
            if (k + 1 < to && t.at(k + 1).kind == Kind::Number) {
                limit = t.at(k + 1).text;
                topTo = k + 2;
            } else if (k + 3 < to && t.at(k + 1).isPunct("(") && t.at(k + 2).kind == Kind::Number && t.at(k + 3).isPunct(")")) {
                limit = t.at(k + 2).text;
                topTo = k + 4;
            } else {
                unsupported(QStringLiteral("TOP with an expression"));
            }
            if (topTo < to && t.at(topTo).isWord("percent"))
                unsupported(QStringLiteral("TOP ... PERCENT"));
        }
    }
    // A '-' with no operand before it waits here and is written in front of the next operand; a
    // '+' in that place is dropped.
    QString unary;
    auto operand = [&](const QString &text, const QString &function = {}) {
        units.append({U::Operand, unary + text, function});
        unary.clear();
    };
    auto lastIsOperand = [&] { return !units.isEmpty() && units.last().kind == U::Operand; };
    for (qsizetype i = from; i < to;) {
        if (i == topFrom) {
            i = topTo;
            continue;
        }
        const Token &tok = t.at(i);
        if (tok.isPunct("(")) {
            const qsizetype close = matchingClose(t, i);
            if (close >= to)
                throw EDatabaseError(QStringLiteral("Incorrect syntax: a '(' is not closed."));
            if (lastIsOperand() && !units.last().function.isEmpty()) {
                Unit &fn = units.last();
                // The text may start with a sign that `function` lacks: for `-len(a)` they are
                // -len and len, the prefix is '-', and the result is -hq_len(a).
                const QString prefix = fn.text.left(fn.text.size() - fn.function.size());
                fn.text = prefix + call(fn.function, t, i, close);
                fn.function.clear();
            } else {
                operand(u'(' + translate(t, i + 1, close) + u')');
            }
            i = close + 1;
        } else if (tok.isWord("case")) {
            const qsizetype close = matchingClose(t, i);
            if (close >= to)
                throw EDatabaseError(QStringLiteral("Incorrect syntax: CASE without END."));
            operand(QStringLiteral("CASE ") + translate(t, i + 1, close) + QLatin1String(" END"));
            i = close + 1;
        } else if (tok.isPunct(".") && !units.isEmpty() && i + 1 < to) {
            // resolveNames takes in a dot only when a name or another dot follows, so `t.*`
            // arrives as three tokens and is joined here into one operand.
            units.last().text += u'.' + nameSql(t.at(i + 1));
            units.last().function.clear();
            i += 2;
        } else if (tok.isPunct("+") || tok.isPunct("-")) {
            if (lastIsOperand())
                units.append({tok.isPunct("+") ? U::Plus : U::Minus, tok.text, {}});
            else if (tok.isPunct("-"))
                unary += u'-';
            ++i;
        } else if (tok.isPunct("*") || tok.isPunct("/") || tok.isPunct("%")) {
            // After an operand this is arithmetic; otherwise a star stands for all columns, as in
            // `select *` or count(*). Skipping TOP matters here: in `select top 10 * from t` the
            // 10 would make the star a product.
            if (lastIsOperand())
                units.append({U::Mul, tok.text, {}});
            else
                operand(tok.text);
            ++i;
        } else if (tok.kind == Kind::Punct || inSet(tok, boundaryWords())) {
            units.append({U::Boundary, tok.text, {}});
            ++i;
        } else if (tok.kind == Kind::Word && !tok.isWord("null")) {
            operand(tok.text, tok.text);
            ++i;
        } else {
            operand(nameSql(tok));
            ++i;
        }
    }
    // Fold additive chains: T-SQL's + adds numbers and joins strings.
    QStringList out;
    for (qsizetype k = 0; k < units.size();) {
        if (units.at(k).kind != U::Operand) {
            out << units.at(k).text;
            ++k;
            continue;
        }
        // Reads one product from *p and leaves *p after it, so that *, / and % bind tighter than +
        // and -. Division wraps what came before: `a / b / c` gives hq_div(hq_div(a, b), c), and
        // `a * b % c` gives hq_mod(a * b, c).
        auto term = [&](qsizetype *p) {
            QString s = units.at(*p).text;
            ++*p;
            while (*p + 1 < units.size() && units.at(*p).kind == U::Mul && units.at(*p + 1).kind == U::Operand) {
                // A zero divisor fails, as on SQL Server: hq_div and hq_mod.
                const QString &op = units.at(*p).text;
                const QString &rhs = units.at(*p + 1).text;
                if (op == u"*")
                    s += QLatin1String(" * ") + rhs;
                else
                    s = (op == u"/" ? QLatin1String("hq_div(") : QLatin1String("hq_mod(")) + s + QLatin1String(", ") + rhs + u')';
                *p += 2;
            }
            return s;
        };
        // Works from left to right over whole terms: `a + b * 2 - c` starts with a, becomes
        // hq_add(a, b * 2) and ends as (hq_add(a, b * 2) - c). The choice between a sum and joined
        // strings is left to hq_add, because the tokens do not tell the type of a column.
        QString acc = term(&k);
        while (k + 1 < units.size() && (units.at(k).kind == U::Plus || units.at(k).kind == U::Minus)
               && units.at(k + 1).kind == U::Operand) {
            const bool plus = units.at(k).kind == U::Plus;
            ++k;
            const QString rhs = term(&k);
            if (plus)
                acc = QStringLiteral("hq_add(") + acc + QLatin1String(", ") + rhs + u')';
            else
                acc = u'(' + acc + QLatin1String(" - ") + rhs + u')';
        }
        out << acc;
    }
    QString sql = out.join(u' ');
    // LIMIT has to come after ORDER BY in SQLite, so the number is added at the end of the range
    // and not where TOP stood.
    if (!limit.isEmpty())
        sql += QLatin1String(" LIMIT ") + limit;
    return sql;
}

namespace {

// The language-neutral forms of a datetime literal that do not compare
// right as text with the stored form (yyyy-mm-dd hh:mm:ss.mmm): yyyymmdd
// with an optional time, and ISO 8601 with a T.
bool isNeutralDateLiteral(const Token &t)
{
    // Tests the shape alone: '20090101 9:05' and '2009-01-01T10:00' match, '2009-01-01 10:00' does
    // not. Whether the text is a real date is settled before, by readDateText in readDateLiterals.
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{8}( \\d{1,2}:\\d{2}(:\\d{2}(\\.\\d{1,3})?)?)?|\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}(:\\d{2}(\\.\\d{1,3})?)?)$"));
    return t.isLiteral() && form.match(t.stringValue()).hasMatch();
}

bool isComparison(const Token &t)
{
    return t.isPunct("=") || t.isPunct("<>") || t.isPunct("!=") || t.isPunct("<") || t.isPunct(">")
           || t.isPunct("<=") || t.isPunct(">=") || t.isPunct("!<") || t.isPunct("!>");
}

// A column as the comparison names it, already resolved: one token.
bool isColumn(const Tokens &t, qsizetype i)
{
    return i >= 0 && i < t.size() && (t.at(i).isName() || t.at(i).kind == Kind::Raw)
           && !(i > 0 && t.at(i - 1).isPunct(".")) && !(i + 1 < t.size() && t.at(i + 1).isPunct("("));
}

QString columnSql(const Token &t)
{
    return t.kind == Kind::Raw ? t.text : quoteName(t.name());
}

// The column that a date literal at i is compared with, or -1. `set c =
// 'x'` and `select alias = 'x'` assign: they compare nothing.
qsizetype comparedColumn(const Tokens &t, qsizetype i)
{
    if (i >= 2 && isComparison(t.at(i - 1)) && isColumn(t, i - 2)) {
        // The token before the column tells the two apart: SET, SELECT or a comma at i - 3 means
        // an assignment, as in `set a = 1, d = '20090101'`, while WHERE or AND there means a
        // comparison.
        const bool assigns = t.at(i - 1).isPunct("=") && i >= 3
                             && (t.at(i - 3).isWord("set") || t.at(i - 3).isPunct(",") || t.at(i - 3).isWord("select"));
        return assigns ? -1 : i - 2;
    }
    if (i + 2 < t.size() && isComparison(t.at(i + 1)) && isColumn(t, i + 2))
        return i + 2;
    if (i >= 2 && t.at(i - 1).isWord("between") && isColumn(t, i - 2))
        return i - 2;
    // The second bound lies two tokens further on: in `d between '20090101' and '20090201'` it is
    // token 4, with AND at 3, BETWEEN at 1 and the column at 0.
    if (i >= 4 && t.at(i - 1).isWord("and") && t.at(i - 3).isWord("between") && isColumn(t, i - 4))
        return i - 4;
    return -1;
}

} // namespace

// A datetime column compared with '20090101' would compare a number with the
// stored text (SQLite gives the literal the column's numeric affinity), and
// the column's collation reads other texts in one order only; SQL Server
// reads the literal as a datetime, in the session's date order. Such a
// literal goes through hq_datelit, which gives its stored form (read here)
// when the column's value is a date-time and the literal itself otherwise.
// A literal that the collation reads as SQL Server does stays as it is, so
// that the comparison can use an index; so do texts of digits alone other
// than yyyymmdd (a code '2010' more often than a year).
void Translator::readDateLiterals(Tokens &t) const
{
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (!t.at(i).isLiteral())
            continue;
        const qsizetype column = comparedColumn(t, i);
        if (column < 0)
            continue;
        const QString value = t.at(i).stringValue();
        // The reading depends on the session's date order, so the same statement can translate
        // differently after that order changes. A text that gives no date is left alone.
        const DateReading read = readDateText(value, d.dateOrder());
        if (read.status != DateReading::Status::Valid || !read.dateGiven)
            continue;
        const QByteArray stored = read.fields.canonical();
        if (!isNeutralDateLiteral(t.at(i))) {
            const QDateTime collated = parseDateTime(value);
            static const QRegularExpression digits(QStringLiteral("^\\s*\\d+\\s*$"));
            if ((collated.isValid() && formatDateTime(collated).toLatin1() == stored) || digits.match(value).hasMatch())
                continue;
        }
        // One token replaces one token, so the positions that comparedColumn counts from stay
        // right for the literals after it. The three texts go to one arg() call, which fills the
        // places in a single pass; with chained calls a %2 inside a name or literal would be taken
        // for a place to fill.
        t[i] = raw(QStringLiteral("hq_datelit(%1, %2, %3)")
                       .arg(columnSql(t.at(column)), quoteString(value), quoteString(QString::fromLatin1(stored))));
    }
}

QString Translator::expression(const Tokens &sig)
{
    Tokens resolved = resolveNames(sig);
    readDateLiterals(resolved);
    return translate(resolved, 0, resolved.size());
}

QString Translator::statement(const Tokens &input)
{
    Tokens sig = convertStoredValues(input);
    if (sig.size() > 1 && sig.at(0).isWord("insert") && !sig.at(1).isWord("into"))
        sig.insert(1, raw(QStringLiteral("INTO")));
    if (sig.size() > 1 && sig.at(0).isWord("delete")) {
        if (!sig.at(1).isWord("from"))
            sig.insert(1, raw(QStringLiteral("FROM")));
        // A subquery's FROM is its own.
        int depth = 0;
        // DELETE, FROM and the table take positions 0 to 2, so a second FROM can come at 3 at the
        // earliest, as in `delete from t from u`.
        for (qsizetype i = 3; i < sig.size(); ++i) {
            depth += sig.at(i).isPunct("(") ? 1 : sig.at(i).isPunct(")") ? -1 : 0;
            if (depth == 0 && sig.at(i).isWord("from"))
                unsupported(QStringLiteral("DELETE with a second FROM clause"));
        }
    }
    if (sig.size() > 2 && sig.at(0).isWord("create")) {
        for (qsizetype i = 1; i < sig.size() && !sig.at(i).isWord("on"); ++i) {
            // The loop stops at ON, so the column list of an index is not touched; `create unique
            // clustered index i on t (c)` loses one word. The i-- is needed because the removal
            // moves the next token to position i.
            if (sig.at(i).isWord("clustered") || sig.at(i).isWord("nonclustered"))
                sig.removeAt(i--);
        }
    }
    Tokens resolved = resolveNames(sig, !sig.isEmpty() && sig.first().isWord("select"));
    nameExpressionColumns(resolved);
    readDateLiterals(resolved);
    return translate(resolved, 0, resolved.size());
}

// SQL Server leaves a computed select-list item without a name; SQLite
// would name it after its translated text.
void Translator::nameExpressionColumns(Tokens &t) const
{
    // Subqueries and the later parts of a UNION are left out: SQLite names the result's columns
    // after the first SELECT.
    if (t.isEmpty() || !t.first().isWord("select"))
        return;
    qsizetype from = 1;
    if (from < t.size() && (t.at(from).isWord("distinct") || t.at(from).isWord("all")))
        ++from;
    if (from < t.size() && t.at(from).isWord("top"))
        from += t.value(from + 1).isPunct("(") ? 4 : 2;
    // Finds the end of the select list. Depth matters: in `select (select max(a) from u) from t`
    // only the second FROM is at depth 0 and ends it.
    qsizetype to = from;
    int depth = 0;
    for (; to < t.size(); ++to) {
        const Token &tok = t.at(to);
        if (tok.isPunct("(") || tok.isWord("case"))
            ++depth;
        else if (tok.isPunct(")") || tok.isWord("end"))
            --depth;
        else if (depth == 0 && (tok.isWord("from") || tok.isWord("into") || tok.isWord("union") || tok.isWord("where")
                                || tok.isWord("group") || tok.isWord("order") || tok.isWord("having")))
            break;
    }
    if (from >= qMin(to, t.size()))
        return;
    const auto items = splitTopLevel(t, from, to, ",");
    // Goes from the last item to the first, because an insertion shifts only the ranges of the
    // items after it.
    for (qsizetype k = items.size() - 1; k >= 0; --k) {
        const auto [a, b] = items.at(k);
        if (b <= a)
            continue;
        const Token &last = t.at(b - 1);
        const bool lastIsName = last.isName() || (last.kind == Kind::Raw && !last.text.endsWith(u')'));
        const bool column = lastIsName && (b - a == 1 || t.at(b - 2).isPunct("."));
        // A name right after AS or after a finished operand is an alias, as in `count(*) n`; in `a
        // + b` the token before b is an operator, so the item counts as computed.
        const bool aliased = lastIsName && b - a >= 2 && !t.at(b - 2).isPunct(".")
                             && (t.at(b - 2).isWord("as") || t.at(b - 2).isPunct(")") || t.at(b - 2).isName()
                                 || t.at(b - 2).kind == Kind::Number || t.at(b - 2).isLiteral()
                                 || t.at(b - 2).kind == Kind::Raw || t.at(b - 2).isWord("end"));
        const bool star = last.isPunct("*") && (b - a == 1 || t.at(b - 2).isPunct("."));
        if (!column && !aliased && !star)
            t.insert(b, raw(QStringLiteral("AS \"\"")));
    }
}

} // namespace Server::Internal

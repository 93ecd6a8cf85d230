#include "splitter.h"

#include "translator.h"

#include "platform/core/exception.h"

#include <QSet>

namespace Server::Internal {

bool isStarter(const Token &t)
{
    static const QSet<QString> words = {
        QStringLiteral("insert"), QStringLiteral("update"), QStringLiteral("delete"), QStringLiteral("create"),
        QStringLiteral("drop"), QStringLiteral("alter"), QStringLiteral("exec"), QStringLiteral("execute"),
        QStringLiteral("use"), QStringLiteral("declare"), QStringLiteral("print"), QStringLiteral("if"),
        QStringLiteral("truncate"), QStringLiteral("commit"), QStringLiteral("rollback"), QStringLiteral("set"),
        QStringLiteral("raiserror"), QStringLiteral("return"), QStringLiteral("while"), QStringLiteral("select"),
        QStringLiteral("backup"), QStringLiteral("restore"), QStringLiteral("dbcc"), QStringLiteral("waitfor"),
        QStringLiteral("save")};
    return t.kind == Token::Kind::Word && words.contains(t.text.toLower());
}

namespace {

qsizetype nextSignificant(const Tokens &tokens, qsizetype i)
{
    for (++i; i < tokens.size(); ++i) {
        if (!tokens.at(i).isSpace())
            return i;
    }
    return -1;
}

// WITH name [(column, ...)] AS ( : the start of a common table expression,
// not a WITH inside a statement (table hints, options).
bool isCteAt(const Tokens &tokens, qsizetype i)
{
    if (!tokens.at(i).isWord("with"))
        return false;
    qsizetype k = nextSignificant(tokens, i);
    if (k < 0 || !tokens.at(k).isName())
        return false;
    k = nextSignificant(tokens, k);
    if (k >= 0 && tokens.at(k).isPunct("(")) {
        // The column list: names and commas, at most as many as a table has columns.
        constexpr int kLongestColumnList = 2 * 4096;
        for (int n = 0; (k = nextSignificant(tokens, k)) >= 0 && n < kLongestColumnList; ++n) {
            const Token &t = tokens.at(k);
            if (t.isPunct(")"))
                break;
            if (!t.isName() && !t.isPunct(","))
                return false;
        }
        if (k < 0 || !tokens.at(k).isPunct(")"))
            return false;
        k = nextSignificant(tokens, k);
    }
    if (k < 0 || !tokens.at(k).isWord("as"))
        return false;
    k = nextSignificant(tokens, k);
    return k >= 0 && tokens.at(k).isPunct("(");
}

[[noreturn]] void cteWithoutSemicolon()
{
    throw EDatabaseError(QStringLiteral("Incorrect syntax near the keyword 'with'. If this statement is a common table "
                                        "expression, an xmlnamespaces clause or a change tracking context clause, the "
                                        "previous statement must be terminated with a semicolon."));
}

bool isStarterAt(const Tokens &tokens, qsizetype i)
{
    const Token &t = tokens.at(i);
    if (isStarter(t) || isCteAt(tokens, i))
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
        // BEGIN TRAN has no END, so counting it as a block would leave the nesting open for the
        // rest of the batch.
        return !(n.isWord("tran") || n.isWord("transaction") || n.isWord("distributed"));
    }
    return true;
}

// A starter word that continues the statement before it; `first` is that
// statement's first word (of an IF's or ELSE's body: the body's).
bool continues(const QString &first, const Token &prev, const Token &t, bool sawValues, bool sawSelect)
{
    static const QSet<QString> beforeSelect = {QStringLiteral("union"), QStringLiteral("all"),
                                               QStringLiteral("except"), QStringLiteral("intersect"),
                                               QStringLiteral("as")};
    if (t.isWord("select"))
        return (prev.kind == Token::Kind::Word && beforeSelect.contains(prev.text.toLower()))
               || (first == QLatin1String("insert") && !sawValues && !sawSelect);
    // CREATE VIEW v AS WITH c AS (...) SELECT ..., and the options of a
    // CREATE or ALTER statement.
    if (t.isWord("with"))
        return prev.isWord("as") || first == QLatin1String("create") || first == QLatin1String("alter");
    static const QSet<QString> joiners = {QStringLiteral("for"), QStringLiteral("after"), QStringLiteral("of"),
                                          QStringLiteral("instead"), QStringLiteral("on")};
    // SET NOCOUNT ON ends with its ON.
    if (prev.kind == Token::Kind::Word && joiners.contains(prev.text.toLower()) && first != QLatin1String("set"))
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
    // Comments count as space tokens too, so they are ruled out here: only white space with a
    // newline in it sets GO apart. In "GO 5" the blank after GO has no newline, and the line is no
    // separator.
    auto lineBreak = [](const Token &t) {
        return t.isSpace() && !t.text.startsWith(QLatin1String("--")) && !t.text.startsWith(QLatin1String("/*"))
               && t.text.contains(u'\n');
    };
    const bool atStart = i == 0 || lineBreak(tokens.at(i - 1));
    const bool atEnd = i + 1 == tokens.size() || lineBreak(tokens.at(i + 1));
    return atStart && atEnd;
}

// What the splitter knows of the statement it is collecting.
class StatementState
{
public:
    bool top() const { return m_paren == 0 && m_blocks.isEmpty(); }
    bool isEmpty() const { return m_first.isEmpty(); }

    // Whether t, a significant token at i, starts a new statement.
    bool startsNew(const Tokens &tokens, qsizetype i) const
    {
        const Token &t = tokens.at(i);
        if (!top())
            return false;
        if (m_complete && !t.isWord("else"))
            return true;
        if (m_first.isEmpty() || !isStarterAt(tokens, i) || m_bodyPending)
            return false;
        if (m_cteDefinitions && m_prev.isPunct(")") && isCteBody(t))
            return false;
        if (continues(m_head, m_prev, t, m_sawValues, m_sawSelect))
            return false;
        // As on SQL Server: a common table expression after a statement
        // needs the semicolon that ends the statement.
        if (t.isWord("with"))
            cteWithoutSemicolon();
        return true;
    }

    // Takes in t, the token at i; `group` tells whether it opens a group
    // that is passed over as a whole, up to its closing token `closer`.
    void take(const Tokens &tokens, qsizetype i, const Token *closer)
    {
        const Token &t = tokens.at(i);
        if (top() && !m_first.isEmpty() && isStarterAt(tokens, i) && m_bodyPending) {
            m_bodyPending = t.isWord("if");
            startPart(t);
        }
        if (m_first.isEmpty()) {
            m_first = t.text.toLower();
            m_bodyPending = m_first == QLatin1String("if");
            startPart(t);
        } else if (top() && t.isWord("else")) {
            m_complete = false;
            m_bodyPending = true;
        }
        if (top() && isCteAt(tokens, i)) {
            m_cteDefinitions = true;
        } else if (top() && m_cteDefinitions && isCteBody(t)) {
            // The statement that the common table expressions are for.
            m_cteDefinitions = false;
            startPart(t);
        }
        if (t.isWord("values"))
            m_sawValues = true;
        if (t.isWord("select") && m_paren == 0)
            m_sawSelect = true;
        const bool blockBegin = isBlockBeginAt(tokens, i);
        if (closer) {
            if (blockBegin) {
                m_bodyPending = false;
                m_complete = m_complete || top();
            }
            m_prev = *closer;
            return;
        }
        if (t.isPunct("(")) {
            ++m_paren;
        } else if (t.isPunct(")")) {
            --m_paren;
        } else if (t.isWord("case")) {
            m_blocks.append(false);
        } else if (blockBegin) {
            m_blocks.append(true);
            m_bodyPending = false;
        } else if (t.isWord("end") && !m_blocks.isEmpty()) {
            const bool wasBegin = m_blocks.takeLast();
            if (wasBegin && top())
                m_complete = true;
        }
        m_prev = t;
    }

private:
    // t begins the statement itself, the body of its IF or ELSE, or the
    // statement that its common table expressions are for.
    void startPart(const Token &t)
    {
        m_head = t.text.toLower();
        m_sawValues = false;
        m_sawSelect = false;
    }

    static bool isCteBody(const Token &t)
    {
        return t.isWord("select") || t.isWord("insert") || t.isWord("update") || t.isWord("delete");
    }

    int m_paren = 0;
    bool m_cteDefinitions = false; // after WITH name AS (...), before the statement they are for
    QList<bool> m_blocks; // true: BEGIN, false: CASE
    bool m_complete = false;
    bool m_bodyPending = false;
    bool m_sawValues = false;
    bool m_sawSelect = false;
    QString m_first;
    QString m_head; // the first word of the part being read (see startPart)
    Token m_prev;
};

} // namespace

QList<TokenRange> splitRanges(const Tokens &tokens, qsizetype from, qsizetype to, bool allowGo,
                              const QList<qsizetype> *closeOf)
{
    QList<TokenRange> out;
    StatementState state;
    TokenRange current{-1, -1};
    auto flush = [&] {
        // Nothing collected gives no range, so ";;" or a GO after a semicolon adds no empty
        // statement.
        if (current.from >= 0)
            out.append(current);
        current = {-1, -1};
        state = StatementState();
    };
    for (qsizetype i = from; i < to; ++i) {
        const Token &t = tokens.at(i);
        if (t.isSpace())
            continue;
        // A semicolon separates only outside parentheses and blocks, while a GO line that the walk
        // reaches ends the statement at any depth. Neither becomes part of a range.
        if ((allowGo && isGoLine(tokens, i)) || (state.top() && t.isPunct(";"))) {
            flush();
            continue;
        }
        if (state.startsNew(tokens, i))
            flush();
        // closeOf must be indexed like tokens. A group that closes at or beyond `to` is taken
        // token by token instead.
        const qsizetype close = closeOf && state.top() ? closeOf->at(i) : -1;
        const bool group = close > i && close < to;
        state.take(tokens, i, group ? &tokens.at(close) : nullptr);
        if (current.from < 0)
            current.from = i;
        if (group)
            i = close;
        // The end is exclusive and trailing space stays out. Counting significant tokens only,
        // SELECT 1 ; SELECT 2 gives 0 to 2 and 3 to 5.
        current.to = i + 1;
    }
    flush();
    return out;
}

// closeOf is sized from the member sig, so sig has to be declared before it. For ( a ( b ) ) entry
// 2 becomes 4 and entry 0 becomes 5; all others stay -1.
StatementTokens::StatementTokens(Tokens significantTokens) : sig(std::move(significantTokens)), closeOf(sig.size(), -1)
{
    QList<qsizetype> parens;
    QList<qsizetype> blocks;
    for (qsizetype i = 0; i < sig.size(); ++i) {
        const Token &t = sig.at(i);
        if (t.isPunct("(")) {
            parens.append(i);
        } else if (t.isPunct(")")) {
            if (!parens.isEmpty())
                closeOf[parens.takeLast()] = i;
        } else if (t.isWord("case") || isBlockBegin(sig, i)) {
            blocks.append(i);
        } else if (t.isWord("end")) {
            if (!blocks.isEmpty())
                closeOf[blocks.takeLast()] = i;
        }
        // Open parentheses and blocks count together, and an unclosed one keeps counting to the
        // last token.
        if (parens.size() + blocks.size() > kMaxNesting)
            nestedTooDeeply();
    }
}

// `open` must be the index of an opening token: any other also holds -1 and would be reported as
// unclosed.
qsizetype StatementTokens::close(qsizetype open) const
{
    const qsizetype at = closeOf.at(open);
    if (at >= 0)
        return at;
    throw EDatabaseError(sig.at(open).isPunct("(")
                             ? QStringLiteral("Incorrect syntax: a '(' is not closed.")
                             : QStringLiteral("Incorrect syntax: %1 without END.").arg(sig.at(open).text.toUpper()));
}

} // namespace Server::Internal

/*
 * Turns the tokens of a login statement into calls on Logins for the session's folder.
 * runLoginStatement reads the login name through a LoginParser, branches on the verb and lets
 * options() consume the list after WITH. The parser starts at the third token, so isLoginStatement
 * must have accepted the tokens first. Logins is called only after end() has found nothing left
 * over, so a syntax error changes no login. withoutPasswords works apart from this, on the raw
 * batch text.
 */
#include "loginstatements.h"

#include "logins.h"
#include "session_p.h"

#include "platform/core/exception.h"

namespace Server::Internal {

namespace {

[[noreturn]] void unsupported(const QString &what)
{
    throw EDatabaseError(QStringLiteral("This server does not support %1.").arg(what));
}

[[noreturn]] void syntax(const Token &near)
{
    throw EDatabaseError(QStringLiteral("Incorrect syntax near '%1'.").arg(near.text));
}

class LoginParser
{
public:
    LoginParser(const Tokens &sig, const QVariantList &params, int *next) : m_sig(sig), m_params(params), m_next(next) {}

    bool atEnd() const { return m_at >= m_sig.size(); }
    // Past the end this gives the last token, so an error there still has a text to name: for
    // CREATE LOGIN alone, m_at is 2 and the message says near 'login'. The list must not be empty.
    const Token &peek() const { return m_sig.at(qMin(m_at, m_sig.size() - 1)); }
    bool take(const char *word)
    {
        if (!atEnd() && peek().isWord(word)) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool takePunct(const char *punct)
    {
        if (!atEnd() && peek().isPunct(punct)) {
            ++m_at;
            return true;
        }
        return false;
    }
    void expect(const char *word)
    {
        if (!take(word))
            syntax(peek());
    }
    void expectPunct(const char *punct)
    {
        if (!takePunct(punct))
            syntax(peek());
    }
    QString name()
    {
        if (atEnd() || !peek().isName())
            syntax(peek());
        return m_sig.at(m_at++).name();
    }
    QString word()
    {
        // Lower-cased on return, because options() compares with lower-case names.
        if (atEnd() || peek().kind != Token::Kind::Word)
            syntax(peek());
        return m_sig.at(m_at++).text.toLower();
    }
    // A string literal or a parameter's value.
    QString text()
    {
        if (atEnd())
            syntax(peek());
        const Token &t = m_sig.at(m_at++);
        if (t.isLiteral())
            return t.stringValue();
        if (t.kind == Token::Kind::Param) {
            if (*m_next >= m_params.size())
                throw EDatabaseError(QStringLiteral("A parameter marker has no value."));
            // The position is the caller's, so markers take values in the order they are read:
            // with *next at 0, PASSWORD = ? OLD_PASSWORD = ? takes values 0 and 1 and leaves *next
            // at 2.
            const QVariant v = m_params.at((*m_next)++);
            // Without this test toString() would turn NULL into an empty password.
            if (v.isNull())
                throw EDatabaseError(QStringLiteral("The password cannot be NULL."));
            return v.toString();
        }
        syntax(t);
    }
    void end()
    {
        takePunct(";");
        if (!atEnd())
            syntax(peek());
    }

private:
    // Tokens, values and position are borrowed and must outlive the parser.
    const Tokens &m_sig;
    const QVariantList &m_params;
    int *m_next;
    qsizetype m_at = 2;
};

struct Options
{
    // An unset member means the option was not given, which differs from one given with an empty
    // text.
    std::optional<QString> password;
    std::optional<QString> oldPassword;
    std::optional<QString> defaultDatabase;
};

// The options after WITH: PASSWORD = ... [OLD_PASSWORD = ...], DEFAULT_DATABASE
// = name, and CHECK_POLICY / CHECK_EXPIRATION = OFF (the server checks no
// password rules, so ON is refused rather than ignored).
Options options(LoginParser &p, bool alter)
{
    Options o;
    // The body runs before the comma test, so WITH needs at least one option and a trailing comma
    // is an error. When an option is repeated, the last value wins.
    do {
        const QString option = p.word();
        p.expectPunct("=");
        if (option == QLatin1String("password")) {
            o.password = p.text();
            if (p.take("hashed"))
                unsupported(QStringLiteral("HASHED passwords"));
            if (p.take("must_change"))
                unsupported(QStringLiteral("MUST_CHANGE"));
            // OLD_PASSWORD follows the new password without a comma. In CREATE LOGIN it is not
            // taken here, so end() reports it as a syntax error.
            if (alter && p.take("old_password")) {
                p.expectPunct("=");
                o.oldPassword = p.text();
            }
        } else if (option == QLatin1String("default_database")) {
            o.defaultDatabase = p.name();
        } else if (option == QLatin1String("check_policy") || option == QLatin1String("check_expiration")) {
            if (!p.take("off"))
                unsupported(QStringLiteral("%1 = ON (no password policy is checked)").arg(option.toUpper()));
        } else if (option == QLatin1String("default_language")) {
            // The one accepted language is checked but not stored.
            const QString language = p.name();
            if (language.compare(QLatin1String("us_english"), Qt::CaseInsensitive) != 0)
                unsupported(QStringLiteral("the language '%1'").arg(language));
        } else {
            unsupported(QStringLiteral("the login option %1").arg(option.toUpper()));
        }
    } while (p.takePunct(","));
    return o;
}

void checkDatabase(SessionPrivate &d, const QString &name)
{
    if (!d.hasDatabase(name))
        throw EDatabaseError(QStringLiteral("Database '%1' does not exist. Make sure that the name is entered correctly.").arg(name));
}

} // namespace

bool isLoginStatement(const Tokens &sig)
{
    // The size test comes first because at(1) needs a second token.
    return sig.size() >= 2 && (sig.at(0).isWord("create") || sig.at(0).isWord("alter") || sig.at(0).isWord("drop"))
           && sig.at(1).isWord("login");
}

void runLoginStatement(SessionPrivate &d, const Tokens &sig, const QVariantList &params, int *next)
{
    LoginParser p(sig, params, next);
    const QString login = p.name();
    if (sig.at(0).isWord("drop")) {
        p.end();
        Logins::drop(d.folder(), login);
        return;
    }
    if (sig.at(0).isWord("create")) {
        if (p.take("from"))
            unsupported(QStringLiteral("Windows logins and logins from certificates"));
        p.expect("with");
        const Options o = options(p, false);
        p.end();
        // The list may hold other options only, such as DEFAULT_DATABASE.
        if (!o.password)
            throw EDatabaseError(QStringLiteral("A SQL Server login needs a password (WITH PASSWORD = '...')."));
        if (o.defaultDatabase)
            checkDatabase(d, *o.defaultDatabase);
        Logins::create(d.folder(), login, *o.password, o.defaultDatabase.value_or(QString()));
        return;
    }
    if (p.take("enable") || p.take("disable"))
        unsupported(QStringLiteral("ALTER LOGIN ... ENABLE/DISABLE"));
    p.expect("with");
    const Options o = options(p, true);
    p.end();
    // Checked before either change, so an unknown database leaves the password as it was.
    if (o.defaultDatabase)
        checkDatabase(d, *o.defaultDatabase);
    if (o.password)
        Logins::changePassword(d.folder(), login, *o.password, o.oldPassword);
    if (o.defaultDatabase)
        Logins::setDefaultDatabase(d.folder(), login, *o.defaultDatabase);
}

QString withoutPasswords(const QString &batch)
{
    // This one search also finds OLD_PASSWORD, which contains the word.
    if (!batch.contains(QLatin1String("password"), Qt::CaseInsensitive))
        return batch;
    Tokens tokens;
    try {
        tokens = tokenize(batch);
    } catch (const EDatabaseError &) {
        // Without tokens the password cannot be located, so none of the text is passed on.
        return QStringLiteral("-- a batch with a password that does not parse, left out");
    }
    QString out;
    bool afterPassword = false;
    for (const Token &t : std::as_const(tokens)) {
        if (afterPassword && t.isLiteral()) {
            out += QStringLiteral("'******'");
            afterPassword = false;
            continue;
        }
        // The mark outlasts blanks and '=' but no other token: in PASSWORD = 'a', DEFAULT_DATABASE
        // = b only 'a' is masked, and the rest is copied as written.
        if (t.isWord("password") || t.isWord("old_password"))
            afterPassword = true;
        else if (!t.isSpace() && !t.isPunct("="))
            afterPassword = false;
        out += t.text;
    }
    return out;
}

} // namespace Server::Internal

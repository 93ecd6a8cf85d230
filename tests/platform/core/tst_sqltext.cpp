// The one reader of SQL text: the lexer in both dialects, names as the
// servers compare them, the key list of a published table, the check of a
// row condition, and connection strings as the ODBC driver manager reads
// them.

#include "platform/core/connectionstring.h"
#include "platform/core/exception.h"
#include "platform/core/sqlchecks.h"
#include "platform/core/sqllexer.h"
#include "platform/core/sqlnames.h"

#include <QTest>

namespace {

// "kind:text" for each token the lexer gives, blanks left out.
QStringList lexed(const QString &text, Sql::Dialect dialect)
{
    // Indexed by int(t.kind), so the names must stand in the order of the Sql::Token::Kind values;
    // a kind added in the middle there needs its name at the same place here, or the later ones
    // are mislabelled.
    static const char *const kinds[] = {"word", "name", "string", "nstring", "blob", "binary", "number", "param",
                                        "punct", "space", "raw", "unclosed", "end"};
    QStringList out;
    Sql::Lexer lexer(text, dialect);
    for (Sql::TokenView t = lexer.next(); t.kind != Sql::Token::Kind::End; t = lexer.next()) {
        // Comments come under the space kind, so isSpace() alone would drop them; plain blanks go,
        // comments stay and show as "space:".
        if (!t.isSpace() || t.isComment())
            out << QLatin1String(kinds[int(t.kind)]) + u':' + t.text;
    }
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Sql::Dialect)

class TstSqlText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Where each dialect ends a name, a literal or a comment: a check that
    // reads a text as the server does sees the same tokens.
    void dialects_data()
    {
        using D = Sql::Dialect;
        QTest::addColumn<Sql::Dialect>("dialect");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tokens");
        // The same text in both dialects. T-SQL takes ]] as one ] inside the name, so the quote
        // belongs to the name and "= 1" follows as code. SQLite ends the name at the first ],
        // leaves the second as punctuation, and the quote then opens a literal that never closes.
        QTest::newRow("t-sql: ]] inside a bracketed name")
            << D::Tsql << "[a]]'] = 1" << QStringList{"name:[a]]']", "punct:=", "number:1"};
        QTest::newRow("sqlite: ] ends a bracketed name")
            << D::Sqlite << "[a]]'] = 1" << QStringList{"name:[a]", "punct:]", "unclosed:'] = 1"};
        QTest::newRow("t-sql: doubled quote in a literal") << D::Tsql << "'a''b'c" << QStringList{"string:'a''b'", "word:c"};
        QTest::newRow("t-sql: N literal") << D::Tsql << "n'x'" << QStringList{"nstring:n'x'"};
        QTest::newRow("sqlite: N is a word") << D::Sqlite << "n'x'" << QStringList{"word:n", "string:'x'"};
        QTest::newRow("sqlite: blob") << D::Sqlite << "x'48' IS" << QStringList{"blob:x'48'", "word:IS"};
        QTest::newRow("t-sql: no blob") << D::Tsql << "x'48'" << QStringList{"word:x", "string:'48'"};
        QTest::newRow("sqlite: backquoted name") << D::Sqlite << "`a``b`.c" << QStringList{"name:`a``b`", "punct:.", "word:c"};
        QTest::newRow("t-sql: block comments nest")
            << D::Tsql << "/* a /* b */ c */ d" << QStringList{"space:/* a /* b */ c */", "word:d"};
        QTest::newRow("sqlite: block comments do not nest")
            << D::Sqlite << "/* a /* b */ c */" << QStringList{"space:/* a /* b */", "word:c", "punct:*", "punct:/"};
        // An open comment is an ordinary comment in SQLite and an unclosed token in T-SQL, which
        // tokenize() turns into an error.
        QTest::newRow("sqlite: an open comment runs to the end") << D::Sqlite << "a /* b" << QStringList{"word:a", "space:/* b"};
        QTest::newRow("t-sql: an open comment is unclosed") << D::Tsql << "a /* b" << QStringList{"word:a", "unclosed:/* b"};
        QTest::newRow("line comment") << D::Tsql << "a -- 'b\nc" << QStringList{"word:a", "space:-- 'b", "word:c"};
        // A line that ends in CR alone ends a line comment as SQL Server reads
        // it; SQLite reads its own comment up to LF.
        QTest::newRow("t-sql: CR ends a line comment")
            << D::Tsql << "delete from t -- old\rwhere id = 1"
            << QStringList{"word:delete", "word:from", "word:t", "space:-- old", "word:where", "word:id", "punct:=", "number:1"};
        QTest::newRow("sqlite: CR does not end a line comment")
            << D::Sqlite << "a -- b\rc\nd" << QStringList{"word:a", "space:-- b\rc", "word:d"};
        QTest::newRow("t-sql: variables and temps are words")
            << D::Tsql << "@a #t ?" << QStringList{"word:@a", "word:#t", "param:?"};
        // The text after the first colon is the token itself, so "param::a" is the parameter :a.
        // In T-SQL @a is a word instead, as an earlier row shows.
        QTest::newRow("sqlite: parameters") << D::Sqlite << "?1 :a @b $c" << QStringList{"param:?1", "param::a", "param:@b", "param:$c"};
        QTest::newRow("sqlite: hex number") << D::Sqlite << "0x1F" << QStringList{"number:0x1F"};
        QTest::newRow("t-sql: binary constants") << D::Tsql << "=0x4851 0x" << QStringList{"punct:=", "binary:0x4851", "binary:0x"};
        // An e counts as an exponent only when digits follow, so 1e falls apart into the number 1
        // and the word e.
        QTest::newRow("t-sql: numbers") << D::Tsql << "1.5e+3 .5 1e" << QStringList{"number:1.5e+3", "number:.5", "number:1", "word:e"};
        QTest::newRow("joined operators") << D::Tsql << "a<>b!=c||d" << QStringList{"word:a", "punct:<>", "word:b", "punct:!=", "word:c", "punct:||", "word:d"};
        QTest::newRow("unclosed name") << D::Tsql << "a [b" << QStringList{"word:a", "unclosed:[b"};
        QTest::newRow("chinese words") << D::Tsql << "m.编码" << QStringList{"word:m", "punct:.", "word:编码"};
    }

    void dialects()
    {
        QFETCH(Sql::Dialect, dialect);
        QFETCH(QString, text);
        QFETCH(QStringList, tokens);
        QCOMPARE(lexed(text, dialect), tokens);
    }

    void names_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("name");
        QTest::newRow("bracketed") << "[a]]b]" << "a]b";
        QTest::newRow("double-quoted") << "\"a\"\"b\"" << "a\"b";
        QTest::newRow("word") << "abc" << "abc";
    }

    void names()
    {
        QFETCH(QString, token);
        QFETCH(QString, name);
        const Sql::Tokens tokens = Sql::tokenize(token);
        // One token means that the doubled ] or quote did not end the name early, and that the
        // list holds no end token.
        QCOMPARE(tokens.size(), 1);
        QCOMPARE(tokens.first().name(), name);
        QString scratch;
        // The lexer's own token must give the same name as the token from tokenize(). Its name()
        // works with a scratch string, so the string is declared here to outlive the call, and
        // toString() makes a copy to compare.
        QCOMPARE(Sql::Lexer(token).next().name(scratch).toString(), name);
    }

    // Keywords are ASCII: letters compare without their case, and no other
    // letter is taken for one (Unicode folds U+017F to s and U+212A to k).
    void keywords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isSelect");
        QTest::newRow("lower case") << "select" << true;
        QTest::newRow("mixed case") << "SeLeCt" << true;
        QTest::newRow("long s") << QString::fromUtf8("ſelect") << false;
        QTest::newRow("longer") << "selects" << false;
        QTest::newRow("a name") << "[select]" << false;
        QTest::newRow("punctuation in place of a letter") << "sel@ct" << false;
    }

    void keywords()
    {
        QFETCH(QString, text);
        QFETCH(bool, isSelect);
        const Sql::Tokens tokens = Sql::tokenize(text);
        QCOMPARE(tokens.size(), 1);
        QCOMPARE(tokens.first().isWord("select"), isSelect);
        QCOMPARE(Sql::Lexer(text).next().isWord(QLatin1StringView("select")), isSelect);
        QCOMPARE(Sql::tokenize(QString::fromUtf8("\u212Aey")).first().isWord("key"), false);
    }

    // tokenize() refuses what the lexer gives as unclosed, with the server's
    // messages.
    void refusals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("literal") << "select 'a" << "Unclosed quotation mark in the statement.";
        // The last two quotes are one doubled quote inside the literal, so nothing has closed it;
        // [a]] in the next row stays open the same way.
        QTest::newRow("N literal") << "select N'a''" << "Unclosed quotation mark in the statement.";
        QTest::newRow("bracketed name") << "select [a]]" << "Unclosed delimited name in the statement.";
        QTest::newRow("quoted name") << "select \"a" << "Unclosed quoted name in the statement.";
        QTest::newRow("comment") << "select /* /* */" << "Missing end comment mark '*/'.";
        // The length is given because the text would otherwise stop at the NUL. "select 1" fills
        // offsets 0 to 7, so the NUL is at 8 and the length is 9.
        QTest::newRow("NUL") << QString::fromUtf16(u"select 1\0", 9)
                             << "Incorrect syntax: a NUL character (U+0000) at offset 8 of the statement.";
    }

    void refusals()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        try {
            Sql::tokenize(text);
            QFAIL("accepted");
        } catch (const EDatabaseError &e) {
            QCOMPARE(e.Message(), message);
        }
    }

    // The server's collation: ASCII letters without case, trailing blanks
    // ignored, nothing else folded. nameKey() agrees with sameName().
    void sameName_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("equal") << "spzlk" << "spzlk" << true;
        QTest::newRow("ascii case") << "SpZlk" << "spzLK" << true;
        QTest::newRow("trailing blanks") << "spzlk  " << "spzlk" << true;
        QTest::newRow("leading blank counts") << " spzlk" << "spzlk" << false;
        QTest::newRow("trailing tab counts") << "spzlk\t" << "spzlk" << false;
        QTest::newRow("other letters keep their case") << QString::fromUtf8("Ä") << QString::fromUtf8("ä") << false;
        QTest::newRow("full-width letters are other letters") << QString::fromUtf8("ａ") << "a" << false;
        QTest::newRow("chinese") << QString::fromUtf8("编码 ") << QString::fromUtf8("编码") << true;
        QTest::newRow("different") << "spzlk" << "spzlx" << false;
        QTest::newRow("prefix") << "spz" << "spzlk" << false;
        QTest::newRow("empty and blanks") << "" << "  " << true;
    }

    void sameName()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(Sql::sameName(a, b), same);
        // The UTF-8 overloads have to agree with the UTF-16 ones. The views point into temporary
        // byte arrays, which live until the end of the full expression, so the views must not be
        // stored in variables.
        QCOMPARE(Sql::sameName(QUtf8StringView(a.toUtf8()), QUtf8StringView(b.toUtf8())), same);
        QCOMPARE(Sql::nameKey(a) == Sql::nameKey(b), same);
        QCOMPARE(Sql::nameKey(QUtf8StringView(a.toUtf8())) == Sql::nameKey(QUtf8StringView(b.toUtf8())), same);
    }

    void rowCondition_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("comparison") << "change_date>='2009-01-01'" << true;
        // Neither the word select nor the semicolon counts inside a literal, so the check must go
        // by tokens and not search the text.
        QTest::newRow("words in a literal") << "note <> 'select; drop'" << true;
        QTest::newRow("nested parentheses") << "(a = 1 or (b = 2)) and c is not null" << true;
        QTest::newRow("statement separator") << "a = 1; delete from spzlk" << false;
        QTest::newRow("subquery") << "a in (select a from b)" << false;
        // As many ) as (, yet the first ) comes before any ( is open. A check of the totals alone
        // would accept it; the depth must never fall below zero.
        QTest::newRow("closes the wrapper") << "a = 1) then 1 else 0 end, (1" << false;
        QTest::newRow("unclosed parenthesis") << "(a = 1" << false;
        QTest::newRow("comment") << "a = 1 -- x" << false;
        QTest::newRow("variable") << "a = @x" << false;
        QTest::newRow("parameter marker") << "a = ?" << false;
        QTest::newRow("unclosed literal") << "a = 'x" << false;
        // Names and literals end where the server ends them.
        QTest::newRow("a doubled ] inside a name") << "[a]]b] = 1" << true;
        QTest::newRow("a quote inside a name") << "[it's] = 'x'" << true;
        // A reader that ended the name at the first ] would take the quote as the start of a
        // literal running to the last quote, with the delete hidden inside it. With ]] inside the
        // name, the ), the semicolons and the delete are live code.
        QTest::newRow("a statement after a name with ]]")
            << "[a]]'] = 1) then 1 else 0 end from t; delete from t; select (1 --'" << false;
        QTest::newRow("a comment hidden by ]]") << "[a]]'] = 1 --'" << false;
        QTest::newRow("an unclosed name") << "[a]] = 1" << false;
        QTest::newRow("an unclosed block comment") << "a = 1 /* x" << false;
        // Given its length, the text keeps the NUL; without it the row would hold only "a = 1", an
        // ordinary comparison.
        QTest::newRow("a NUL, which would end the statement there") << QString::fromUtf16(u"a = 1\0 x", 9) << false;
    }

    void rowCondition()
    {
        QFETCH(QString, condition);
        QFETCH(bool, accepted);
        if (accepted)
            Sql::checkRowCondition("t", condition);
        else
            QVERIFY_THROWS_EXCEPTION(Exception, Sql::checkRowCondition("t", condition));
    }

    // Connection strings as unixODBC's driver manager reads them: the key
    // and value of every item, in order.
    void connectionItems_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items"); // key=value, as read
        QTest::newRow("plain") << "Provider=ODBC;DSN=hq;UID=sa" << QStringList{"Provider=ODBC", "DSN=hq", "UID=sa"};
        // Blanks around a key are dropped, those of a value are kept: the first value is "hq " and
        // the second " sa".
        QTest::newRow("blanks and ; before a key") << " ;; DSN=hq ;  UID = sa" << QStringList{"DSN=hq ", "UID= sa"};
        // Inside braces a ; is text and }} stands for one }, so only the third } ends the value.
        QTest::newRow("braces with ; and a doubled }")
            << "PWD={a;b}}c};UID=sa" << QStringList{"PWD=a;b}c", "UID=sa"};
        QTest::newRow("double quotes mean nothing")
            << "Database=\"x;PWD=secret\"" << QStringList{"Database=\"x", "PWD=secret\""};
        QTest::newRow("single quotes mean nothing") << "PWD='a;b'" << QStringList{"PWD='a"};
        // The brace opens a quoted value only right after the =. Here the value ends at the ;, and
        // the rest, "b}", has no = and gives no item.
        QTest::newRow("a brace after blanks is text") << "PWD= {a;b}" << QStringList{"PWD= {a"};
        QTest::newRow("unclosed brace takes the rest") << "PWD={a;UID=sa" << QStringList{"PWD=a;UID=sa"};
        // The value ends at the closing brace. What follows is read as a key up to the next =, so
        // the key is "b;c" and its value d.
        QTest::newRow("text after a brace starts a key") << "PWD={a}b;c=d" << QStringList{"PWD=a", "b;c=d"};
        QTest::newRow("a key runs up to its =") << "ATTR;PWD=x" << QStringList{"ATTR;PWD=x"};
        QTest::newRow("no = ends the items") << "DSN=hq;Trusted" << QStringList{"DSN=hq"};
        QTest::newRow("empty value") << "PWD=;UID=sa" << QStringList{"PWD=", "UID=sa"};
        QTest::newRow("empty") << "" << QStringList{};
    }

    void connectionItems()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QStringList read;
        for (const ConnectionString::Item &item : ConnectionString::items(text)) {
            read << item.key + u'=' + item.value;
            // The = lies between begin and valueBegin, so these can never meet; an empty value
            // such as "PWD=" may have valueBegin equal to end.
            QVERIFY(item.begin < item.valueBegin && item.valueBegin <= item.end && item.end <= text.size());
        }
        QCOMPARE(read, items);
    }

    // A value written by quoted() reads back as it was.
    void quotedValuesReadBack_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "s3cret" << "s3cret";
        QTest::newRow("semicolon") << "p;w" << "{p;w}";
        // A value that starts with { would be read as a braced one, so it is braced itself. Each
        // of its two } is doubled, and the closing one makes five.
        QTest::newRow("braces") << "{a}}" << "{{a}}}}}";
        QTest::newRow("braces inside stay plain") << "a}b{c}" << "a}b{c}";
        QTest::newRow("quote and semicolon") << "p;w{d}\"" << "{p;w{d}}\"}";
        QTest::newRow("blank at an end") << " a" << "{ a}";
        QTest::newRow("equals") << "a=b" << "a=b";
        QTest::newRow("empty") << "" << "";
    }

    void quotedValuesReadBack()
    {
        QFETCH(QString, value);
        QFETCH(QString, written);
        QCOMPARE(ConnectionString::quoted(value), written);
        // The value stands between two others: reading Database back shows that a ; or } in the
        // password did not end its item early or swallow the next. The keys are asked for in lower
        // case, so the lookup must ignore case.
        const QString text = QStringLiteral("UID=sa;PWD=") + written + QStringLiteral(";Database=zndata");
        QCOMPARE(ConnectionString::value(text, QLatin1StringView("pwd")), value);
        QCOMPARE(ConnectionString::value(text, QLatin1StringView("database")), QStringLiteral("zndata"));
    }

    // What a log or a message may show: no part of any password.
    void masking_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("embedded, nothing secret")
            << "Provider=Embedded;Data Source=/x;Initial Catalog=zndata"
            << "Provider=Embedded;Data Source=/x;Initial Catalog=zndata";
        QTest::newRow("odbc PWD") << "Provider=ODBC;DRIVER={FreeTDS};UID=sa;PWD=s3cret;DATABASE=zndata"
                                  << "Provider=ODBC;DRIVER={FreeTDS};UID=sa;PWD=***;DATABASE=zndata";
        QTest::newRow("Password braced with ;") << "Provider=ODBC;Password={a;b};Server=h"
                                                << "Provider=ODBC;Password=***;Server=h";
        QTest::newRow("letter case, blanks") << "provider=odbc; password = x" << "provider=odbc; password =***";
        // Masking reads quotes more widely than items() does. There this value would end at the ;,
        // and cret" would stay in sight; here the ; inside the quotes belongs to the password.
        QTest::newRow("double-quoted with ;") << "UID=sa;PWD=\"se;cret\";Server=h" << "UID=sa;PWD=***;Server=h";
        QTest::newRow("single-quoted with ;") << "PWD='se;cret'" << "PWD=***";
        QTest::newRow("a doubled quote inside quotes") << "PWD=\"a\"\";b\";X=1" << "PWD=***;X=1";
        QTest::newRow("a doubled } inside braces") << "PWD={a}};b};X=1" << "PWD=***;X=1";
        // Masked as a braced value, although items() reads it as " {a" and stops at the ;. Hiding
        // the longer of the two readings leaves no "b}" in the output.
        QTest::newRow("braces after a blank") << "PWD= {a;b};X=1" << "PWD=***;X=1";
        QTest::newRow("inside another value") << "Database=\"x;PWD=secret\"" << "Database=\"x;PWD=***";
        // No ; ends the value, so the rest of the message goes with it, "): login failed"
        // included.
        QTest::newRow("in a message") << "Cannot connect (DSN=hq;pwd=abc): login failed"
                                      << "Cannot connect (DSN=hq;pwd=***";
        QTest::newRow("every password") << "PWD=a;Password=b" << "PWD=***;Password=***";
        // The key has to match as a whole word; finding pwd= anywhere would hide these two values
        // too.
        QTest::newRow("a word that ends in pwd") << "OLDPWD=a;xpassword=b" << "OLDPWD=a;xpassword=b";
        QTest::newRow("no =") << "the password is wrong" << "the password is wrong";
    }

    void masking()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(ConnectionString::masked(input), expected);
    }

    void splitsKeyLists_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("one") << "bill_no" << QStringList{"bill_no"};
        QTest::newRow("three") << "a,b,c" << QStringList{"a", "b", "c"};
        QTest::newRow("blanks around") << "  a , b  " << QStringList{"a", "b"};
        // A blank parts two names as a comma does, but blanks beside a comma add no empty name. An
        // extra comma does, as the next three rows show.
        QTest::newRow("blank ends a name") << "a b" << QStringList{"a", "b"};
        QTest::newRow("two commas") << "a,,b" << QStringList{"a", "", "b"};
        QTest::newRow("trailing comma") << "a," << QStringList{"a", ""};
        QTest::newRow("leading comma") << ",a" << QStringList{"", "a"};
        QTest::newRow("quoted with blank") << "\"bill no\",x" << QStringList{"bill no", "x"};
        QTest::newRow("quoted with comma") << "\"x,y\",z" << QStringList{"x,y", "z"};
        QTest::newRow("quoted doubled quote") << "\"a\"\"b\"" << QStringList{"a\"b"};
        // Without its closing quote the name takes everything to the end, the comma included; no
        // exception is thrown.
        QTest::newRow("quote not closed") << "\"a,b" << QStringList{"a,b"};
        QTest::newRow("blanks only") << "   " << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
        // Tab, CR and LF are passed over like blanks.
        QTest::newRow("control chars") << "\ta,\r\nb" << QStringList{"a", "b"};
    }

    void splitsKeyLists()
    {
        QFETCH(QString, keys);
        QFETCH(QStringList, names);
        QCOMPARE(Sql::splitKeyList(keys), names);
    }
};

QTEST_GUILESS_MAIN(TstSqlText)
#include "tst_sqltext.moc"

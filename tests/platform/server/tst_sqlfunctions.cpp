// The column check hq_fits and the collation HQCI, called through SQLite on
// a bare in-memory connection, with nothing of a session around them; and
// the canonical text of a local time.
#include "platform/server/datetext.h"
#include "platform/server/sqlfunctions.h"

#include <QRandomGenerator>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <limits>

namespace {

// Chooses the SQLite storage class from the variant's type, so that hq_fits gets a real integer,
// double, blob or text value and not everything as a string.
void bind(sqlite3_stmt *stmt, int index, const QVariant &v)
{
    // An invalid variant has to be caught here: it would otherwise reach the default branch and be
    // bound as empty text instead of NULL.
    if (v.isNull()) {
        sqlite3_bind_null(stmt, index);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong: sqlite3_bind_int64(stmt, index, v.toLongLong()); break;
    case QMetaType::Double: sqlite3_bind_double(stmt, index, v.toDouble()); break;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // SQLITE_TRANSIENT makes SQLite take its own copy. The local b is destroyed at the end of
        // this case, long before the caller steps the statement.
        sqlite3_bind_blob(stmt, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        const QByteArray b = v.toString().toUtf8();
        sqlite3_bind_text(stmt, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        break;
    }
    }
}

// The model of HQCI: the UTF-8 bytes without trailing blanks, ASCII
// letters folded to lower case, compared as unsigned bytes, a prefix first.
int modelCompare(QByteArray a, QByteArray b)
{
    // Only the blank 0x20 is stripped. A tab stays and counts, which is why "a\t" sorts after "a".
    // Both arguments are taken by value, so the caller's texts stay as they were.
    while (a.endsWith(' '))
        a.chop(1);
    while (b.endsWith(' '))
        b.chop(1);
    // Folding to lower case, not upper, decides where the characters between 'Z' and 'a' fall: '_'
    // is 0x5f, above 'A' (0x41) but below 'a' (0x61), so "_" comes before "A". Bytes of multi-byte
    // characters lie outside A to Z and pass unchanged.
    const auto fold = [](QByteArray s) {
        for (char &c : s) {
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        }
        return s;
    };
    a = fold(a);
    b = fold(b);
    // memcmp compares unsigned bytes, so the lead byte 0xe4 of "中" ranks above 'z' (0x7a). Only
    // the sign of its result is defined, hence the reduction to -1 or 1.
    const int c = std::memcmp(a.constData(), b.constData(), size_t(qMin(a.size(), b.size())));
    if (c != 0)
        return c < 0 ? -1 : 1;
    // Reached when the common length is equal: the shorter text goes first, so "ab" against "abc"
    // gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so every row gets
// its own empty database and no table or statement carries over. The collation is tested in two
// steps: collation() checks both HQCI and modelCompare against hand-written results, then the two
// model tests use modelCompare as the reference for generated texts.
class TstSqlFunctions : public QObject
{
    Q_OBJECT

    sqlite3 *db = nullptr;
    // Prepared in init() and reused by each hqci() call of that test, since the model test makes
    // hundreds of thousands of them.
    sqlite3_stmt *compare = nullptr;

    // HQCI's verdict on two texts: -1, 0 or 1, as three comparisons say it.
    int hqci(const QByteArray &a, const QByteArray &b)
    {
        // The previous call left the statement standing on its row, and SQLite refuses to bind to
        // a statement that has been stepped but not reset.
        sqlite3_reset(compare);
        // SQLITE_STATIC avoids a copy. The pointers need to stay valid only for the step below,
        // because the next call binds both parameters again before stepping.
        sqlite3_bind_text(compare, 1, a.constData(), int(a.size()), SQLITE_STATIC);
        sqlite3_bind_text(compare, 2, b.constData(), int(b.size()), SQLITE_STATIC);
        // 99 here and 98 below lie outside -1 to 1, so a failed step or a contradictory answer can
        // match neither an expected value nor the model.
        if (sqlite3_step(compare) != SQLITE_ROW)
            return 99;
        const int lt = sqlite3_column_int(compare, 0), eq = sqlite3_column_int(compare, 1),
                  gt = sqlite3_column_int(compare, 2);
        // Exactly one of the three relations must hold. A collation that said both "less" and
        // "equal", or none of them, would be caught here.
        if (lt + eq + gt != 1)
            return 98;
        return lt ? -1 : (gt ? 1 : 0);
    }

    // Every string of up to two characters of `alphabet` and random longer
    // ones: shared prefixes, case pairs, trailing blanks, multi-byte text.
    static QList<QByteArray> generatedTexts()
    {
        // '[', '_' and '`' lie between 'Z' and 'a', and 0x7f lies just above the letters, so a
        // wrong folding direction changes their order. Each entry is a whole character, which
        // keeps the combined strings valid UTF-8.
        const QList<QByteArray> alphabet = {"a", "A", "z", "Z", "_", "`", "[", " ", "0", "\t", "é", "中", "\x7f"};
        QList<QByteArray> out = {QByteArray()};
        for (const QByteArray &x : alphabet) {
            out << x;
            for (const QByteArray &y : alphabet)
                out << x + y;
        }
        // The fixed seed yields the same texts on each run, so a failing pair can be reproduced.
        QRandomGenerator random(20240611);
        for (int i = 0; i < 400; ++i) {
            QByteArray s;
            // bounded(18) gives 0 to 17, hence 3 to 20 characters. The byte count can be higher,
            // as "é" takes two bytes and "中" three.
            const int length = 3 + int(random.bounded(18));
            for (int j = 0; j < length; ++j)
                s += alphabet.at(int(random.bounded(qsizetype(alphabet.size()))));
            out << s;
        }
        return out;
    }

private Q_SLOTS:
    void init()
    {
        QCOMPARE(sqlite3_open(":memory:", &db), SQLITE_OK);
        // Registration belongs to one connection and must come before the prepare below, which
        // fails if HQCI is unknown.
        QCOMPARE(Server::Internal::registerStandaloneFunctions(db), SQLITE_OK);
        // COLLATE binds tighter than the comparison, so it applies to ?2, and an explicit
        // collation on either operand governs the whole comparison.
        const char *sql = "select ?1 < ?2 collate HQCI, ?1 = ?2 collate HQCI, ?1 > ?2 collate HQCI";
        QCOMPARE(sqlite3_prepare_v2(db, sql, -1, &compare, nullptr), SQLITE_OK);
    }

    void cleanup()
    {
        // The statement goes before the connection, because sqlite3_close refuses to close while a
        // statement is still open.
        sqlite3_finalize(compare);
        compare = nullptr;
        sqlite3_close(db);
        db = nullptr;
    }

    // Most limits are tested from both sides, with a value that just fits and one that is a unit
    // too long. A false in the last column means that the call must raise an error, not return 0.
    void fitsCheck_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("fits");
        // A positive limit counts GBK bytes (varchar, char): ASCII one,
        // other BMP characters two, characters beyond the BMP four. A
        // negative one counts UTF-16 units (nvarchar, nchar).
        QTest::newRow("ascii shorter") << QVariant(u"abc"_qs) << qint64(4) << true;
        QTest::newRow("ascii exactly n") << QVariant(u"abcd"_qs) << qint64(4) << true;
        QTest::newRow("ascii n+1") << QVariant(u"abcde"_qs) << qint64(4) << false;
        QTest::newRow("empty in zero") << QVariant(u""_qs) << qint64(0) << true;
        QTest::newRow("one in zero") << QVariant(u"a"_qs) << qint64(0) << false;
        QTest::newRow("trailing blanks count") << QVariant(u"abc  "_qs) << qint64(4) << false;
        QTest::newRow("chinese exactly n") << QVariant(u"中文"_qs) << qint64(4) << true;
        QTest::newRow("chinese n+1") << QVariant(u"中文a"_qs) << qint64(4) << false;
        QTest::newRow("chinese n-1 is odd") << QVariant(u"中文"_qs) << qint64(3) << false;
        // 1 + 2 + 1 + 2 + 1 = 7 GBK bytes, so limit 7 holds it and limit 6 in the next row does
        // not.
        QTest::newRow("mixed exactly n") << QVariant(u"a中b文c"_qs) << qint64(7) << true;
        QTest::newRow("mixed n+1") << QVariant(u"a中b文c"_qs) << qint64(6) << false;
        QTest::newRow("latin accent is two") << QVariant(u"éé"_qs) << qint64(4) << true;
        QTest::newRow("latin accent over") << QVariant(u"ééa"_qs) << qint64(4) << false;
        QTest::newRow("beyond the BMP is four") << QVariant(u"😀"_qs) << qint64(4) << true;
        QTest::newRow("beyond the BMP over") << QVariant(u"😀"_qs) << qint64(3) << false;
        QTest::newRow("nvarchar: chinese exactly n") << QVariant(u"中文中文"_qs) << qint64(-4) << true;
        QTest::newRow("nvarchar: chinese n+1") << QVariant(u"中文中文中"_qs) << qint64(-4) << false;
        QTest::newRow("nvarchar: ascii exactly n") << QVariant(u"abcd"_qs) << qint64(-4) << true;
        QTest::newRow("nvarchar: ascii n+1") << QVariant(u"abcde"_qs) << qint64(-4) << false;
        // Each emoji is a surrogate pair, so two of them make four units; the extra "a" in the
        // next row makes five.
        QTest::newRow("nvarchar: beyond the BMP is two") << QVariant(u"😀😀"_qs) << qint64(-4) << true;
        QTest::newRow("nvarchar: beyond the BMP over") << QVariant(u"😀😀a"_qs) << qint64(-4) << false;
        QTest::newRow("nvarchar: one in zero") << QVariant(u"a"_qs) << qint64(0) << false;
        // NULL fits even a limit of zero.
        QTest::newRow("null") << QVariant() << qint64(0) << true;
        QTest::newRow("integer as its digits") << QVariant(1234) << qint64(4) << true;
        QTest::newRow("integer over") << QVariant(12345) << qint64(4) << false;
        // "-1234" is five characters long, against a limit of four.
        QTest::newRow("negative integer counts its sign") << QVariant(-1234) << qint64(4) << false;
        QTest::newRow("real as its text") << QVariant(1.5) << qint64(3) << true;
        QTest::newRow("real over") << QVariant(1.25) << qint64(3) << false;
        QTest::newRow("blob exactly n") << QVariant(QByteArray("\x01\x02\x03\x04", 4)) << qint64(4) << true;
        QTest::newRow("blob n+1") << QVariant(QByteArray("\x01\x02\x03\x04\x05", 5)) << qint64(4) << false;
        // These three bytes are the UTF-8 form of "中". As text they would count two and fit; as a
        // blob they count three.
        QTest::newRow("blob counts bytes, not characters") << QVariant(QByteArray("\xe4\xb8\xad")) << qint64(2) << false;
        // The largest limits hold any value; the smallest has no positive
        // counterpart in 64 bits.
        QTest::newRow("largest limit") << QVariant(u"中文"_qs) << std::numeric_limits<qint64>::max() << true;
        // Negating -2^63 overflows a qint64, so a check that simply compares with -limit would go
        // wrong on this row.
        QTest::newRow("smallest limit") << QVariant(u"中文"_qs) << std::numeric_limits<qint64>::min() << true;
        QTest::newRow("blob for nvarchar counts bytes") << QVariant(QByteArray("abcde")) << qint64(-4) << false;
    }

    void fitsCheck()
    {
        QFETCH(QVariant, value);
        QFETCH(qint64, limit);
        QFETCH(bool, fits);
        sqlite3_stmt *stmt = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "select hq_fits(?1, ?2)", -1, &stmt, nullptr), SQLITE_OK);
        bind(stmt, 1, value);
        sqlite3_bind_int64(stmt, 2, limit);
        const int rc = sqlite3_step(stmt);
        // A column may be read only while the statement is on a row; -1 stands for no row.
        const int result = rc == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
        // The message is copied now, because SQLite may overwrite its buffer on the next call on
        // this connection.
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        // Finalized before the comparisons, since a failing QCOMPARE returns from the function at
        // once and would leave the statement open when cleanup() closes the database.
        sqlite3_finalize(stmt);
        if (fits) {
            QCOMPARE(rc, SQLITE_ROW);
            QCOMPARE(result, 1);
        } else {
            QCOMPARE(rc, SQLITE_ERROR);
            QCOMPARE(message, QStringLiteral("String or binary data would be truncated."));
        }
    }

    // The text of a local instant, against Qt's calendar: around the epoch,
    // leap days of the century rules, the ends of the years served, and
    // every day of eight centuries at a changing time of day.
    void localTimeText_data()
    {
        QTest::addColumn<QDateTime>("instant");
        // Building the instant in UTC turns the calendar fields into milliseconds with no zone
        // offset, so the result doesn't depend on the machine's time zone.
        const auto at = [](int y, int m, int d, int h, int min, int s, int ms) {
            return QDateTime(QDate(y, m, d), QTime(h, min, s, ms), Qt::UTC);
        };
        QTest::newRow("epoch") << at(1970, 1, 1, 0, 0, 0, 0);
        // This is -1 millisecond. Division that truncates toward zero would put it on 1 January
        // 1970, so the day must be rounded down.
        QTest::newRow("just before the epoch") << at(1969, 12, 31, 23, 59, 59, 999);
        QTest::newRow("leap day of 2000") << at(2000, 2, 29, 12, 34, 56, 789);
        // 1900 is divisible by 100 but not by 400, so 1 March directly follows 28 February.
        QTest::newRow("1900 has no leap day") << at(1900, 3, 1, 0, 0, 0, 1);
        QTest::newRow("2100 has no leap day") << at(2100, 2, 28, 23, 59, 59, 999);
        QTest::newRow("end of a year") << at(2024, 12, 31, 23, 59, 59, 999);
        QTest::newRow("first year") << at(1, 1, 1, 0, 0, 0, 0);
        QTest::newRow("last year") << at(9999, 12, 31, 23, 59, 59, 999);
    }

    void localTimeText()
    {
        QFETCH(QDateTime, instant);
        QCOMPARE(Server::Internal::localDateTimeText(instant.toMSecsSinceEpoch()),
                 instant.toString(QLatin1String(Server::Internal::kDateTimeFormat)).toLatin1());
    }

    void localTimeTextOfEveryDay()
    {
        const QDateTime first(QDate(1600, 1, 1), QTime(0, 0), Qt::UTC);
        // 800 * 366 is 292800 days, slightly more than eight centuries hold, so the loop runs on
        // into 2401.
        for (qint64 day = 0; day < 800 * 366; ++day) {
            // The time moves on by 7.919 seconds a day, and the remainder keeps it within the day:
            // day 1 is tested at 00:00:07.919. The product passes the 32-bit range near the end of
            // the loop, so day has to be a qint64.
            const QDateTime instant = first.addDays(day).addMSecs(day * 7919 % 86400000);
            const QByteArray text = Server::Internal::localDateTimeText(instant.toMSecsSinceEpoch());
            if (text != instant.toString(QLatin1String(Server::Internal::kDateTimeFormat)).toLatin1())
                QFAIL(qPrintable(QStringLiteral("%1 as %2").arg(instant.toString(Qt::ISODateWithMs), QString::fromLatin1(text))));
        }
    }

    void collation_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("same") << QByteArray("abc") << QByteArray("abc") << 0;
        QTest::newRow("case") << QByteArray("AbC") << QByteArray("aBc") << 0;
        QTest::newRow("less") << QByteArray("abc") << QByteArray("abd") << -1;
        QTest::newRow("less across case") << QByteArray("ABC") << QByteArray("abd") << -1;
        QTest::newRow("greater across case") << QByteArray("abd") << QByteArray("ABC") << 1;
        QTest::newRow("trailing blanks") << QByteArray("ab  ") << QByteArray("AB") << 0;
        QTest::newRow("blanks only and empty") << QByteArray("   ") << QByteArray() << 0;
        QTest::newRow("empty and empty") << QByteArray() << QByteArray() << 0;
        QTest::newRow("empty first") << QByteArray() << QByteArray("a") << -1;
        QTest::newRow("leading blank counts") << QByteArray(" a") << QByteArray("a") << -1;
        // At the second byte a blank (0x20) meets 'b' (0x62), so the text with the blank comes
        // first.
        QTest::newRow("inner blank counts") << QByteArray("a b") << QByteArray("ab") << -1;
        QTest::newRow("prefix first") << QByteArray("ab") << QByteArray("abc") << -1;
        QTest::newRow("prefix with blanks first") << QByteArray("ab ") << QByteArray("abc") << -1;
        QTest::newRow("longer after") << QByteArray("abcdefghijk") << QByteArray("ABCDEFGHIJ") << 1;
        // The texts first differ at their seventeenth byte. Unfolded, 'a' (0x61) would come after
        // 'B' (0x42); folded, it comes before 'b'.
        QTest::newRow("difference after a word") << QByteArray("ABCDEFGHIJKLMNOPa") << QByteArray("abcdefghijklmnopB") << -1;
        QTest::newRow("letters fold to lower: _ before A") << QByteArray("_") << QByteArray("A") << -1;
        QTest::newRow("letters fold to lower: [ before a") << QByteArray("[") << QByteArray("a") << -1;
        // Padding the shorter text with blanks would compare the tab (0x09) with 0x20 and give -1.
        // Stripping leaves "a" as a prefix, so the longer text comes after it.
        QTest::newRow("tab before blank-padded") << QByteArray("a\t") << QByteArray("a") << 1;
        // The bytes are c3 89 and c3 a9, so the second byte decides.
        QTest::newRow("non-ascii is not folded") << QByteArray("É") << QByteArray("é") << -1;
        QTest::newRow("non-ascii same") << QByteArray("中文 ") << QByteArray("中文") << 0;
        QTest::newRow("non-ascii after ascii") << QByteArray("中") << QByteArray("z") << 1;
        QTest::newRow("mixed case then chinese") << QByteArray("ABC中文") << QByteArray("abc中文  ") << 0;
        QTest::newRow("mixed differs in chinese") << QByteArray("abc中") << QByteArray("ABC文") << -1;
        QTest::newRow("byte 0x7f after letters") << QByteArray("\x7f") << QByteArray("z") << 1;
    }

    void collation()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(int, expected);
        QCOMPARE(hqci(a, b), expected);
        // Swapping the arguments must reverse the sign.
        QCOMPARE(hqci(b, a), -expected);
        QCOMPARE(modelCompare(a, b), expected);
    }

    // Over many texts, every pair compares as the model says (which is a
    // total order): antisymmetric, and a < b exactly when compare < 0.
    void collationAgreesWithTheModel()
    {
        // 583 texts: the empty one, 13 single characters, 169 pairs and 400 random ones. Each is
        // compared with every text, itself included, in both orders.
        const QList<QByteArray> texts = generatedTexts();
        int checked = 0;
        for (const QByteArray &a : texts) {
            for (const QByteArray &b : texts) {
                const int c = hqci(a, b);
                if (c != modelCompare(a, b))
                    QFAIL(qPrintable(QStringLiteral("'%1' against '%2': %3").arg(QString::fromUtf8(a), QString::fromUtf8(b)).arg(c)));
                ++checked;
            }
        }
        QCOMPARE(checked, int(texts.size() * texts.size()));
    }

    // SQLite's sort and unique index under HQCI agree with the model's order.
    void collationSortsAsTheModel()
    {
        QList<QByteArray> texts = generatedTexts();
        QCOMPARE(sqlite3_exec(db, "create table t (v text collate HQCI)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_stmt *insert = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "insert into t values (?)", -1, &insert, nullptr), SQLITE_OK);
        for (const QByteArray &s : texts) {
            // No copy is needed: s refers to an element of texts, which outlives the step, and the
            // next round binds anew after the reset.
            sqlite3_bind_text(insert, 1, s.constData(), int(s.size()), SQLITE_STATIC);
            QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        // Returns the first column of each row as raw bytes. They are copied into a QByteArray
        // because SQLite's pointer is valid only until the next step.
        const auto read = [&](const char *sql) {
            QList<QByteArray> out;
            sqlite3_stmt *stmt = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
            while (sqlite3_step(stmt) == SQLITE_ROW)
                out << QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, 0)), sqlite3_column_bytes(stmt, 0));
            sqlite3_finalize(stmt);
            return out;
        };
        // The query names no collation; v brings HQCI from its declaration in the table.
        const QList<QByteArray> sorted = read("select v from t order by v");
        QCOMPARE(sorted.size(), texts.size());
        // Checking neighbours is enough because the model is a total order. Equal is allowed, as
        // texts such as "a" and "A" tie and may come out either way round.
        for (qsizetype i = 1; i < sorted.size(); ++i)
            QVERIFY2(modelCompare(sorted.at(i - 1), sorted.at(i)) <= 0, sorted.at(i).constData());
        // Distinct values: one per class of the model.
        std::sort(texts.begin(), texts.end(), [](const QByteArray &a, const QByteArray &b) { return modelCompare(a, b) < 0; });
        // std::unique merges only adjacent equals, so it relies on the sort just above. "a", "A"
        // and "a " thus count as one class.
        const auto classes = std::unique(texts.begin(), texts.end(),
                                         [](const QByteArray &a, const QByteArray &b) { return modelCompare(a, b) == 0; });
        // Only the number of values is compared, since which spelling of a class DISTINCT returns
        // is not fixed.
        QCOMPARE(read("select distinct v from t").size(), qsizetype(classes - texts.begin()));
    }
};

QTEST_GUILESS_MAIN(TstSqlFunctions)
#include "tst_sqlfunctions.moc"

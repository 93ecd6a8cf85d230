// Values read from a result, row after row: texts that repeat down a column
// share one string, every cell still reads back as it was stored, and a
// computed column is typed by its values.

#include "serverfixture.h"

namespace {

// A cell as the test compares it: NULL, or the text in brackets with its
// type, so that an empty text never passes for a NULL, a null string or a
// number.
QString shown(const QVariant &value)
{
    if (value.isNull())
        return QStringLiteral("NULL");
    if (value.toString().isNull())
        return QStringLiteral("null string");
    return QStringLiteral("%1[%2]").arg(QString::fromLatin1(value.metaType().name()), value.toString());
}

} // namespace

class TstResultValues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textsDownAColumn_data()
    {
        QTest::addColumn<QVariantList>("texts"); // a null QVariant stands for NULL
        const QString longText = QString(u'x').repeated(300);
        QTest::newRow("runs of equal codes") << QVariantList{u"01"_qs, u"01"_qs, u"01"_qs, u"02"_qs, u"02"_qs, u"01"_qs};
        QTest::newRow("empty texts around NULLs") << QVariantList{QVariant(), u""_qs, u""_qs, QVariant(), u""_qs, QVariant()};
        QTest::newRow("other case is another text") << QVariantList{u"A"_qs, u"a"_qs, u"A"_qs};
        QTest::newRow("shorter, then longer than the last") << QVariantList{u"abc"_qs, u"ab"_qs, u"abc"_qs, u"abcd"_qs};
        QTest::newRow("not ascii") << QVariantList{u"个"_qs, u"个"_qs, u"中"_qs, u"😀"_qs, u"😀"_qs};
        QTest::newRow("long texts, repeated")
            << QVariantList{longText, longText, QString(longText + u'y'), u"x"_qs, longText};
        QVariantList distinctFirst;
        for (int i = 0; i < 40; ++i)
            distinctFirst << QStringLiteral("k%1").arg(i);
        distinctFirst << u"k39"_qs << u""_qs << QVariant() << u""_qs << u"k39"_qs;
        QTest::newRow("many different texts, then repeats") << distinctFirst;
    }

    // The texts stored one row each, read back in order as stored (a base
    // column), as computed (an expression) and beside another column that
    // holds the same texts one row later.
    void textsDownAColumn()
    {
        QFETCH(QVariantList, texts);
        ServerFixture f(QStringLiteral("create table cells (seq int not null primary key, t varchar(400) null, "
                                       "u nvarchar(400) null)"));
        for (int i = 0; i < texts.size(); ++i) {
            f.session->execute(QStringLiteral("insert into cells (seq, t, u) values (?, ?, ?)"),
                               {i, texts.at(i), i > 0 ? texts.at(i - 1) : QVariant()});
        }
        const ResultSet set = f.session->execute(QStringLiteral("select t, t + '', u from cells order by seq"))
                                  .resultSets.value(0);
        QCOMPARE(set.rowCount(), int(texts.size()));
        for (int i = 0; i < texts.size(); ++i) {
            const QString expected = texts.at(i).isNull() ? QStringLiteral("NULL")
                                                          : QStringLiteral("QString[%1]").arg(texts.at(i).toString());
            const QString before = i == 0 || texts.at(i - 1).isNull()
                                       ? QStringLiteral("NULL")
                                       : QStringLiteral("QString[%1]").arg(texts.at(i - 1).toString());
            QCOMPARE(shown(set.value(i, 0)), expected);
            QCOMPARE(shown(set.value(i, 1)), expected);
            QCOMPARE(shown(set.value(i, 2)), before);
        }
    }

    // A computed column has no declared type: its values give it, and the
    // size of its widest value.
    void computedColumnsAreTypedByTheirValues_data()
    {
        QTest::addColumn<QStringList>("values"); // literals, one row each
        QTest::addColumn<QString>("described");
        QTest::newRow("small integers") << QStringList{"1", "-2147483648", "2147483647"} << "int 4";
        QTest::newRow("an integer beyond int") << QStringList{"1", "5000000000", "2"} << "bigint 8";
        QTest::newRow("a negative beyond int first") << QStringList{"-2147483649", "1"} << "bigint 8";
        QTest::newRow("integers and a float") << QStringList{"1", "2.5"} << "float 8";
        QTest::newRow("texts, the widest in GBK bytes") << QStringList{"'abc'", "N'中文'", "'ab'"} << "varchar 4";
        QTest::newRow("NULLs around a text") << QStringList{"null", "'abcde'", "null"} << "varchar 5";
        QTest::newRow("only NULLs") << QStringList{"null", "null"} << "varchar 1";
    }

    void computedColumnsAreTypedByTheirValues()
    {
        QFETCH(QStringList, values);
        QFETCH(QString, described);
        ServerFixture f;
        QStringList selects;
        for (const QString &value : values)
            selects << QStringLiteral("select %1 as v").arg(value);
        const ResultSet set = f.session->execute(selects.join(QLatin1String(" union all "))).resultSets.value(0);
        QCOMPARE(set.rowCount(), int(values.size()));
        const ResultColumn &c = set.columns.value(0);
        QCOMPARE(QStringLiteral("%1 %2").arg(c.typeName).arg(c.size), described);
    }
};

QTEST_GUILESS_MAIN(TstResultValues)
#include "tst_resultvalues.moc"

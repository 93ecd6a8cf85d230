// The family's 8-bit text: every character encodes as iconv's GB18030
// encodes it, whether it takes the table's way (GBK) or iconv's (the rest),
// and mixed texts come back whole.

#include "platform/core/gbk.h"

#include <QTest>

#include <iconv.h>

namespace {

// What iconv makes of a text, the reference the encoder must agree with.
QByteArray iconvEncoded(const QString &text)
{
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    QByteArray in = text.toUtf8();
    // Room for the worst case: GB18030 takes at most four bytes for a character, and each
    // character has at least one byte of UTF-8.
    QByteArray out(in.size() * 4 + 4, '\0');
    char *from = in.data();
    size_t fromLeft = size_t(in.size());
    char *to = out.data();
    size_t toLeft = size_t(out.size());
    const size_t rc = iconv(cd, &from, &fromLeft, &to, &toLeft);
    iconv_close(cd);
    if (rc == size_t(-1))
        return QByteArrayLiteral("<refused>");
    // toLeft has counted down to the bytes not used: "中" is 3 bytes in, 16 of room, 14 left, so 2
    // stay.
    out.truncate(out.size() - qsizetype(toLeft));
    return out;
}

} // namespace

class TstGbk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyCharacterOfTheBmp()
    {
        int differ = 0;
        QString first;
        // A char16_t would wrap from 0xFFFF to 0 and the loop would never end.
        for (char32_t u = 1; u <= 0xFFFF; ++u) {
            if (u >= 0xD800 && u <= 0xDFFF)
                continue;
            const QString text{QChar(char16_t(u))};
            const QByteArray expected = iconvEncoded(text);
            // What iconv refuses has no reference to compare with.
            if (expected == "<refused>")
                continue;
            // differ++ runs only on a mismatch, so first keeps the earliest one while the loop
            // goes on to count the rest.
            if (Gbk::encode(text) != expected && differ++ == 0)
                first = QStringLiteral("U+%1").arg(quint32(u), 4, 16, QLatin1Char('0'));
        }
        QVERIFY2(differ == 0, qPrintable(QStringLiteral("%1 characters encode otherwise than iconv, the first %2").arg(differ).arg(first)));
    }

    void texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("ascii") << QStringLiteral("select 'x' from t");
        QTest::newRow("chinese") << QStringLiteral("矿泉水550ml");
        QTest::newRow("euro and middle dot") << QStringLiteral("€5·3");
        QTest::newRow("outside GBK, first") << QStringLiteral("\u00804号");
        QTest::newRow("outside GBK, last") << QStringLiteral("商品\u0080");
        // Two UTF-16 units make up this one character, so the encoder must take them together.
        QTest::newRow("outside the BMP") << QStringLiteral("名\U00020000称");
    }

    void texts()
    {
        QFETCH(QString, text);
        QCOMPARE(Gbk::encode(text), iconvEncoded(text));
        QCOMPARE(Gbk::decode(Gbk::encode(text)), text);
    }

    void appendsAfterWhatIsThere()
    {
        QByteArray out("ab");
        // A character inside GBK and one outside it go through one call, and the "ab" already
        // there must stay in front.
        Gbk::appendEncoded(out, u"中\u0080");
        QCOMPARE(out, QByteArray("ab") + iconvEncoded(QStringLiteral("中\u0080")));
    }
};

QTEST_APPLESS_MAIN(TstGbk)
#include "tst_gbk.moc"

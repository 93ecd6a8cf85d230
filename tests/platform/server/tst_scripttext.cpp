// How hqsql reads a script file: the code page of -f, the byte-order marks
// that override it, and the line named when the bytes are no text.

#include "platform/server/hqsql/scripttext.h"

#include <QTest>

using Hqsql::CodePage;

// Runs byte arrays through decodeScript and option strings through parseCodePages, one table row
// at a time. Each slot ending in _data fills the table, and the slot of the same name fetches a
// row by column name and type, so the two must agree on both. A decoded script is compared whole,
// line ends included; a refused one is judged by the line and the encoding in its exception.
// CodePage is declared to the meta-type system because it travels in those rows.
Q_DECLARE_METATYPE(Hqsql::CodePage)

class TstScriptText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<CodePage>("codePage");
        QTest::addColumn<QString>("text");
        QTest::newRow("utf-8") << QByteArray("select '\xe4\xb8\xad'\r\n") << CodePage::Utf8 << u"select '中'\r\n"_qs;
        QTest::newRow("gbk") << QByteArray("select '\xd6\xd0'\n") << CodePage::Gbk << u"select '中'\n"_qs;
        QTest::newRow("gbk, four-byte sequence") << QByteArray("\x81\x30\x81\x30") << CodePage::Gbk << u"\u0080"_qs;
        QTest::newRow("utf-8 mark beats 936") << QByteArray("\xef\xbb\xbf'\xe4\xb8\xad'") << CodePage::Gbk << u"'中'"_qs;
        // Only the mark at the very start is dropped. The same three bytes after the line end
        // decode to U+FEFF and stay in the text.
        QTest::newRow("second mark is text") << QByteArray("\xef\xbb\xbf\n\xef\xbb\xbfx") << CodePage::Utf8
                                             << u"\n\uFEFFx"_qs;
        // The mark FF FE wins over the Gbk argument. The length is given because the array holds
        // zero bytes: 2 for the mark and three units of 2, the last being 2D 4E for U+4E2D. The
        // literal is split so that the a is not taken as a further hex digit of \xfe.
        QTest::newRow("utf-16le") << QByteArray("\xff\xfe" "a\0\n\0\x2d\x4e", 8) << CodePage::Gbk << u"a\n中"_qs;
        // D83D and DE00 are a surrogate pair and must join to the one character U+1F600.
        QTest::newRow("utf-16be pair") << QByteArray("\xfe\xff\xd8\x3d\xde\x00", 6) << CodePage::Utf8 << u"😀"_qs;
        QTest::newRow("empty") << QByteArray() << CodePage::Gbk << QString();
    }

    void decodes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(CodePage, codePage);
        QFETCH(QString, text);
        QCOMPARE(Hqsql::decodeScript(bytes, codePage), text);
    }

    void refusesWithLine_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<CodePage>("codePage");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("encoding");
        QTest::newRow("gbk read as utf-8") << QByteArray("go\nselect '\xd6\xd0'\n") << CodePage::Utf8 << 2 << "UTF-8";
        QTest::newRow("utf-8 overlong") << QByteArray("\xc0\xaf") << CodePage::Utf8 << 1 << "UTF-8";
        QTest::newRow("utf-8 encoded surrogate") << QByteArray("a\n\n\xed\xa0\x80") << CodePage::Utf8 << 3 << "UTF-8";
        QTest::newRow("utf-8 cut at the end") << QByteArray("a\n\xe4\xb8") << CodePage::Utf8 << 2 << "UTF-8";
        // E4 B8 still needs a third byte and meets the line end instead. The line named is the one
        // where the character began, 1, not the one holding the stray AD.
        QTest::newRow("utf-8 cut before line end") << QByteArray("\xe4\xb8\n\xad") << CodePage::Utf8 << 1 << "UTF-8";
        QTest::newRow("gbk bad trail byte") << QByteArray("a\r\nb\r\n\xd6\x0a") << CodePage::Gbk << 3
                                            << "GBK (code page 936)";
        QTest::newRow("gbk lead byte at the end") << QByteArray("select 1\n\xd6") << CodePage::Gbk << 2
                                                  << "GBK (code page 936)";
        QTest::newRow("gbk 0xff") << QByteArray("\xff") << CodePage::Gbk << 1 << "GBK (code page 936)";
        // D6 D0 is a valid GBK character, but the mark has already settled on UTF-8, so the
        // argument gives no second chance.
        QTest::newRow("bad after utf-8 mark") << QByteArray("\xef\xbb\xbf\xd6\xd0") << CodePage::Gbk << 1 << "UTF-8";
        QTest::newRow("utf-16le lone high") << QByteArray("\xff\xfe" "a\0\n\0\x3d\xd8" "b\0", 10) << CodePage::Utf8
                                            << 2 << "UTF-16LE";
        QTest::newRow("utf-16be lone low") << QByteArray("\xfe\xff\xde\x00", 4) << CodePage::Utf8 << 1 << "UTF-16BE";
        QTest::newRow("utf-16le half unit") << QByteArray("\xff\xfe" "a\0\n\0b", 7) << CodePage::Utf8 << 2
                                            << "UTF-16LE";
    }

    void refusesWithLine()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(CodePage, codePage);
        QFETCH(int, line);
        QFETCH(QString, encoding);
        try {
            Hqsql::decodeScript(bytes, codePage);
            QFAIL("decoded");
        } catch (const Hqsql::InvalidScriptText &e) {
            QCOMPARE(e.line(), line);
            QCOMPARE(e.Message(), QStringLiteral("line %1 is not valid %2 text").arg(line).arg(encoding));
        }
    }

    void codePageOption_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<CodePage>("input");
        QTest::addColumn<CodePage>("output");
        QTest::newRow("936 for both") << "936" << true << CodePage::Gbk << CodePage::Gbk;
        QTest::newRow("65001") << "65001" << true << CodePage::Utf8 << CodePage::Utf8;
        // The side that is not named stays at UTF-8.
        QTest::newRow("input only") << "i:936" << true << CodePage::Gbk << CodePage::Utf8;
        QTest::newRow("output only") << "o:936" << true << CodePage::Utf8 << CodePage::Gbk;
        QTest::newRow("both named") << "I:936,O:65001" << true << CodePage::Gbk << CodePage::Utf8;
        QTest::newRow("unknown page") << "1252" << false << CodePage::Utf8 << CodePage::Utf8;
        QTest::newRow("input twice") << "i:936,i:65001" << false << CodePage::Utf8 << CodePage::Utf8;
        QTest::newRow("no page") << "i:" << false << CodePage::Utf8 << CodePage::Utf8;
        QTest::newRow("trailing comma") << "i:936," << false << CodePage::Utf8 << CodePage::Utf8;
        QTest::newRow("empty") << "" << false << CodePage::Utf8 << CodePage::Utf8;
    }

    void codePageOption()
    {
        QFETCH(QString, value);
        QFETCH(bool, valid);
        QFETCH(CodePage, input);
        QFETCH(CodePage, output);
        const std::optional<Hqsql::CodePages> pages = Hqsql::parseCodePages(value);
        QCOMPARE(pages.has_value(), valid);
        // For a refused value there are no pages to compare, so the input and output columns of
        // those rows are mere fillers.
        if (pages) {
            QCOMPARE(pages->input, input);
            QCOMPARE(pages->output, output);
        }
    }
};

QTEST_GUILESS_MAIN(TstScriptText)
#include "tst_scripttext.moc"

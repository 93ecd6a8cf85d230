// How hqsql reads a script file: the code page of -f, the byte-order marks
// that override it, and the line named when the bytes are no text.

#include "platform/server/hqsql/linereader.h"
#include "platform/server/hqsql/scripttext.h"

#include <QTest>

using Hqsql::CodePage;

// QTest::addColumn() takes only types declared as metatypes, so the CodePage columns below need
// this. It stands outside the class and every namespace because the macro specialises a template
// of Qt's.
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
        // Decoding keeps the CR LF: line ends are the work of withLineFeeds().
        QTest::newRow("utf-8") << QByteArray("select '\xe4\xb8\xad'\r\n") << CodePage::Utf8 << u"select '中'\r\n"_qs;
        QTest::newRow("gbk") << QByteArray("select '\xd6\xd0'\n") << CodePage::Gbk << u"select '中'\n"_qs;
        // These four bytes are one GB18030 sequence. A decoder that knew two-byte forms alone
        // would have no character for 81 30.
        QTest::newRow("gbk, four-byte sequence") << QByteArray("\x81\x30\x81\x30") << CodePage::Gbk << u"\u0080"_qs;
        QTest::newRow("utf-8 mark beats 936") << QByteArray("\xef\xbb\xbf'\xe4\xb8\xad'") << CodePage::Gbk << u"'中'"_qs;
        QTest::newRow("second mark is text") << QByteArray("\xef\xbb\xbf\n\xef\xbb\xbfx") << CodePage::Utf8
                                             << u"\n\uFEFFx"_qs;
        // The length is given because the zero bytes would end a plain C string: 2 bytes of mark
        // and 3 units of 2 make 8. The literal is split after \xfe because the "a" would otherwise
        // be read as a further hex digit.
        QTest::newRow("utf-16le") << QByteArray("\xff\xfe" "a\0\n\0\x2d\x4e", 8) << CodePage::Gbk << u"a\n中"_qs;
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
        QTest::newRow("utf-8 cut before line end") << QByteArray("\xe4\xb8\n\xad") << CodePage::Utf8 << 1 << "UTF-8";
        QTest::newRow("gbk bad trail byte") << QByteArray("a\r\nb\r\n\xd6\x0a") << CodePage::Gbk << 3
                                            << "GBK (code page 936)";
        QTest::newRow("gbk lead byte at the end") << QByteArray("select 1\n\xd6") << CodePage::Gbk << 2
                                                  << "GBK (code page 936)";
        QTest::newRow("gbk 0xff") << QByteArray("\xff") << CodePage::Gbk << 1 << "GBK (code page 936)";
        // The bytes d6 d0 are good GBK, but the mark has switched the file to UTF-8, and the error
        // names that encoding rather than the one asked for.
        QTest::newRow("bad after utf-8 mark") << QByteArray("\xef\xbb\xbf\xd6\xd0") << CodePage::Gbk << 1 << "UTF-8";
        QTest::newRow("utf-16le lone high") << QByteArray("\xff\xfe" "a\0\n\0\x3d\xd8" "b\0", 10) << CodePage::Utf8
                                            << 2 << "UTF-16LE";
        QTest::newRow("cr alone counts lines") << QByteArray("a\rb\r\xff\r") << CodePage::Utf8 << 3 << "UTF-8";
        QTest::newRow("cr alone in gbk") << QByteArray("a\rb\r\xff\r") << CodePage::Gbk << 3 << "GBK (code page 936)";
        QTest::newRow("utf-16le, cr alone") << QByteArray("\xff\xfe" "a\0\r\0\x3d\xd8", 8) << CodePage::Utf8 << 2
                                            << "UTF-16LE";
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
            // Reached only when nothing was thrown; without it, bytes wrongly accepted would pass
            // the test.
            QFAIL("decoded");
        } catch (const Hqsql::InvalidScriptText &e) {
            QCOMPARE(e.line(), line);
            QCOMPARE(e.Message(), QStringLiteral("line %1 is not valid %2 text").arg(line).arg(encoding));
        }
    }

    // Lines end in LF, CR LF, or CR alone when the first line ends so; a CR
    // elsewhere is text.
    void lineFeeds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lines");
        QTest::newRow("lf") << "a\nb\r" << "a\nb\r";
        QTest::newRow("cr lf") << "a\r\nb\rc\r\n" << "a\r\nb\rc\r\n";
        // The first line ends in a CR alone, so each CR turns into LF, also the one before an LF
        // inside the literal. That CR LF therefore becomes two LFs.
        QTest::newRow("cr alone") << "select 1\rgo\rselect 'a\r\nb'" << "select 1\ngo\nselect 'a\n\nb'";
        QTest::newRow("no line end") << "select 1\r" << "select 1\n";
    }

    void lineFeeds()
    {
        QFETCH(QString, text);
        QFETCH(QString, lines);
        QCOMPARE(Hqsql::withLineFeeds(text), lines);
    }

    // Standard input and the scripts of :r, line by line: '|' joins the
    // lines read, '!' stands for one that is not valid text.
    void readsLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<CodePage>("codePage");
        QTest::addColumn<QString>("lines");
        QTest::newRow("lf") << QByteArray("a\nb\n") << CodePage::Utf8 << "a|b";
        QTest::newRow("last line without its end") << QByteArray("a\nb") << CodePage::Utf8 << "a|b";
        QTest::newRow("empty lines") << QByteArray("\n\na\n") << CodePage::Utf8 << "||a";
        QTest::newRow("nothing") << QByteArray() << CodePage::Utf8 << "";
        QTest::newRow("cr lf") << QByteArray("a\r\nb\r\n") << CodePage::Utf8 << "a|b";
        // The first line ends in LF, so the CR between b and c is text, while the CR right before
        // the last LF belongs to the line end and is dropped.
        QTest::newRow("cr in a line of an lf file") << QByteArray("a\nb\rc\r\n") << CodePage::Utf8 << "a|b\rc";
        QTest::newRow("cr alone") << QByteArray("select 1\rgo\r\rb") << CodePage::Utf8 << "select 1|go||b";
        QTest::newRow("a line that is no text, and the next one")
            << QByteArray("a\n'\xff'\nb\n") << CodePage::Utf8 << "a|!|b";
        QTest::newRow("gbk") << QByteArray("'\xd6\xd0'\r\n") << CodePage::Gbk << "'中'";
        QTest::newRow("utf-8 mark beats gbk") << QByteArray("\xef\xbb\xbf\xe4\xb8\xad\n\xef\xbb\xbfx") << CodePage::Gbk
                                              << "中|\uFEFFx";
        QTest::newRow("utf-16le with cr lf") << QByteArray("\xff\xfe" "a\0\r\0\n\0\x2d\x4e", 10) << CodePage::Utf8
                                             << "a|中";
        QTest::newRow("utf-16be with cr alone") << QByteArray("\xfe\xff\0a\0\r\0b", 8) << CodePage::Gbk << "a|b";
        // The high surrogate d83d has the LF unit after it. The line is reported as no text, yet
        // the LF still ends it and the next line is read.
        QTest::newRow("utf-16le lone surrogate") << QByteArray("\xff\xfe\x3d\xd8\n\0b\0", 8) << CodePage::Utf8
                                                 << "!|b";
        QTest::newRow("utf-16le half a unit") << QByteArray("\xff\xfe" "a\0\n\0b", 7) << CodePage::Utf8 << "a|!";
        // ef alone begins a UTF-8 mark but does not complete one, so it is judged as text and
        // refused.
        QTest::newRow("one byte") << QByteArray("\xef") << CodePage::Utf8 << "!";
    }

    void readsLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(CodePage, codePage);
        QFETCH(QString, lines);
        // POSIX lets fmemopen() refuse a size of 0, so empty input comes from /dev/null. The
        // stream reads the memory of bytes directly, so bytes must stay unchanged until fclose().
        std::FILE *in = bytes.isEmpty() ? std::fopen("/dev/null", "rb") : fmemopen(bytes.data(), size_t(bytes.size()), "rb");
        QVERIFY(in);
        Hqsql::LineReader reader(in, codePage);
        QStringList read;
        QString line;
        for (Hqsql::LineReader::Result r; (r = reader.next(&line)) != Hqsql::LineReader::Result::End;) {
            QVERIFY(r != Hqsql::LineReader::Result::TooLong);
            read << (r == Hqsql::LineReader::Result::NotText ? QStringLiteral("!") : line);
            // The number is that of the line just returned, counted from 1, and a line that is no
            // text counts as well.
            QCOMPARE(reader.lineNumber(), read.size());
        }
        std::fclose(in);
        QCOMPARE(read.join(u'|'), lines);
    }

    // Input without a line end is read up to the longest batch, not whole.
    void endlessLine()
    {
        // /dev/zero never ends and holds no LF or CR, so only the reader's own limit can stop this
        // call.
        std::FILE *in = std::fopen("/dev/zero", "rb");
        QVERIFY(in);
        Hqsql::LineReader reader(in, CodePage::Utf8);
        QString line;
        QCOMPARE(reader.next(&line), Hqsql::LineReader::Result::TooLong);
        QCOMPARE(reader.bytesRead(), Hqsql::kLongestBatch + 1);
        // After TooLong the reader is finished, although the stream could still deliver bytes.
        QCOMPARE(reader.next(&line), Hqsql::LineReader::Result::End);
        std::fclose(in);
    }

    void codePageOption_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<CodePage>("input");
        QTest::addColumn<CodePage>("output");
        QTest::newRow("936 for both") << "936" << true << CodePage::Gbk << CodePage::Gbk;
        QTest::newRow("65001") << "65001" << true << CodePage::Utf8 << CodePage::Utf8;
        // The side that is not named keeps UTF-8.
        QTest::newRow("input only") << "i:936" << true << CodePage::Gbk << CodePage::Utf8;
        QTest::newRow("output only") << "o:936" << true << CodePage::Utf8 << CodePage::Gbk;
        QTest::newRow("both named") << "I:936,O:65001" << true << CodePage::Gbk << CodePage::Utf8;
        // For values that are refused, the two code pages are placeholders: the test compares them
        // only when parsing gave a result.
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
        if (pages) {
            QCOMPARE(pages->input, input);
            QCOMPARE(pages->output, output);
        }
    }
};

QTEST_GUILESS_MAIN(TstScriptText)
#include "tst_scripttext.moc"

// The hqsql client on a server folder: a query with -Q, standard input and
// script files, their output, messages and exit codes.

#include "serverfixture.h"

#include "platform/server/hqsql/linereader.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

// The QTest macros return from the function they stand in, so a failure here marks the test as
// failed but the calling test function runs on.
void writeFile(const QString &file, const QByteArray &content)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(content), content.size());
}

// Text as UTF-16LE with its byte-order mark.
QByteArray utf16le(const QString &text)
{
    // Each QChar goes out low byte first, so 中 (U+4E2D) becomes 2d 4e. The bytes are appended as
    // single chars because an ASCII letter has a zero high byte, at which a C string would end.
    QByteArray bytes("\xff\xfe");
    for (const QChar c : text)
        bytes.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    return bytes;
}

} // namespace

class TstHqsql : public QObject
{
    Q_OBJECT

private:
    // Made anew for each data row by init, so rows stored by one case are not seen by the next.
    std::unique_ptr<ServerFixture> f;

private Q_SLOTS:
    void init()
    {
        // pub_table has a primary key and starts with the row 'spzlk', which shows whether a batch
        // touched the table. sub_bm numbers its own rows, so the same insert can run on it any
        // number of times.
        f = std::make_unique<ServerFixture>(QStringLiteral(
            "create table pub_table (tablename varchar(30) not null primary key, enabled bit not null default 1, "
            "wheres varchar(2000) null, made datetime null)\n"
            "create table sub_bm (id int identity(1,1) primary key, bm_code varchar(20) null)\n"
            "insert into pub_table (tablename, wheres) values ('spzlk', null)"));
    }

    // Assigning in init would build the new fixture before destroying the old one; the reset here
    // ends the old one first.
    void cleanup() { f.reset(); }

    void hqsql_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // A column is as wide as its widest entry and the last one is not padded: 'spzlk' gets 4
        // spaces to reach the 9 of 'tablename', then one as separator. The count after a result
        // set belongs to standard output.
        QTest::newRow("aligned") << QStringList{"-Q", "select tablename, enabled from pub_table"} << 0
                                 << "tablename enabled\n--------- -------\nspzlk     1\n\n(1 row affected)\n\n" << "";
        // With -s there is neither padding nor a line of dashes under the names.
        QTest::newRow("separated") << QStringList{"-s", ",", "-Q", "select tablename, enabled from pub_table"} << 0
                                   << "tablename,enabled\nspzlk,1\n\n(1 row affected)\n\n" << "";
        QTest::newRow("error") << QStringList{"-Q", "select * from nothing"} << 1 << ""
                               << "Msg 208, Level 16, State 1: Invalid object name 'nothing'.\nLine 1: select * from nothing\n";
        QTest::newRow("error: the statement's first lines")
            << QStringList{"-Q", "select 1\nselect\n *\nfrom nothing\nwhere 1 = 1\nand 2 = 2"} << 1 << ""
            << "Msg 208, Level 16, State 1: Invalid object name 'nothing'.\nLine 2: select\n     *\n    from nothing\n    … 2 more lines\n";
        // The text before the x's has 29 characters, and 29 + 171 = 200: a statement line is cut
        // after 200 characters and ends in '…'.
        QTest::newRow("error: a long line cut")
            << QStringList{"-Q", "select * from nothing where '" + QString(300, u'x') + "' = ''"} << 1 << ""
            << "Msg 208, Level 16, State 1: Invalid object name 'nothing'.\nLine 1: select * from nothing where '" + QString(171, u'x') + "…\n";
        QTest::newRow("error: the line of the statement that failed")
            << QStringList{"-Q", "insert into sub_bm (bm_code) values ('1')\n"
                                 "insert into pub_table (tablename) values ('n')\ngo\n"
                                 "insert into pub_table (tablename) values ('n')"} << 1 << ""
            << "Msg 2627, Level 14, State 1: Violation of PRIMARY KEY or UNIQUE constraint on 'tablename'. Cannot insert duplicate key in object "
               "'dbo.pub_table'.\nLine 4: insert into pub_table (tablename) values ('n')\n";
        // Without a result set the count goes to standard error, so standard output stays empty
        // for whoever reads data from it.
        QTest::newRow("messages") << QStringList{"-Q", "insert into sub_bm (bm_code) values ('1')"} << 0 << ""
                                  << "(1 row affected)\n";
    }

    void hqsql()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess p;
        // The program is found relative to the library folder named in HQCOPY_LIB_DIR, so that
        // variable must be set for the tests to run.
        p.start(qEnvironmentVariable("HQCOPY_LIB_DIR") + QStringLiteral("/../bin/hqsql"),
                QStringList{"-S", f->dir.path(), "-d", "zndata"} + args);
        QVERIFY(p.waitForFinished(30000));
        // The error text is compared first: a failing macro ends the function, so an unexpected
        // message is reported itself and not just as a wrong exit code.
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()), err);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), out);
        QCOMPARE(p.exitCode(), exitCode);
    }

    // Results and messages in the order the statements gave them, as
    // sqlcmd shows them, also when both streams go to one place.
    void inStatementOrder_data()
    {
        QTest::addColumn<QString>("batch");
        QTest::addColumn<QString>("shown");
        // The count of the select has blank lines around it, as it closes a result set; those of
        // the insert and the update are one line each.
        QTest::newRow("insert, select, update")
            << "insert into sub_bm (bm_code) values ('1')\nselect tablename from pub_table\nupdate sub_bm set bm_code = '2'"
            << "(1 row affected)\ntablename\n---------\nspzlk\n\n(1 row affected)\n\n(1 row affected)\n";
        QTest::newRow("a message between two selects")
            << "select 1 as a\nprint 'between'\nselect 2 as b" << "a\n-\n1\n\n(1 row affected)\n\nbetween\nb\n-\n2\n\n(1 row affected)\n\n";
        // NOCOUNT also drops the count of the select, but the blank line that ends a result set
        // stays.
        QTest::newRow("no counts under NOCOUNT")
            << "set nocount on\ninsert into sub_bm (bm_code) values ('1')\nselect tablename from pub_table\nprint 'end'"
            << "tablename\n---------\nspzlk\n\nend\n";
    }

    void inStatementOrder()
    {
        QFETCH(QString, batch);
        QFETCH(QString, shown);
        QProcess p;
        // Both streams share one pipe, so the text read is in the order it was written. Read from
        // two pipes, the order between results and messages would be lost. The mode has to be set
        // before start to apply to this run.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(qEnvironmentVariable("HQCOPY_LIB_DIR") + QStringLiteral("/../bin/hqsql"),
                QStringList{"-S", f->dir.path(), "-d", "zndata", "-Q", batch});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(p.readAll()), shown);
        QCOMPARE(p.exitCode(), 0);
    }

    // Statements from standard input, run at GO as sqlcmd does; an error
    // does not end the run but sets the exit code.
    void hqsqlStandardInput_data()
    {
        // The stored column lists every tablename in order, the 'spzlk' from init included. The
        // err column is the whole of standard error, counts included.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("err");
        const QString row = QStringLiteral("(1 row affected)\n");
        QTest::newRow("go runs the batch") << QByteArray("insert into pub_table (tablename) values ('a')\ngo\n") << 0
                                           << QStringList{"a", "spzlk"} << row;
        QTest::newRow("what is left runs at the end") << QByteArray("insert into pub_table (tablename) values ('b')\n")
                                                      << 0 << QStringList{"b", "spzlk"} << row;
        // GO 3 stores three rows in sub_bm, and the next batch writes their number as the name
        // '3'. That makes 3 + 1 counts. The last go has no line end and still counts as a command.
        QTest::newRow("go with a count")
            << QByteArray("insert into sub_bm (bm_code) values ('s')\nGO 3\n"
                          "insert into pub_table (tablename) values (cast((select count(*) from sub_bm) as varchar))\ngo")
            << 0 << QStringList{"3", "spzlk"} << row + row + row + row;
        QTest::newRow("reset drops the batch")
            << QByteArray("insert into pub_table (tablename) values ('x')\nRESET\n") << 0 << QStringList{"spzlk"} << "";
        // Neither the batch collected before :exit nor the one after it is run, although a go
        // follows.
        QTest::newRow("exit leaves without running")
            << QByteArray("insert into pub_table (tablename) values ('x')\n:exit\ninsert into pub_table values ('y')\ngo\n")
            << 0 << QStringList{"spzlk"} << "";
        // The exit code stays 1 although the batch after the failed one succeeds.
        QTest::newRow("an error goes on")
            << QByteArray("select * from nothing\ngo\ninsert into pub_table (tablename) values ('c')\ngo\n") << 1
            << QStringList{"c", "spzlk"} << "Msg 208, Level 16, State 1: Invalid object name 'nothing'.\nLine 1: select * from nothing\n" + row;
        QTest::newRow("an error in a batch run again")
            << QByteArray("insert into sub_bm (bm_code) values ('1')\n\ninsert into pub_table (tablename) values ('m')\n"
                          "go 2\n") << 1 << QStringList{"m", "spzlk"}
            << row + row + "Msg 2627, Level 14, State 1: Violation of PRIMARY KEY or UNIQUE constraint on 'tablename'. Cannot insert duplicate "
                           "key in object 'dbo.pub_table'.\nLine 3: insert into pub_table (tablename) values ('m')\n";
        // A refused go does not drop the batch: it stays collected and runs at the end of the
        // input, which is why the count follows the error.
        QTest::newRow("a bad count") << QByteArray("insert into pub_table (tablename) values ('d')\ngo 0\n") << 1
                                     << QStringList{"d", "spzlk"}
                                     << "hqsql: Syntax error near command 'GO': the count must be a whole number above 0.\n"
                                        + row;
        // inc.sql ends with its own go, so its insert runs before the one that follows here.
        QTest::newRow("a script read with :r")
            << QByteArray(":r <script>\ninsert into pub_table (tablename) values ('after')\ngo\n") << 0
            << QStringList{"after", "inc", "spzlk"} << row + row;
        // The file consists of nothing but an :r of itself, so only the limit on the depth ends
        // the run.
        QTest::newRow("a script that reads itself")
            << QByteArray(":r <self>\n") << 1 << QStringList{"spzlk"}
            << "hqsql: :r <self>: scripts include each other more than 16 deep; hqsql stops\n";
        QTest::newRow("a line that is no text stops its batch")
            << QByteArray("delete from pub_table\nwhere tablename = '\xff'\nGO\n"
                          "insert into pub_table (tablename) values ('e')\ngo\n")
            << 1 << QStringList{"e", "spzlk"}
            << "hqsql: standard input, line 2 is not valid UTF-8 text; its batch is not run\n" + row;
        // If CR did not end a line, the go would not stand alone and the comment "-- g" would
        // swallow the insert after it.
        QTest::newRow("line ends of CR alone")
            << QByteArray("insert into pub_table (tablename) values ('f')\rgo\r-- g\rinsert into pub_table (tablename) "
                          "values ('g')\r")
            << 0 << QStringList{"f", "g", "spzlk"} << row + row;
        // The byte-order mark alone selects UTF-16; no -f is given.
        QTest::newRow("utf-16 with its mark")
            << utf16le(u"insert into pub_table (tablename) values ('中')\r\ngo\r\n"_qs) << 0
            << QStringList{"spzlk", "中"} << row;
        // The stream has no line end, so it is the limit on one line that stops it. The rest that
        // goes unread is that of the included file: standard input goes on after its go, and 'h'
        // is stored.
        QTest::newRow(":r of an endless file")
            << QByteArray(":r /dev/zero\ngo\ninsert into pub_table (tablename) values ('h')\ngo\n") << 1
            << QStringList{"h", "spzlk"}
            << "hqsql: /dev/zero, line 1 is longer than 32 MB; its batch is not run and the rest of the input is not "
               "read\n" + row;
        // The insert of 'i' comes from standard input but belongs to the same batch as the bad
        // line, so it is not run either. The message names the included file and counts its lines.
        QTest::newRow(":r of a script that is no text")
            << QByteArray("insert into pub_table (tablename) values ('i')\n:r <bad>\ngo\n") << 1 << QStringList{"spzlk"}
            << "hqsql: <bad>, line 2 is not valid UTF-8 text; its batch is not run\n";
        QTest::newRow(":r of a folder")
            << QByteArray("insert into pub_table (tablename) values ('i')\n:r <folder>\ngo\n") << 1
            << QStringList{"spzlk"} << "hqsql: cannot read <folder>; the batch is not run\n";
        // many.sql includes an empty file once more than the limit allows. The nesting stays
        // shallow, so it is the total that is exceeded, and the message names the file at which it
        // was.
        QTest::newRow("more scripts than a run reads") << QByteArray(":r <many>\n") << 1 << QStringList{"spzlk"}
                                                      << "hqsql: :r <empty>: more than 1000 scripts read in one run; "
                                                         "hqsql stops\n";
        QTest::newRow("a batch longer than 32 MB")
            << QByteArray(":r <long>\ninsert into pub_table (tablename) values ('j')\ngo\n") << 1
            << QStringList{"j", "spzlk"} << "hqsql: <long>, line 32769: the batch is longer than 32 MB; it is not run\n" + row;
    }

    void hqsqlStandardInput()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QStringList, stored);
        QFETCH(QString, err);
        const QString script = f->dir.filePath(QStringLiteral("inc.sql"));
        const QString self = f->dir.filePath(QStringLiteral("self.sql"));
        QFile inc(script);
        QVERIFY(inc.open(QIODevice::WriteOnly));
        // Line ends of CR LF, so the go has to be recognised with a CR behind it.
        inc.write("insert into pub_table (tablename) values ('inc')\r\ngo\r\n");
        inc.close();
        QFile again(self);
        QVERIFY(again.open(QIODevice::WriteOnly));
        again.write(":r " + self.toUtf8() + "\n");
        again.close();
        const QString bad = f->dir.filePath(QStringLiteral("bad.sql"));
        writeFile(bad, "select 1\nselect '\xd6\xd0'\n");
        const QString empty = f->dir.filePath(QStringLiteral("empty.sql"));
        writeFile(empty, {});
        const QString many = f->dir.filePath(QStringLiteral("many.sql"));
        writeFile(many, QByteArray(":r " + empty.toUtf8() + "\n").repeated(Hqsql::kMostIncludes + 1));
        const QString longBatch = f->dir.filePath(QStringLiteral("long.sql"));
        // Over 33 million bytes, therefore written only for the case that names the file.
        if (input.contains("<long>")) // lines of 1,024 characters with their ends, then a GO
            writeFile(longBatch, QByteArray("--" + QByteArray(1021, 'x') + "\n").repeated(32800) + "go\n");
        const QStringList paths{"<script>", script, "<self>", self, "<bad>", bad, "<folder>", f->dir.path(),
                                "<many>", many, "<empty>", empty, "<long>", longBatch};
        // The list holds pairs of a mark and its path, hence the step of 2. Both the input and the
        // expected error text need the replacement, as messages repeat the paths.
        for (qsizetype k = 0; k < paths.size(); k += 2) {
            input.replace(paths.at(k).toUtf8(), paths.at(k + 1).toUtf8());
            err.replace(paths.at(k), paths.at(k + 1));
        }

        QProcess p;
        p.start(qEnvironmentVariable("HQCOPY_LIB_DIR") + QStringLiteral("/../bin/hqsql"),
                QStringList{"-S", f->dir.path(), "-d", "zndata"});
        QVERIFY(p.waitForStarted());
        p.write(input);
        // Closes the pipe once the buffered input is written. Without it the program would not see
        // the end of its input, would wait for more and run into the time limit.
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()), err);
        QCOMPARE(p.exitCode(), exitCode);
        // Read through the fixture's own session, so this also shows that what the child process
        // stored is visible outside it.
        QCOMPARE(f->rows(QStringLiteral("select tablename from pub_table order by tablename")), stored);
    }

    // A script file in the code page of -f, or UTF-8 by default; a file that
    // is not valid text runs none of its statements.
    void hqsqlScript_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QStringList>("stored");
        const QByteArray gbk = "insert into pub_table (tablename) values ('a')\n"
                               "insert into pub_table (tablename) values ('\xd6\xd0\xce\xc4')\n";
        const QByteArray utf8 = "insert into pub_table (tablename) values ('\xe4\xb8\xad\xe6\x96\x87\xe2\x82\xac')";
        const QString twoRows = QStringLiteral("(1 row affected)\n(1 row affected)\n");
        QTest::newRow("gbk, -f 936") << gbk << QStringList{"-f", "936"} << 0 << QByteArray() << twoRows
                                     << QStringList{"a", "中文"};
        QTest::newRow("gbk, -f i:936") << gbk << QStringList{"-f", "i:936"} << 0 << QByteArray() << twoRows
                                       << QStringList{"a", "中文"};
        // The first line is plain ASCII and valid, yet nothing is stored: the text is checked as a
        // whole before the first statement runs.
        QTest::newRow("gbk read as utf-8") << gbk << QStringList{} << 1 << QByteArray()
                                           << "hqsql: <file>, line 2 is not valid UTF-8 text\n" << QStringList{};
        // The literal has nine bytes of three each. Taken in pairs as GBK, the last one, 0xac, is
        // left with the closing quote 0x27, which is below the lowest second byte 0x40, so the
        // text cannot pass as GBK.
        QTest::newRow("utf-8 read as gbk") << utf8 << QStringList{"-f", "936"} << 1 << QByteArray()
                                           << "hqsql: <file>, line 1 is not valid GBK (code page 936) text\n"
                                           << QStringList{};
        QTest::newRow("utf-8 mark beats -f 936") << "\xef\xbb\xbf" + utf8 << QStringList{"-f", "936"} << 0
                                                 << QByteArray() << "(1 row affected)\n" << QStringList{"中文€"};
        // o:936 sets the output alone; the script is still read as UTF-8. The column has no name,
        // so the first line is empty, and the one character 中 counts as two columns wide, hence
        // two dashes.
        QTest::newRow("output in gbk") << QByteArray("select '\xe4\xb8\xad'") << QStringList{"-f", "o:936"} << 0
                                       << QByteArray("\n--\n\xd6\xd0\n\n(1 row affected)\n\n") << "" << QStringList{};
        QTest::newRow("line ends of CR alone") << QByteArray("insert into pub_table (tablename) values ('a')\rgo\r"
                                                           "-- b\rinsert into pub_table (tablename) values ('b')\r")
                                               << QStringList{} << 0 << QByteArray() << twoRows << QStringList{"a", "b"};
        // Lines are those of the file, with the go and the empty line counted. The result of the
        // select before the go is not shown once the later statement fails.
        QTest::newRow("error: the script's line") << QByteArray("select 1\ngo\n\nselect * from nothing") << QStringList{}
                                                  << 1 << QByteArray()
                                                  << "Msg 208, Level 16, State 1: Invalid object name 'nothing'.\n<file>, line 4: select * "
                                                     "from nothing\n" << QStringList{};
        QTest::newRow("unknown code page") << utf8 << QStringList{"-f", "1252"} << 2 << QByteArray() << "*"
                                           << QStringList{};
    }

    void hqsqlScript()
    {
        QFETCH(QByteArray, script);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QString, err);
        QFETCH(QStringList, stored);
        const QString file = f->dir.filePath(QStringLiteral("script.sql"));
        QFile scriptFile(file);
        QVERIFY(scriptFile.open(QIODevice::WriteOnly));
        scriptFile.write(script);
        scriptFile.close();
        QProcess p;
        p.start(qEnvironmentVariable("HQCOPY_LIB_DIR") + QStringLiteral("/../bin/hqsql"),
                QStringList{"-S", f->dir.path(), "-d", "zndata", "-i", file} + args);
        QVERIFY(p.waitForFinished(30000));
        const QString errText = QString::fromUtf8(p.readAllStandardError());
        // A '*' stands for the usage text, of which only the beginning is compared.
        if (err == u"*")
            QVERIFY(errText.startsWith(QLatin1String("usage: hqsql")));
        else
            QCOMPARE(errText, QString(err).replace(QLatin1String("<file>"), file));
        // Compared as bytes, since with o:936 the output is not UTF-8.
        QCOMPARE(p.readAllStandardOutput(), out);
        QCOMPARE(p.exitCode(), exitCode);
        // Leaves out the row from init, so an empty list means that the script stored nothing.
        QCOMPARE(f->rows(QStringLiteral("select tablename from pub_table where tablename <> 'spzlk' order by tablename")),
                 stored);
    }

    // A folder or a database that is not there: the message names the
    // folder and what it holds.
    void hqsqlOpening_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("err");
        QTest::newRow("no such folder") << QStringList{"-S", "<dir>/nope", "-d", "zndata", "-Q", "select 1"} << 1
                                        << "hqsql: the folder <dir>/nope does not exist\n";
        // The server's message is followed by the databases that are there, so a misspelt name can
        // be put right from the output.
        QTest::newRow("no such database")
            << QStringList{"-S", "<dir>", "-d", "zndat", "-Q", "select 1"} << 1
            << "Msg 4060, Level 11, State 1: Cannot open database \"zndat\" requested by the login. The login failed.\n"
               "hqsql: the folder <dir> holds the databases zndata, znsys\n";
        QTest::newRow("no -d, two databases") << QStringList{"-S", "<dir>", "-Q", "select 1"} << 2
                                              << "hqsql: name the database with -d; the folder <dir> holds the "
                                                 "databases zndata, znsys\n";
        // The subfolder is made by the test function; with no database to choose from, the message
        // says so instead of giving an empty list.
        QTest::newRow("no -d, no database") << QStringList{"-S", "<dir>/empty", "-Q", "select 1"} << 2
                                            << "hqsql: name the database with -d; the folder <dir>/empty holds no "
                                               "database\n";
        // Standard error is empty, as the count of a select goes to standard output.
        QTest::newRow("a database in another letter case") << QStringList{"-S", "<dir>", "-d", "ZNDATA", "-Q", "select 1"}
                                                           << 0 << "";
    }

    void hqsqlOpening()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, err);
        // mkdir fails on a folder that exists; it works for each data row because init supplies a
        // fresh one. The subfolder must not turn up among the databases listed for <dir>.
        QVERIFY(QDir(f->dir.path()).mkdir(QStringLiteral("empty")));
        args.replaceInStrings(QStringLiteral("<dir>"), f->dir.path());
        QProcess p;
        p.start(qEnvironmentVariable("HQCOPY_LIB_DIR") + QStringLiteral("/../bin/hqsql"), args);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()), err.replace(QLatin1String("<dir>"), f->dir.path()));
        QCOMPARE(p.exitCode(), exitCode);
    }

    // A script of -i runs as one batch: one that is larger than a batch
    // can be, or endless, is refused before it is read whole.
    void hqsqlScriptLimits_data()
    {
        QTest::addColumn<QString>("file");
        // The device reports a size of 0, so looking at the size alone would let it through; the
        // reading itself has to stop at the limit.
        QTest::newRow("endless") << "/dev/zero";
        QTest::newRow("larger than a batch") << "<dir>/large.sql";
    }

    void hqsqlScriptLimits()
    {
        QFETCH(QString, file);
        file.replace(QLatin1String("<dir>"), f->dir.path());
        QFile large(f->dir.filePath(QStringLiteral("large.sql")));
        QVERIFY(large.open(QIODevice::WriteOnly));
        // Sets the length without writing content: one byte above the largest batch, the smallest
        // file that must be refused.
        QVERIFY(large.resize(Hqsql::kLongestBatch + 1));
        large.close();
        QProcess p;
        p.start(qEnvironmentVariable("HQCOPY_LIB_DIR") + QStringLiteral("/../bin/hqsql"),
                QStringList{"-S", f->dir.path(), "-d", "zndata", "-i", file});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
                 QStringLiteral("hqsql: %1 is larger than 32 MB, the most a script of -i can be (it runs as one batch); "
                                "give a longer one on standard input, where each batch runs at its GO\n").arg(file));
        QCOMPARE(p.exitCode(), 1);
    }
};

// Runs on QCoreApplication, so no display is needed. The moc file is included below because the
// class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TstHqsql)
#include "tst_hqsql.moc"

// The server's files through SQLite's own C API with only libhqsqlite
// loaded, as SQLite's shell or a database browser opens them.
#include "serverfixture.h"

#include <QDir>

#include <sqlite3.h>

namespace {

// One open file of the server, closed with the object.
class PlainFile
{
public:
    explicit PlainFile(const QString &file) { sqlite3_open(QFile::encodeName(file).constData(), &m_db); }
    ~PlainFile() { sqlite3_close(m_db); }
    // The object owns the handle; a copy would close the same connection a second time.
    PlainFile(const PlainFile &) = delete;
    PlainFile &operator=(const PlainFile &) = delete;

    // Returns an empty string on success and the reason otherwise, so a failed comparison prints
    // SQLite's own message.
    QString load(const QString &extension)
    {
        // SQLite keeps extension loading off by default, so it has to be switched on for this
        // connection first.
        sqlite3_enable_load_extension(m_db, 1);
        char *error = nullptr;
        const int rc = sqlite3_load_extension(m_db, QFile::encodeName(extension).constData(), nullptr, &error);
        const QString text = error ? QString::fromUtf8(error) : QString();
        // SQLite allocated the message, so it is released with sqlite3_free after the copy above;
        // null is accepted.
        sqlite3_free(error);
        return rc == SQLITE_OK ? QString() : QStringLiteral("load failed: ") + text;
    }

    // The rows of the statement, cells joined by '|'; the error text when
    // it fails.
    QStringList rows(const char *sql)
    {
        sqlite3_stmt *stmt = nullptr;
        QStringList out;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return {QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(m_db))};
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            QStringList cells;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                cells << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)));
            out << cells.join(u'|');
        }
        // An error midway is appended after the rows already read. A statement that succeeds
        // without rows, such as an insert, gives an empty list.
        if (rc != SQLITE_DONE)
            out << QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_finalize(stmt);
        return out;
    }

private:
    sqlite3 *m_db = nullptr;
};

} // namespace

class TstSqliteExtension : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shellReadsWritesChecksAndCaptures()
    {
        ServerFixture f(QStringLiteral(
            "create table goods (code varchar(20) not null primary key, name nvarchar(40) null, made datetime null)\n"
            "create index ix_goods_name on goods (name)\n"
            "insert into goods (code, name, made) values ('A1', N'苹果', '20090501')"));
        // One level of doubled quotes goes when the literal is read. What remains is an expression
        // that joins " 1=1 ", " and " and "code=" with the quoted key, doubling each quote inside
        // m.code.
        f.session->execute(QStringLiteral(
            "exec cp_create_trigger 'goods','code',' a.code=b.code',"
            "' '' 1=1 ''+'' and ''+ ''code=''''''+replace(m.code,'''''''','''''''''''')+'''''''' '"));
        const QString file = QDir(f.dir.path()).filePath(QStringLiteral("zndata.db"));
        // The server's session is given up before the file is opened directly.
        f.session.reset();

        PlainFile plain(file);
        // Must run before the load: without the extension the column's collation is unknown, so
        // the statement fails to prepare and the error names HQCI.
        QVERIFY(plain.rows("select count(*) from goods where name = 'x'").value(0).contains(u"HQCI"));
        QCOMPARE(plain.load(qEnvironmentVariable("HQCOPY_LIB_DIR") + QStringLiteral("/libhqsqlite")), QString());
        // 'a1 ' finds 'A1' because the key column compares under HQCI, ignoring case and trailing
        // blanks.
        QCOMPARE(plain.rows("select code, name from goods where code = 'a1 '"), QStringList{"A1|苹果"});
        QCOMPARE(plain.rows("insert into goods (code, name) values ('B''2', 'pear')"), QStringList{});
        // The insert above fired the trigger on this plain connection too. The key B'2 is recorded
        // with its quote doubled, so keywhere is itself a usable condition.
        QCOMPARE(plain.rows("select tablename, operation, keywhere from sys_change order by id desc limit 1"),
                 QStringList{"goods|I| 1=1  and code='B''2'"});
        QCOMPARE(plain.rows("pragma integrity_check"), QStringList{"ok"});
    }
};

QTEST_GUILESS_MAIN(TstSqliteExtension)
#include "tst_sqliteextension.moc"

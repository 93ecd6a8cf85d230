#include "hostfixture.h"

#include "tests/support/hqserverprocess.h"

#include "db/demoserver.h"
#include "framework/uMBase.h"
#include "host/core/hostservices.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tadoquery.h"
#include "platform/data/tfield.h"
#include "replication/Uhq_copy.h"

#include "platform/server/logins.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QUuid>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Takes the first driver file that exists. Without one it returns a bare name, which the ODBC
// driver manager has to find among its registered drivers.
QString odbcDriver()
{
    for (const char *path : {"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so", "/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so",
                             "/usr/lib/odbc/libtdsodbc.so"}) {
        if (QFile::exists(QLatin1String(path)))
            return QLatin1String(path);
    }
    return QStringLiteral("FreeTDS");
}

// Checks every 10 ms from inside the box's own exec() loop and queues itself again until the box
// is the active modal widget. The box is the timer's context, so the chain ends with it.
void closeBoxWhenUp(QMessageBox *box)
{
    QTimer::singleShot(10, box, [box] {
        if (QApplication::activeModalWidget() == box)
            box->accept();
        else
            closeBoxWhenUp(box);
    });
}

// Presses key in the box showing text once it is the active modal widget.
void pressWhenUp(const QString &text, Qt::Key key, int triesLeft = 500)
{
    // The box is created elsewhere, so it is recognised by its text and not by pointer. Nothing
    // ties the timer to its lifetime, hence the limit: 500 retries at 10 ms give up after about
    // five seconds with a warning.
    QTimer::singleShot(10, qApp, [text, key, triesLeft] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box && box->isVisible() && box->text() == text)
            QTest::keyClick(box, key);
        else if (triesLeft > 0)
            pressWhenUp(text, key, triesLeft - 1);
        else
            qWarning("no box showed %s", qPrintable(text));
    });
}

void showAndCloseBox(const ShownMessage &message)
{
    QMessageBox box(QMessageBox::Information, message.caption, message.text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // Has to be queued before exec(), which blocks until something closes the box.
    closeBoxWhenUp(&box);
    box.exec();
}

} // namespace

HostFixture::HostFixture()
{
    // Both ways of connecting below open this folder, so the databases must exist first.
    DemoServer::create(m_dir.path());
    if (qEnvironmentVariable("HQCOPY_FIXTURE_SERVER") == QLatin1String("hqserver")) {
        // The first call starts the process; the second, for znsys, finds it running and only
        // builds another connection string.
        const QString data = startServer(QStringLiteral("zndata"));
        initHostServices(data, startServer(QStringLiteral("znsys")), QStringLiteral("admin"));
    } else {
        initHostServices(dataConnectionString(m_dir.path()),
                         "Provider=Embedded;Data Source=" + m_dir.path() + ";Initial Catalog=znsys",
                         QStringLiteral("admin"));
    }
    setMessageRecorder([this](const QString &text, const QString &caption, int kind) {
        const ShownMessage message{text, caption, kind};
        messages.append(message);
        // Runs before the answer is chosen, so a callback can still add to answers or boxKeys for
        // the very message it is handling.
        if (onMessage)
            onMessage(message);
        // The key press is queued first because ZNMsgBox() blocks. Its return value is the answer,
        // and the answers queue is left alone.
        if (keyedBoxes) {
            pressWhenUp(text, boxKeys.isEmpty() ? Qt::Key_Return : boxKeys.takeFirst());
            return ZNMsgBox(text, caption, kind);
        }
        if (realMessageBoxes)
            showAndCloseBox(message);
        // Only questions use up the queue. With answers holding just 2, the first question gets 2
        // and the next one the default 1, while plain messages in between get 1 and take nothing.
        if (kind == ZNMsgQuestion || kind == ZNMsgYesNoCancel)
            return answers.isEmpty() ? 1 : answers.takeFirst();
        return 1;
    });
}

HostFixture::~HostFixture()
{
    // The order matters: the recorder holds this fixture's address, so it goes first; the services
    // then let go of their connections while the server still runs, and the process stops last.
    // The folder is removed after this body, when m_dir is destroyed.
    setMessageRecorder({});
    shutdownHostServices();
    stopServer();
}

// The ODBC connection string of `database` on the fixture's hqserver,
// started on a free loopback port when it is not running yet.
QString HostFixture::startServer(const QString &database)
{
    if (!m_server) {
        // The login, with a new random password for each fixture, is created in the folder before
        // the server starts on it.
        m_password = QUuid::createUuid().toString(QUuid::WithoutBraces);
        Server::Logins::create(m_dir.path(), QStringLiteral("hqtest"), m_password);
        m_server = std::make_unique<QProcess>();
        m_port = startHqserver(*m_server, m_dir.path(), m_dir.filePath(QStringLiteral("hqserver.log")));
        if (m_port == 0)
            qFatal("hqserver did not start on %s", qPrintable(m_dir.path()));
    }
    // The last arg() fills %3 and %4 in one pass, so a percent sign in one value is not taken for
    // a placeholder of the other.
    return QStringLiteral("Provider=ODBC;Driver=%1;Server=127.0.0.1;Port=%2;UID=hqtest;PWD=%3;Database=%4;ClientCharset=UTF-8")
        .arg(odbcDriver())
        .arg(m_port)
        .arg(m_password, database);
}

void HostFixture::stopServer()
{
    if (!m_server)
        return;
    // Asks politely, allows 30 seconds, then kills. The last wait collects the process, so
    // QProcess is not destroyed while it is still running.
    m_server->terminate();
    if (!m_server->waitForFinished(30000))
        m_server->kill();
    m_server->waitForFinished();
}

QString HostFixture::dataConnectionString(const QString &folder)
{
    return "Provider=Embedded;Data Source=" + folder + ";Initial Catalog=zndata";
}

void HostFixture::exec(const QString &sql) const
{
    GConnect_data->Execute(sql);
}

// No rows gives an invalid QVariant, which count() turns into 0 through toInt().
QVariant HostFixture::scalar(const QString &sql) const
{
    TADOQuery query;
    query.SetConnection(GConnect_data);
    query.SQL().Add(sql);
    query.Open();
    return query.IsEmpty() ? QVariant() : query.Fields(0)->Value();
}

bool HostFixture::triggerExists(const QString &table) const
{
    // OBJECT_ID gives null for an unknown name; for t_sale the name asked for is dbo.tr_t_sale.
    return !scalar("select OBJECT_ID('dbo.tr_" + table + "')").isNull();
}

void HostFixture::seedCatalogue() const
{
    // Call this once per fixture: the catalogue tables are emptied first, but the business tables
    // are created without a check whether they exist. The N prefix keeps the Chinese texts as
    // Unicode.
    exec(QStringLiteral(
        "delete from sub_bm; \n"
        "delete from pub_table; \n"
        "delete from pub_group; \n"
        "create table t_sale (bill_no int not null, shop_code varchar(10) not null, bill_date datetime null,"
        " amount money null, primary key (bill_no, shop_code)); \n"
        "create table t_stock (goods_code varchar(20) not null primary key, qty int null); \n"
        "create table t_goods (goods_code varchar(20) not null primary key, goods_name varchar(40) null); \n"
        "create table t_price (id int identity(1,1) primary key, goods_code varchar(20) not null, price money null); \n"
        "insert into pub_group (group_no, group_name, status, type) values ('G01', N'门店销售', 1, 0); \n"
        "insert into pub_group (group_no, group_name, status, type) values ('G02', N'库存', 1, 1); \n"
        "insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable)"
        " values ('t_sale', N'销售单', 1, 1, 'G01', '', 'bill_no,shop_code'); \n"
        "insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable)"
        " values ('t_stock', N'库存表', 1, 1, 'G02', '', 'goods_code'); \n"
        "insert into sub_bm (bm_code, group_no) values ('S01', 'G01'); \n"
        "insert into sub_bm (bm_code, group_no) values ('S01', 'G02'); \n"
        "insert into sub_bm (bm_code, group_no) values ('S02', 'G01'); \n"
        "insert into znsys.dbo.table_head (tablename, ctablename, description) values ('t_sale', N'销售', N'销售单'); \n"
        "insert into znsys.dbo.table_head (tablename, ctablename, description) values ('t_stock', N'库存', N'库存表'); \n"
        "insert into znsys.dbo.table_head (tablename, ctablename, description) values ('t_goods', N'商品', N'商品资料'); \n"
        "insert into znsys.dbo.table_head (tablename, ctablename, description) values ('t_price', N'价格', N'价格表'); \n"
        "insert into znsys.dbo.table_detail (tablename, fieldname, cfieldname, cannull) values ('t_goods', 'goods_code', N'商品编码', 0); \n"
        "insert into znsys.dbo.table_detail (tablename, fieldname, cfieldname, cannull) values ('t_goods', 'goods_name', N'商品名称', 1); \n"
        "insert into znsys.dbo.table_detail (tablename, fieldname, cfieldname, cannull) values ('t_sale', 'bill_no', N'单号', 0); \n"
        "insert into znsys.dbo.table_detail (tablename, fieldname, cfieldname, cannull) values ('t_sale', 'shop_code ', N'门店', 0); \n"
        "insert into znsys.dbo.table_detail (tablename, fieldname, cfieldname, cannull) values ('t_sale', 'no_such_column', N'无', 0)\n"));
    // Runs after the batch because the trigger needs t_sale to exist. Doubled quotes stand for
    // single ones, so the last argument is itself an SQL expression: for bill_no 7 it builds a
    // condition reading 1=1 and bill_no=7.
    exec(QStringLiteral("exec cp_create_trigger 't_sale','bill_no,shop_code',' a.bill_no=b.bill_no and a.shop_code=b.shop_code',"
                        "' '' 1=1 ''+'' and ''+ ''bill_no=''+convert(varchar(40),m.bill_no) '"));
}

TFrmhq_copy *HostFixture::openMainWindow()
{
    // The unique_ptr frees the window if Show() throws; after release() the caller owns it.
    std::unique_ptr<TFrmhq_copy> window(TFrmMBase::Create<TFrmhq_copy>(nullptr));
    window->Show();
    return window.release();
}

// QCOMPARE finds this overload by argument type and prints both messages when they differ. The
// returned buffer is allocated by QTest::toString(), and QTest frees it.
char *toString(const ShownMessage &message)
{
    return QTest::toString(QStringLiteral("%1 | %2 | %3").arg(message.text, message.caption).arg(message.kind));
}

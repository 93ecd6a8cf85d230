/*
 * Checks that a window cannot be built when the host's library folder lacks StyleLib: Create must
 * throw the host's own error text and leave no window behind. The library folder is set before the
 * host services start, and one test then compares the exception with the text the host gives
 * directly.
 */
#include "framework/uM4Base.h"

#include "db/demoserver.h"
#include "host/core/hostservices.h"
#include "platform/core/exception.h"
#include "platform/ui/tapplication.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

namespace {

class TFrmProbe : public TFrmM4Base
{
    Q_OBJECT

public:
    explicit TFrmProbe(QObject *owner)
        : TFrmM4Base(owner)
    {
        alive = this;
    }

    // Create throws and so returns no pointer; this one is set in the constructor and turns null
    // when the window is destroyed.
    static QPointer<TFrmProbe> alive;
};

QPointer<TFrmProbe> TFrmProbe::alive;

} // namespace

// The host's library folder here is empty: no StyleLib.
class TestNoStyleLib : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.isValid() && m_libs.isValid());
        qputenv("HQCOPY_LIB_DIR", m_libs.path().toLocal8Bit());
        DemoServer::create(m_server.path());
        const QString base = QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=").arg(m_server.path());
        initHostServices(base + QStringLiteral("zndata"), base + QStringLiteral("znsys"), QStringLiteral("admin"));
    }

    void cleanupTestCase() { shutdownHostServices(); }


    void constructionFailsWithTheHostsText()
    {
        void *module = nullptr;
        QString expected;
        // Asking the host for the same library first yields the text that the exception must
        // repeat word for word.
        QVERIFY(!GetDLLModule(module, QStringLiteral("StyleLib.dll"), QStringLiteral("SetControlStyle"), expected));
        QVERIFY(!expected.isEmpty());

        QString message;
        try {
            TFrmMBase::Create<TFrmProbe>(Application);
            QFAIL("a window was built without StyleLib");
        } catch (const Exception &error) {
            message = error.Message();
        }
        QCOMPARE(message, expected);
        QVERIFY2(TFrmProbe::alive.isNull(), "the half-built window was left behind");
        QVERIFY(Application->Forms().isEmpty());
    }

private:
    QTemporaryDir m_server;
    QTemporaryDir m_libs;
};

QTEST_MAIN(TestNoStyleLib)
#include "tst_baseform_nostylelib.moc"

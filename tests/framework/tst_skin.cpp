/*
 * Builds a real window with edits, a label, a panel and a grid, skins it, and reads the result
 * back from the widgets. The demo databases and host services are set up once for the whole run,
 * because the window needs them. Around each case the process moves into a temporary folder, where
 * the skin looks for its bitmaps by relative name, and a fresh window is made. A case writes the
 * bitmaps it needs before it calls ApplySkin or SkinBandedView.
 */
#include "framework/uMBase.h"

#include "db/demoserver.h"
#include "host/core/hostservices.h"

#include "host/core/tznpanel.h"
#include "platform/core/exception.h"
#include "platform/ui/grid/tcxgrid.h"
#include "platform/ui/grid/tcxgridbandedtableviewstyles.h"
#include "platform/ui/grid/tcxgriddbbandedtableview.h"
#include "platform/ui/grid/tcxstyle.h"
#include "platform/ui/tapplication.h"
#include "platform/ui/tcxdbtextedit.h"
#include "platform/ui/tcxlabel.h"
#include "platform/ui/tcxtextedit.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A text edit of a window's own: a descendant, so the skin leaves it alone.
class TOwnTextEdit : public TcxTextEdit
{
    Q_OBJECT

public:
    using TcxTextEdit::TcxTextEdit;
};

// The widgets hang below the window through their Qt parents, so the public pointers hold only
// until m_form is reset.
class TFrmSkinned : public TFrmMBase
{
    Q_OBJECT

public:
    explicit TFrmSkinned(QObject *owner)
        : TFrmMBase(owner)
    {
        auto *body = new QWidget(this);
        auto *layout = new QVBoxLayout(body);
        edit = new TcxTextEdit(body);
        dbEdit = new TcxDBTextEdit(body);
        ownEdit = new TOwnTextEdit(body);
        label = new TcxLabel(body);
        panel = new TZNPanel(body);
        grid = new TcxGrid(body);
        view = new TcxGridDBBandedTableView(grid);
        for (QWidget *w : {static_cast<QWidget *>(edit), static_cast<QWidget *>(dbEdit),
                           static_cast<QWidget *>(ownEdit), static_cast<QWidget *>(label),
                           static_cast<QWidget *>(panel), static_cast<QWidget *>(grid)})
            layout->addWidget(w);
        AlignClient(body);
    }

    TcxTextEdit *edit;
    TcxDBTextEdit *dbEdit;
    TOwnTextEdit *ownEdit;
    TcxLabel *label;
    TZNPanel *panel;
    TcxGrid *grid;
    TcxGridDBBandedTableView *view;
};

void writeBitmap(const QString &path, const QColor &color)
{
    // One flat colour in a lossless format, so a case can compare pixel (0, 0) exactly.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(color);
    QVERIFY(image.save(path, "BMP"));
}

} // namespace

// The look of ApplySkin and the bitmap skins of SkinBandedView, with the
// files in the current directory.
class SkinTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void editsAndLabelsByExactClass();
    void panelTakesPanelBitmap();
    void unreadableBitmapRaises();
    void bandedViewTakesBitmapsIntoFilledSlots();

private:
    QTemporaryDir m_serverDir;
    QTemporaryDir m_dir;
    // The working directory belongs to the whole process, so cleanup() puts this one back.
    QString m_oldDir;
    std::unique_ptr<TFrmSkinned> m_form;
};

// Every window builds its grids' menus from the database.
void SkinTest::initTestCase()
{
    QVERIFY(m_serverDir.isValid());
    DemoServer::create(m_serverDir.path());
    // Ends in "Initial Catalog=", so adding "zndata" or "znsys" completes a connection string.
    const QString base = QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=").arg(m_serverDir.path());
    initHostServices(base + QStringLiteral("zndata"), base + QStringLiteral("znsys"), QStringLiteral("admin"));
}

void SkinTest::cleanupTestCase()
{
    shutdownHostServices();
}

void SkinTest::init()
{
    m_oldDir = QDir::currentPath();
    // m_dir is shared by all cases: a panel.bmp left by an earlier one would break the check for a
    // null panel bitmap. Removing a missing file just returns false.
    for (const char *name : {"panel.bmp", "header.bmp", "content.bmp"})
        QFile::remove(m_dir.filePath(QString::fromLatin1(name)));
    QDir::setCurrent(m_dir.path());
    m_form.reset(TFrmMBase::Create<TFrmSkinned>(nullptr));
}

void SkinTest::cleanup()
{
    m_form.reset();
    QDir::setCurrent(m_oldDir);
}

void SkinTest::editsAndLabelsByExactClass()
{
    m_form->ApplySkin();
    QCOMPARE(m_form->edit->property("hqEdges").toInt(), 8);
    QCOMPARE(m_form->dbEdit->property("hqEdges").toInt(), 8);
    // An invalid variant means the property was never set, which toInt() could not tell from 0.
    QVERIFY(!m_form->ownEdit->property("hqEdges").isValid());
    QVERIFY(m_form->label->testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(m_form->edit->palette().color(QPalette::Disabled, QPalette::Base), QColor(215, 228, 242));
    QVERIFY(m_form->panel->Bitmap().isNull());
}

void SkinTest::panelTakesPanelBitmap()
{
    writeBitmap("panel.bmp", Qt::red);
    m_form->ApplySkin();
    QCOMPARE(m_form->panel->Bitmap().toImage().pixelColor(0, 0), QColor(Qt::red));
}

void SkinTest::unreadableBitmapRaises()
{
    QFile file("panel.bmp");
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file exists but does not decode, unlike a missing one, which ApplySkin accepts.
    file.write("not a bitmap");
    file.close();
    QVERIFY_THROWS_EXCEPTION(Exception, m_form->ApplySkin());
}

void SkinTest::bandedViewTakesBitmapsIntoFilledSlots()
{
    writeBitmap("content.bmp", Qt::blue);
    TcxStyle content;
    TcxStyle header;
    TcxStyle background;
    TcxGridBandedTableViewStyles *styles = m_form->view->Styles();
    styles->SetContent(&content);
    styles->SetHeader(&header);
    styles->SetBackground(&background);
    // Only content.bmp exists here, yet the content and background styles both get a picture.
    m_form->SkinBandedView(m_form->view);
    QVERIFY(!content.Bitmap().isNull());
    QVERIFY(!background.Bitmap().isNull());
    QVERIFY(header.Bitmap().isNull()); // no header.bmp
    writeBitmap("header.bmp", Qt::green);
    // The same call again finds the new file, so an earlier miss is not remembered.
    m_form->SkinBandedView(m_form->view);
    QCOMPARE(header.Bitmap().toImage().pixelColor(0, 0), QColor(Qt::green));
    // The styles are locals and the view lives until cleanup(), so the slots are emptied before
    // they go.
    styles->SetContent(nullptr);
    styles->SetHeader(nullptr);
    styles->SetBackground(nullptr);
}

QTEST_MAIN(SkinTest)
#include "tst_skin.moc"

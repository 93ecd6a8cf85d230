#include "uMBase.h"
#include "platform/core/tsql.h"
#include "ui_uMBase.h"

#include "host/core/hostservices.h"
#include "host/core/hostsiblings.h"
#include "host/core/tuser.h"
#include "platform/core/exception.h"
#include "platform/core/gbk.h"
#include "platform/core/text.h"
#include "platform/ui/grid/tcxgrid.h"
#include "platform/ui/grid/tcxlookandfeel.h"
#include "platform/ui/tdxbarmanager.h"
#include "platform/ui/tpopupmenu.h"
#include "platform/ui/vk.h"

#include <QVBoxLayout>

TFrmMBase::TFrmMBase(QObject *owner)
    : TForm(owner)
    , ui(std::make_unique<Ui::TFrmMBase>())
{
    ui->setupUi(this);
    SetKeyPreview(true);
    SetPosition(TPosition::poDefault);
    setBackgroundRole(QPalette::Button);   // clBtnFace

    BarManager = new TdxBarManager(this);
    BarManager->setObjectName(QStringLiteral("BarManager"));
    BarManager->SetStyle(TdxBarManagerStyle::bmsOffice11);
    BarManager->SetUseSystemFont(true);
    BarManager->SetCategories({QStringLiteral("Default")});

    OnCreate = [this](QObject *sender) { FormCreate(sender); };
    OnClose = [this](QObject *sender, TCloseAction &action) { FormClose(sender, action); };
    OnKeyPress = [this](QObject *sender, QChar &key) { FormKeyPress(sender, key); };
    OnKeyDown = [this](QObject *sender, int &key, Qt::KeyboardModifiers shift) {
        FormKeyDown(sender, key, shift);
    };
}

TFrmMBase::~TFrmMBase() = default;

void TFrmMBase::construct(const QString &name, const QString &caption)
{
    // These steps cannot move into the constructor, where the virtual InitForm would not reach a
    // derived class. FormCreate has to run before InitForm, since it fetches the image lists that
    // TFrmM4Base::InitForm passes on.
    DoCreate();
    if (!name.isEmpty())
        SetName(name);
    if (!caption.isEmpty())
        SetCaption(caption);
    InitForm();
}

QVBoxLayout *TFrmMBase::FormLayout() const
{
    return ui->formLayout;
}

void TFrmMBase::AlignTop(QWidget *control)
{
    // The running index puts each control below the earlier top ones and above the client area,
    // even if the client was added first.
    ui->formLayout->insertWidget(m_topControls++, control, 0, Qt::AlignTop);
}

void TFrmMBase::AlignClient(QWidget *control)
{
    ui->formLayout->addWidget(control, 1);
}

void TFrmMBase::AdoptDesignedClient(QWidget *client)
{
    // The form takes over name, caption and size before the panel's own name and title are
    // replaced; in the other order the form would end up as "pnlclient" without a caption.
    setObjectName(client->objectName());
    SetCaption(client->windowTitle());
    resize(client->size());
    client->setObjectName(QStringLiteral("pnlclient"));
    client->setWindowTitle({});
    AlignClient(client);
    m_clientPanel = client;
}

int TFrmMBase::ApplyControlStyle(QWidget *control)
{
    void *module = nullptr;
    QString error;
    // The compiler cannot check this cast, so SetControlStyleProc must match the signature the
    // library exports.
    auto setControlStyle = reinterpret_cast<SetControlStyleProc>(
        GetDLLModule(module, QStringLiteral("StyleLib.dll"), QStringLiteral("SetControlStyle"), error));
    if (!setControlStyle)
        throw Exception(error);
    return setControlStyle(control);
}

void TFrmMBase::InitForm()
{
    // Only grids of exactly the toolkit's class are equipped; a window's
    // own grid classes bring their own menus.
    for (QObject *component : Components()) {
        // The comparison is exact, so a subclass of TcxGrid is passed over here.
        if (component->metaObject() == &TcxGrid::staticMetaObject)
            initGrid(static_cast<TcxGrid *>(component));
    }
    ApplyControlStyle(this);
}

void TFrmMBase::initGrid(TcxGrid *grid)
{
    grid->InitPopupMenu();
    grid->LookAndFeel().SetKind(TcxLookAndFeelKind::lfOffice11);
    TPopupMenu *menu = grid->PopupMenu();
    // A grid without a menu keeps the look set above and skips the menu steps.
    if (!menu)
        return;
    BuildGridMenu(menu);
    menu->OnPopup = [this](QObject *sender) { GridMenuPopup(sender); };
    menu->SetAutoHotkeys(TMenuAutoFlag::maManual);
    // Runs after BuildGridMenu, so that the items exist when the user's rights are applied.
    ApplyMenuRights(grid);
}

void TFrmMBase::FormCreate(QObject *)
{
    SmallImages = GetImageList();
    LargeImages = GetImageListLarge();
    Resize();
}

bool TFrmMBase::keepsEnter(const QWidget *control)
{
    // The active control alone counts: a cell editor of a grid is a control
    // of its own, in which Enter moves on as Tab does (the next cell).
    if (TcxGrid::gridOf(control))
        return true;
    // inherits compares class names along the base classes, so subclasses count too. The names are
    // plain text and must follow any renaming of those classes.
    for (const char *kind : {"TcxGrid", "TcxDBVerticalGrid", "TcxDBMemo", "TcxCustomInnerMemo"}) {
        if (control->inherits(kind))
            return true;
    }
    return false;
}

void TFrmMBase::FormKeyPress(QObject *, QChar &key)
{
    if (key != QChar(13))
        return;
    QWidget *active = ActiveControl();
    if (!active || keepsEnter(active))
        return;
    // Posted, not sent: the focus moves after the current key has been handled.
    PostKeyDown(active, VK_TAB);
    // Clearing the key uses up the Enter, so the control gets only the posted Tab.
    key = QChar();
}

void TFrmMBase::FormKeyDown(QObject *, int &key, Qt::KeyboardModifiers shift)
{
    if (key == VK_F1) {
        key = 0;
        helpKey(shift);
    } else if (key == VK_ESCAPE) {
        // Esc in a cell editor abandons that cell's edit, as in every grid;
        // the next Esc closes the window.
        if (TcxGrid::editingViewOf(ActiveControl()))
            return;
        const QPointer<TFrmMBase> self(this);
        Close();
        // A close the user refused (取消, a save that failed) keeps the
        // window as it was: the Esc goes no further, where the control's own
        // Esc would drop the row or the text the user just kept.
        if (self && !IsGoingAway() && !IsModal())
            key = 0;
    }
}

void TFrmMBase::showHelp()
{
    void *module = nullptr;
    QString error;
    auto formShow = reinterpret_cast<GuideViewFormShowProc>(
        GetDLLModule(module, QStringLiteral("GuideView.dll"), QStringLiteral("DLLFormShow"), error));
    if (!formShow)
        throw Exception(error);
    // The library receives GBK bytes; the pointers are good only until this method returns, when
    // both arrays are freed.
    const QByteArray name = Gbk::encode(Name());
    const QByteArray caption = Gbk::encode(Caption());
    formShow(name.constData(), caption.constData());
}

QString TFrmMBase::closeLogStatement(const QString &userCode, const QString &userName,
                                     const QString &caption, const QString &computerName)
{
    // The procedure takes its arguments by position: user code, user name, window caption, the
    // action word and the computer name. Each passes through Tsql::literal because captions and
    // names are free text.
    return QStringLiteral("exec cp_system_log ") + Tsql::literal(userCode) + QLatin1Char(',')
           + Tsql::literal(userName) + QLatin1Char(',') + Tsql::literal(caption) + QLatin1Char(',')
           + Tsql::literal(QStringLiteral("退出")) + QLatin1Char(',') + Tsql::literal(computerName);
}

void TFrmMBase::FormClose(QObject *, TCloseAction &action)
{
    if (FormStyle() == TFormStyle::fsMDIChild) {
        // The log row is a courtesy: a window always closes, whatever the
        // database says.
        try {
            // A missing user is thrown into the same catch as a failed statement, so both merely
            // skip the log row.
            if (!curruser)
                throw Exception(QStringLiteral("no current user"));
            ExecSQLs(closeLogStatement(curruser->UserCode, curruser->UserName, Caption(),
                                       GetZNComputerName()),
                     1);
        } catch (...) {
        }
    }
    // Set outside the try, so the form is freed after a logging failure too. Code that closes a
    // window must not use its pointer afterwards.
    action = TCloseAction::caFree;
}

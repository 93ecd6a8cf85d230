/*
 * Builds the host's MDI frame and connects the loaded plug-ins to it. addPlugins takes ownership
 * of each plug-in, then gives its functions menu actions and registry entries that hold raw
 * pointers to the plug-in and the frame. Menu clicks, registry requests for listed functions and
 * openFunction all end in callEntry, which runs the plug-in inside Application->Guard. Closing the
 * frame first closes the plug-ins' forms, and one that stays open stops it.
 */
#include "hostmainwindow.h"
#include "hostcommands.h"
#include "hostplugin.h"

#include "host/core/hostplugins.h"
#include "host/core/hostservices.h"
#include "platform/ui/tapplication.h"
#include "platform/ui/tform.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>

HostMainWindow::HostMainWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_mdiArea(new QMdiArea(this))
{
    setObjectName(QStringLiteral("HostMainWindow"));
    setWindowTitle(QStringLiteral("hqhost"));
    m_mdiArea->setObjectName(QStringLiteral("mdiArea"));
    m_mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdiArea);
    createMenus();
    HostCommands::registerCommands(this);
    statusBar()->showMessage(QStringLiteral("就绪"));
    resize(1024, 700);
    // With a primary screen its available area replaces the size just set; 1024 x 700 stays only
    // when there is none.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
}

HostMainWindow::~HostMainWindow()
{
    // The registered callbacks hold raw pointers to this frame and its plug-ins, so they go first:
    // m_plugins is destroyed only after this body ends.
    clearPluginEntries();
}

QMdiSubWindow *HostMainWindow::addMdiChild(TForm *form)
{
    // Read before addSubWindow, since embedding the form may resize it.
    const QSize designed = form->size();
    QMdiSubWindow *subWindow = m_mdiArea->addSubWindow(form);
    // The form decides when it is freed.
    subWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    // The window opens at its designed size, not at its layout's minimum.
    const QMargins frame = subWindow->layout() ? subWindow->layout()->contentsMargins() : QMargins();
    // The frame's margins are added on top of the designed size: a form of 400 x 300 with margins
    // of 4 left, right and bottom and 30 at the top gives 408 x 334, raised where the minimum size
    // hint is larger.
    subWindow->resize(designed.grownBy(frame).expandedTo(subWindow->minimumSizeHint()));
    return subWindow;
}

// The plug-ins' windows are closed the way the user closes them, so that they
// run their close handling (and free themselves) before the host goes. A
// window that stays open (its user kept it to save first) keeps the host.
void HostMainWindow::closeEvent(QCloseEvent *event)
{
    bool kept = false;
    for (QMdiSubWindow *subWindow : m_mdiArea->subWindowList()) {
        // A form may free itself while closing; the QPointer then turns null and the window no
        // longer counts as kept. Subwindows that hold no TForm are passed over.
        if (QPointer<TForm> form = qobject_cast<TForm *>(subWindow->widget())) {
            Application->Guard([form] { form->Close(); });
            // The loop goes on after a form that stays, so the remaining windows are still asked
            // to close.
            kept |= form && !form->IsGoingAway();
        }
    }
    if (kept) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void HostMainWindow::createMenus()
{
    m_functionMenu = menuBar()->addMenu(QStringLiteral("功能(&F)"));
    m_functionMenu->setObjectName(QStringLiteral("functionMenu"));

    QMenu *windowMenu = menuBar()->addMenu(QStringLiteral("窗口(&W)"));
    windowMenu->addAction(QStringLiteral("层叠(&C)"), m_mdiArea, &QMdiArea::cascadeSubWindows);
    windowMenu->addAction(QStringLiteral("平铺(&T)"), m_mdiArea, &QMdiArea::tileSubWindows);
    windowMenu->addSeparator();
    QAction *quit = windowMenu->addAction(QStringLiteral("退出(&X)"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);
}

void HostMainWindow::addPlugins(std::vector<std::unique_ptr<HostPlugin>> plugins)
{
    for (auto &plugin : plugins) {
        // Taken before the move, which leaves plugin null. The object itself stays where it is on
        // the heap when m_plugins grows, so the callbacks can keep this pointer.
        HostPlugin *loaded = plugin.get();
        m_plugins.push_back(std::move(plugin));
        addPluginMenu(loaded);
        registerPluginLibrary(loaded->familyName(),
                              [loaded](const PluginRequest &request) { return loaded->runMenuCommand(request); });
        for (const PluginFunction &function : loaded->functions()) {
            // The entry name is copied into the callback because the function list lives only for
            // this loop. The request is ignored: listed functions take no arguments.
            registerPluginEntry(loaded->familyName(), function.name,
                                [this, loaded, entry = function.name](const PluginRequest &) {
                                    callEntry(loaded, entry);
                                });
        }
    }
}

void HostMainWindow::addPluginMenu(HostPlugin *plugin)
{
    QMenu *menu = m_functionMenu;
    const QList<PluginFunction> functions = plugin->functions();
    if (functions.isEmpty())
        return;
    menu->addSection(plugin->name());
    for (const PluginFunction &function : functions) {
        QAction *action = menu->addAction(function.caption.isEmpty() ? function.name : function.caption);
        // The object name has the form openFunction accepts, such as "hqcopy:DLLFormShow", and the
        // status tip shows it to the user.
        action->setObjectName(plugin->name() + QLatin1Char(':') + function.name);
        action->setStatusTip(action->objectName());
        connect(action, &QAction::triggered, this,
                [this, plugin, entry = function.name] { callEntry(plugin, entry); });
    }
}

HostPlugin *HostMainWindow::findPlugin(const QString &name) const
{
    for (const auto &plugin : m_plugins) {
        if (plugin->name().compare(name, Qt::CaseInsensitive) == 0)
            return plugin.get();
    }
    return nullptr;
}

quintptr HostMainWindow::callEntry(HostPlugin *plugin, const QString &entryName)
{
    quintptr handle = 0;
    // The handle stays 0 unless the plug-in's call returns one.
    Application->Guard([&] { handle = plugin->call(entryName); });
    return handle;
}

bool HostMainWindow::openFunction(const QString &spec)
{
    // "hqcopy:DLLFormShow" has its first colon at 6: left(6) gives "hqcopy" and mid(7)
    // "DLLFormShow". A missing colon (-1) or a leading one (0) finds no plug-in.
    const qsizetype colon = spec.indexOf(QLatin1Char(':'));
    HostPlugin *plugin = colon > 0 ? findPlugin(spec.left(colon)) : nullptr;
    const QString entry = colon > 0 ? spec.mid(colon + 1) : QString();
    if (!plugin || !plugin->hasEntry(entry)) {
        showStatus(QStringLiteral("找不到功能 %1").arg(spec));
        return false;
    }
    // The result is true once the entry has been called, whatever handle it returned.
    callEntry(plugin, entry);
    return true;
}

void HostMainWindow::showStatus(const QString &text)
{
    statusBar()->showMessage(text);
}

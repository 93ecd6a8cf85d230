#pragma once

#include "platform/ui/mdihost.h"

#include <QMainWindow>

#include <memory>
#include <vector>

class HostPlugin;
class QLabel;
class QMdiArea;
class QMenu;

// The host's MDI frame: the function menu built from every plug-in's
// function list, the MDI area that takes the plug-ins' windows and the
// status bar that SendMessageToMain writes to.
class HostMainWindow final : public QMainWindow, public MdiHost
{
    Q_OBJECT

public:
    explicit HostMainWindow(QWidget *parent = nullptr);
    ~HostMainWindow() override;

    QMdiSubWindow *addMdiChild(TForm *form) override;

    // Takes the plug-ins over, adds their functions to the menu and
    // registers their entries with the host's plug-in registry.
    void addPlugins(std::vector<std::unique_ptr<HostPlugin>> plugins);
    const std::vector<std::unique_ptr<HostPlugin>> &plugins() const { return m_plugins; }
    HostPlugin *findPlugin(const QString &name) const;

    // Opens "library:entry" (library as the plug-in's name, e.g. hqcopy);
    // false with a status message when there is no such function.
    bool openFunction(const QString &spec);
    quintptr callEntry(HostPlugin *plugin, const QString &entryName);

    QMdiArea *mdiArea() const { return m_mdiArea; }
    QMenu *functionMenu() const { return m_functionMenu; }
    void showStatus(const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createMenus();
    void addPluginMenu(HostPlugin *plugin);

    QMdiArea *m_mdiArea = nullptr;
    QMenu *m_functionMenu = nullptr;
    std::vector<std::unique_ptr<HostPlugin>> m_plugins;
};

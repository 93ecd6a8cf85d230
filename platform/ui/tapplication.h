#pragma once

#include "platform_ui_export.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>

class MdiHost;
class TForm;
class QWidget;

// The application object: owner of the windows created with it as owner,
// the family's application name, the main frame, and the error handler that
// every boundary between Qt and window code reports to.
//
// One instance exists per process: it is created automatically as soon as
// the QApplication exists (a start-up routine of this library) and is
// reachable through the global `Application`.
class PLATFORM_UI_EXPORT TApplication : public QObject
{
    Q_OBJECT

public:
    using MessageHandler = std::function<void(const QString &text)>;

    explicit TApplication(QObject *parent = nullptr);
    ~TApplication() override;

    // Component name: the family's application title, used e.g. in skin
    // file names.
    QString Name() const { return objectName(); }
    void SetName(const QString &name) { setObjectName(name); }
    QString Title() const;
    void SetTitle(const QString &title) { m_title = title; }

    QWidget *MainForm() const { return m_mainForm; }
    void SetMainForm(QWidget *frame) { m_mainForm = frame; }

    // The frame that takes MDI children; nullptr: they become top-level
    // windows.
    MdiHost *mdiHost() const { return m_mdiHost; }
    void SetMdiHost(MdiHost *host) { m_mdiHost = host; }

    // Windows owned by the application (created with Application or no
    // owner), in creation order; freed with it.
    QList<TForm *> Forms() const;

    // EAbort is dropped silently; OnException, when set, gets every other
    // error; otherwise the message handler shows Exception::Message() (or
    // what() of a foreign std::exception).
    void HandleException(const std::exception &error);
    // The same for the exception being handled (inside a catch block).
    void HandleCurrentException();
    std::function<void(const std::exception &error)> OnException;

    // Shows an error text; the default is a modal QMessageBox. The host
    // installs its own message service here.
    void SetMessageHandler(MessageHandler handler) { m_messageHandler = std::move(handler); }
    void ShowErrorMessage(const QString &text);
    // Refusals of a value (EValueRefused) are notices, not errors.
    void SetNoticeHandler(MessageHandler handler) { m_noticeHandler = std::move(handler); }
    void ShowNotice(const QString &text);

    // Runs fn; any exception goes to HandleException. Returns whether fn
    // completed. Every call from Qt into window code goes through this.
    bool Guard(const std::function<void()> &fn);

    void ProcessMessages();

    // Used by TForm.
    void registerForm(TForm *form);
    void unregisterForm(TForm *form);
    void freeOwnedForms();

private:
    QString m_title;
    QPointer<QWidget> m_mainForm;
    MdiHost *m_mdiHost = nullptr;
    MessageHandler m_messageHandler;
    MessageHandler m_noticeHandler;
    QList<QPointer<TForm>> m_forms;
};

PLATFORM_UI_EXPORT extern TApplication *Application;

// Wraps a callable so that calling it runs through Application->Guard; for
// connect() lambdas: connect(b, &QPushButton::clicked, guarded([this] {...})).
template<typename F>
auto guarded(F fn)
{
    return [fn = std::move(fn)](auto &&...args) {
        Application->Guard([&] { fn(args...); });
    };
}

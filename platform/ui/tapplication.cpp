/*
 * Provides the process-wide application object, which installs the key filter, tracks the
 * registered windows and turns exceptions into messages. An error travels from Guard through
 * HandleCurrentException to HandleException, which drops it, passes it to OnException or shows it.
 * ShowNotice and ShowErrorMessage prefer an installed handler, then the log where no box can be
 * shown, then a modal box.
 */
#include "tapplication.h"

#include "formaccessible.h"
#include "keydispatcher.h"
#include "mdihost.h"
#include "platform/core/exception.h"
#include "tform.h"
#include "tscreen.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>

TApplication *Application = nullptr;

MdiHost::~MdiHost() = default;

namespace {

// The application and screen objects exist as soon as the QApplication
// does, so windows, the host and plug-ins can rely on them.
void createGlobals()
{
    // The constructor stores the new object in Application itself, and the QCoreApplication owns
    // it as its parent.
    if (!Application)
        new TApplication(QCoreApplication::instance());
    if (!Screen)
        new TScreen(QCoreApplication::instance());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(createGlobals)

TApplication::TApplication(QObject *parent)
    : QObject(parent)
{
    if (!Application)
        Application = this;
    // The static makes the installation run once per process, even if another TApplication is
    // created.
    static const bool accessibleForms = [] {
        QAccessible::installFactory(&Ui::Internal::formAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessibleForms);
    if (auto app = QCoreApplication::instance()) {
        app->installEventFilter(new Ui::Internal::KeyDispatcher(this));
        // Widgets must be gone before the QApplication is. Waiting for this object's own
        // destruction as a child of the application would be too late.
        connect(app, &QCoreApplication::aboutToQuit, this, &TApplication::freeOwnedForms);
    }
}

TApplication::~TApplication()
{
    if (Application == this)
        Application = nullptr;
}

QString TApplication::Title() const
{
    if (!m_title.isEmpty())
        return m_title;
    if (!objectName().isEmpty())
        return objectName();
    return QCoreApplication::applicationName();
}

QList<TForm *> TApplication::Forms() const
{
    QList<TForm *> forms;
    // Windows destroyed in the meantime have left null pointers, which are skipped.
    for (const auto &form : m_forms) {
        if (form)
            forms.append(form);
    }
    return forms;
}

void TApplication::registerForm(TForm *form)
{
    m_forms.append(form);
}

void TApplication::unregisterForm(TForm *form)
{
    // Null entries go too, so the list does not collect leftovers of destroyed windows.
    m_forms.removeIf([form](const QPointer<TForm> &p) { return !p || p == form; });
}

void TApplication::freeOwnedForms()
{
    const QList<TForm *> forms = Forms();
    // Emptied before the deletion, so that a form calling unregisterForm while it is destroyed
    // does not disturb the list being walked.
    m_forms.clear();
    qDeleteAll(forms);
}

void TApplication::HandleException(const std::exception &error)
{
    if (dynamic_cast<const EAbort *>(&error))
        return;
    // OnException and the message handlers may throw themselves; the catch below keeps that from
    // reaching the caller and logs the original error instead.
    try {
        if (OnException) {
            OnException(error);
            return;
        }
        if (auto refused = dynamic_cast<const EValueRefused *>(&error)) {
            ShowNotice(refused->Message());
            return;
        }
        if (auto e = dynamic_cast<const Exception *>(&error))
            ShowErrorMessage(e->Message());
        else
            ShowErrorMessage(QString::fromUtf8(error.what()));
    } catch (...) {
        qWarning("Error while reporting an error: %s", error.what());
    }
}

void TApplication::HandleCurrentException()
{
    try {
        // Throwing again lets the catch clauses sort the current exception by type. Outside a
        // catch block this would end the program through std::terminate.
        throw;
    } catch (const std::exception &e) {
        HandleException(e);
    } catch (...) {
        ShowErrorMessage(tr("Unknown error"));
    }
}

namespace {

// Without a display (offscreen, minimal) a modal box would block with
// nobody to answer it: the text goes to the log instead.
bool logInsteadOfBox(const QString &text)
{
    const QString platform = QGuiApplication::platformName();
    // An application object that is not a QApplication cannot show widgets, so its messages are
    // logged as well.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) && platform != QLatin1String("offscreen")
        && platform != QLatin1String("minimal"))
        return false;
    qWarning("%s", qPrintable(text));
    return true;
}

} // namespace

void TApplication::ShowErrorMessage(const QString &text)
{
    // An installed handler is asked first, even without a display.
    if (m_messageHandler)
        m_messageHandler(text);
    else if (!logInsteadOfBox(text))
        QMessageBox::critical(QApplication::activeWindow(), Title(), text);
}

void TApplication::ShowNotice(const QString &text)
{
    if (m_noticeHandler)
        m_noticeHandler(text);
    else if (!logInsteadOfBox(text))
        QMessageBox::information(QApplication::activeWindow(), QStringLiteral("提示"), text);
}

bool TApplication::Guard(const std::function<void()> &fn)
{
    // KeyDispatcher relies on the result: false makes it drop the rest of the key press.
    try {
        fn();
        return true;
    } catch (...) {
        HandleCurrentException();
    }
    return false;
}

void TApplication::ProcessMessages()
{
    // Other handlers can run inside this call, so the caller must expect changed state or
    // destroyed windows when it returns.
    QCoreApplication::processEvents();
}

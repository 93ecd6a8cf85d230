// GuideView: the family's help library. Its export "DLLFormShow" opens the
// help window of a form (component name and caption as GBK strings).

#include "helpcatalog.h"
#include "helpwindow.h"

#include "platform/core/gbk.h"

#include <QApplication>
#include <QHash>
#include <QPointer>

#include <cstdio>

namespace {

// One help window per form; F1 again raises and refreshes it.
QHash<QString, QPointer<HelpWindow>> &openWindows()
{
    static QHash<QString, QPointer<HelpWindow>> windows;
    return windows;
}

// The focused control and its containers up to the form, nearest first:
// help for the control the user is in comes before the form's own page.
QStringList focusedControls(const QString &formName)
{
    QStringList names;
    for (QWidget *widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (widget->objectName().compare(formName, Qt::CaseInsensitive) == 0)
            break;
        if (!widget->objectName().isEmpty())
            names.append(widget->objectName());
    }
    return names;
}

int showHelp(const QString &formName, const QString &caption)
{
    const QStringList preferred = focusedControls(formName.trimmed());
    QPointer<HelpWindow> &window = openWindows()[formName.trimmed().toLower()];
    if (!window)
        window = new HelpWindow(formName.trimmed(), caption, QApplication::activeWindow());
    window->showCatalog(loadHelpCatalog(formName), preferred);
    window->show();
    window->raise();
    window->activateWindow();
    return 1;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int DLLFormShow(const char *formName,
                                                                   const char *caption)
{
    // No exception may leave a library export.
    try {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return 0;
        return showHelp(Gbk::decode(QByteArray(formName ? formName : "")),
                        Gbk::decode(QByteArray(caption ? caption : "")));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "GuideView: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "GuideView: unknown error\n");
    }
    return 0;
}

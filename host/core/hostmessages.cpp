/*
 * Shows the host's messages and passes status texts on to the main window. ZNMsginfo hands a
 * message to the recorder if one is set and otherwise to ZNMsgBox, which opens a box or, without a
 * QApplication, writes to stderr and picks a cautious answer. The recorder and the main window's
 * handler are held here for the whole process and can be replaced at any time.
 */
#include "hostservices.h"

#include "platform/ui/tapplication.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace {

MessageRecorder &messageRecorder()
{
    // A function-local static is built on first use, so it is ready even for a call made during
    // static initialisation.
    static MessageRecorder recorder;
    return recorder;
}

MainMessageHandler &mainMessageHandler()
{
    static MainMessageHandler handler;
    return handler;
}

QMessageBox::Icon iconOf(int kind)
{
    switch (kind) {
    case ZNMsgQuestion:
    case ZNMsgYesNoCancel:
        return QMessageBox::Question;
    case ZNMsgWarning:
        return QMessageBox::Warning;
    case ZNMsgError:
        return QMessageBox::Critical;
    // Plain information and any unknown kind share this icon.
    default:
        return QMessageBox::Information;
    }
}

int showBox(const QString &text, const QString &caption, int kind)
{
    QMessageBox box(iconOf(kind), caption, text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    if (kind == ZNMsgYesNoCancel) {
        QPushButton *yes = box.addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
        QPushButton *no = box.addButton(QStringLiteral("否(&N)"), QMessageBox::NoRole);
        QPushButton *cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(cancel);
        box.exec();
        // The buttons are custom ones, so the answer comes from clickedButton() and not from
        // exec()'s result. Anything but yes or no counts as cancel, Esc included.
        if (box.clickedButton() == yes)
            return ZNAnswerYes;
        return box.clickedButton() == no ? ZNAnswerNo : ZNAnswerCancel;
    }
    // Answers 1 for yes and 0 for no. Esc means no, because Qt takes the single NoRole button as
    // the escape button.
    if (kind == ZNMsgQuestion) {
        QPushButton *yes = box.addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
        box.addButton(QStringLiteral("否(&N)"), QMessageBox::NoRole);
        box.setDefaultButton(yes);
        box.exec();
        return box.clickedButton() == yes ? 1 : 0;
    }
    box.setDefaultButton(box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole));
    box.exec();
    return 1;
}

} // namespace

void setMessageRecorder(MessageRecorder recorder)
{
    messageRecorder() = std::move(recorder);
}

int ZNMsginfo(const QString &text, const QString &caption, int kind)
{
    // The recorder's return value becomes the user's answer and no box is shown. Direct calls to
    // ZNMsgBox bypass it.
    if (const MessageRecorder &recorder = messageRecorder())
        return recorder(text, caption, kind);
    return ZNMsgBox(text, caption, kind);
}

int ZNMsgBox(const QString &text, const QString &caption, int kind)
{
    // True with no application object as well as with a plain QCoreApplication; a message box can
    // be created in neither case.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
        // Nobody can answer: a question is not confirmed, nothing is dropped.
        if (kind == ZNMsgYesNoCancel)
            return ZNAnswerCancel;
        return kind == ZNMsgQuestion ? 0 : 1;
    }
    return showBox(text, caption, kind);
}

void showHostError(const QString &text)
{
    // Goes through ZNMsginfo, so a recorder receives errors too.
    ZNMsginfo(text, QString(), ZNMsgError);
}

void installHostErrorDisplay()
{
    if (Application) {
        Application->SetMessageHandler(&showHostError);
        Application->SetNoticeHandler([](const QString &text) { ZNMsginfo(text, QStringLiteral("提示"), ZNMsgInfo); });
    }
}

void setMainMessageHandler(MainMessageHandler handler)
{
    // An empty handler is allowed and sends later texts to stderr.
    mainMessageHandler() = std::move(handler);
}

void SendMessageToMain(const QString &text)
{
    if (const MainMessageHandler &handler = mainMessageHandler())
        handler(text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

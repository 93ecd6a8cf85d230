/*
 * Keeps one application override cursor in step with a cursor number, and finds the focused
 * control and its form.
 */
#include "tscreen.h"

#include "tform.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>

TScreen *Screen = nullptr;

namespace {

Qt::CursorShape shapeOf(int cursor)
{
    switch (cursor) {
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crHourGlass: return Qt::WaitCursor;
    case crNo: return Qt::ForbiddenCursor;
    case crAppStart: return Qt::BusyCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    default: return Qt::ArrowCursor;
    }
}

} // namespace

TScreen::TScreen(QObject *parent)
    : QObject(parent)
{
    // The first instance becomes the global Screen; a later one leaves it alone.
    if (!Screen)
        Screen = this;
}

TScreen::~TScreen()
{
    if (Screen == this)
        Screen = nullptr;
}

void TScreen::SetCursor(int cursor)
{
    // Equal numbers stop here, so overrides do not pile up: crDefault to crHourGlass pushes one,
    // crHourGlass to crHandPoint changes it in place, and crDefault pops it.
    if (cursor == m_cursor)
        return;
    const bool gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    if (gui) {
        if (cursor == crDefault)
            QGuiApplication::restoreOverrideCursor();
        else if (m_cursor == crDefault)
            QGuiApplication::setOverrideCursor(QCursor(shapeOf(cursor)));
        else
            QGuiApplication::changeOverrideCursor(QCursor(shapeOf(cursor)));
    }
    m_cursor = cursor;
}

QWidget *TScreen::ActiveControl() const
{
    return QApplication::focusWidget();
}

TForm *TScreen::ActiveForm() const
{
    // The nearest form around the focused widget wins; the active window counts only when no form
    // encloses the focus.
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (auto form = qobject_cast<TForm *>(w))
            return form;
    }
    return qobject_cast<TForm *>(QApplication::activeWindow());
}

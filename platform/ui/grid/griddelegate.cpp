#include "platform/ui/grid/griddelegate.h"

#include "platform/ui/grid/gridviewprivate.h"
#include "platform/ui/grid/tcxeditproperties.h"
#include "platform/ui/grid/tcxgridbandedtableview.h"
#include "platform/ui/grid/tcxgriddbbandedcolumn.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextLayout>

#include "platform/ui/tcxcustominnermemo.h"
#include "platform/ui/tform.h"
#include <QToolButton>

namespace GridInternal {

namespace {

const char *const kOriginal = "hqOriginalValue";
const char *const kLoaded = "hqLoaded";

// A line edit with the ellipsis button of a button-edit column.
class GridButtonEdit final : public QWidget
{
public:
    explicit GridButtonEdit(QWidget *parent)
        : QWidget(parent)
        , edit(new QLineEdit(this))
        , button(new QToolButton(this))
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        edit->setFrame(false);
        button->setText(QStringLiteral("…"));
        button->setFocusPolicy(Qt::NoFocus);
        button->setAccessibleDescription(QStringLiteral("Ctrl+Enter"));
        layout->addWidget(edit, 1);
        layout->addWidget(button);
        setFocusProxy(edit);
        setAutoFillBackground(true);
    }

    QLineEdit *edit;
    QToolButton *button;
};

QString editorText(QWidget *editor)
{
    if (auto *buttonEdit = dynamic_cast<GridButtonEdit *>(editor))
        return buttonEdit->edit->text();
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        return line->text();
    if (auto *memo = qobject_cast<QPlainTextEdit *>(editor))
        return memo->toPlainText();
    return {};
}

} // namespace

GridDelegate::GridDelegate(TcxGridBandedTableView *view, GridViewPrivate *d)
    : QStyledItemDelegate(view)
    , m_view(view)
    , d(d)
{
}

QWidget *GridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                    const QModelIndex &index) const
{
    TcxGridDBBandedColumn *column = m_view->Columns(index.column());
    TcxEditProperties *properties = column->Properties();
    QWidget *editor = nullptr;
    auto startsEdit = [this] { d->beginRowEdit(); };
    switch (properties->Kind()) {
    case TcxEditKind::CheckBox:
        return nullptr;
    case TcxEditKind::Text: {
        auto *line = new QLineEdit(parent);
        line->setFrame(false);
        connect(line, &QLineEdit::textEdited, this, startsEdit);
        editor = line;
        break;
    }
    case TcxEditKind::ButtonEdit: {
        auto *buttonEdit = new GridButtonEdit(parent);
        // The inner line edit holds the focus: its keys and focus loss are
        // the editor's.
        buttonEdit->edit->installEventFilter(const_cast<GridDelegate *>(this));
        buttonEdit->button->setAccessibleName(column->Caption() + QStringLiteral("…"));
        connect(buttonEdit->edit, &QLineEdit::textEdited, this, startsEdit);
        QPointer<TcxGridDBBandedColumn> target(column);
        connect(buttonEdit->button, &QToolButton::clicked, this, [this, target] {
            // Run after the click has returned: the handler may open a modal
            // dialog and change the rows, which closes this editor.
            QMetaObject::invokeMethod(m_view, [view = QPointer<TcxGridBandedTableView>(m_view), target] {
                if (view && target)
                    view->clickEditButton(target, 0);
            }, Qt::QueuedConnection);
        });
        editor = buttonEdit;
        break;
    }
    case TcxEditKind::Memo: {
        auto *memo = new TcxCustomInnerMemo(parent);
        memo->setTabChangesFocus(true);
        connect(memo, &QPlainTextEdit::textChanged, this, [this, memo] {
            if (memo->property(kLoaded).toBool())
                d->beginRowEdit();
        });
        editor = memo;
        break;
    }
    case TcxEditKind::ImageComboBox: {
        auto *combo = new QComboBox(parent);
        for (const TcxImageComboBoxItem &item : properties->Items()) {
            const QIcon icon = properties->Images && item.ImageIndex >= 0 ? properties->Images(item.ImageIndex)
                                                                         : QIcon();
            combo->addItem(icon, item.Description, item.Value);
        }
        connect(combo, &QComboBox::activated, this, startsEdit);
        editor = combo;
        break;
    }
    }
    editor->setAccessibleName(column->Caption());
    d->editorOpened(editor, index);
    return editor;
}

void GridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // Only once: the row's own change notifications (entering edit state)
    // must not overwrite what the user is typing.
    if (editor->property(kLoaded).toBool())
        return;
    const QVariant value = index.data(Qt::EditRole);
    editor->setProperty(kOriginal, value);
    if (auto *buttonEdit = dynamic_cast<GridButtonEdit *>(editor))
        buttonEdit->edit->setText(value.toString());
    else if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setText(value.toString());
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(editor))
        memo->setPlainText(value.toString());
    else if (auto *combo = qobject_cast<QComboBox *>(editor))
        combo->setCurrentIndex(m_view->Columns(index.column())->Properties()->IndexOfValue(value));
    editor->setProperty(kLoaded, true);
}

bool GridDelegate::editedValue(QWidget *editor, QVariant *value) const
{
    const QVariant original = editor->property(kOriginal);
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        *value = combo->currentData();
        return combo->currentIndex() >= 0 && *value != original;
    }
    const QString text = editorText(editor);
    *value = text;
    return text != original.toString();
}

bool GridDelegate::editorChanged(QWidget *editor) const
{
    QVariant value;
    return editor && editor->property(kLoaded).toBool() && editedValue(editor, &value);
}

void GridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    QVariant value;
    if (!editedValue(editor, &value))
        return;
    const QPointer<QWidget> guard(editor);
    d->committingEditor = editor;
    d->lastCommitOk = model->setData(index, value, Qt::EditRole);
    d->committingEditor = nullptr;
    if (!guard)
        return;
    if (d->lastCommitOk)
        editor->setProperty(kOriginal, value);
    // Closed while the value was written: freed once the view that called
    // us has finished with it.
    if (d->releasedEditor == editor)
        editor->deleteLater();
}

void GridDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    QRect rect = option.rect;
    if (qobject_cast<QPlainTextEdit *>(editor)) {
        // A memo opens a few lines tall, kept inside the viewport.
        const int lines = 4;
        rect.setHeight(qMax(rect.height(), option.fontMetrics.lineSpacing() * lines + 8));
        const QRect area = m_view->viewport()->rect();
        if (rect.bottom() > area.bottom())
            rect.moveBottom(area.bottom());
        if (rect.top() < area.top())
            rect.moveTop(area.top());
        editor->setGeometry(rect);
        return;
    }
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

void GridDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    d->editorClosed(editor);
    if (editor == d->committingEditor) {
        // A deferred delete posted now would run in the message box's event
        // loop, under the caller that is still writing the editor's value.
        editor->hide();
        d->releasedEditor = editor;
        return;
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

namespace {

bool textOnly(const QStyleOptionViewItem &option)
{
    return option.features == QStyleOptionViewItem::HasDisplay && option.icon.isNull()
        && !option.text.contains(QLatin1Char('\n'));
}

// Whether the style would paint nothing of a text cell but its text: no
// selection, no background of its own. Qt's common and Fusion styles then
// leave the view's background as it is, yet still lay out the cell's parts
// and work out their frame colours to find that out; most cells of a grid
// are such cells. Other styles may paint a hovered or alternate cell, and
// are asked as before.
bool drawsNothingUnderText(const QStyleOptionViewItem &option, const QStyle *style)
{
    if ((option.state & QStyle::State_Selected) || option.backgroundBrush.style() != Qt::NoBrush)
        return false;
    const QString name = style->name();
    return name == QLatin1String("fusion") || name == QLatin1String("windows");
}

QPalette::ColorGroup colorGroup(const QStyleOptionViewItem &option)
{
    if (!(option.state & QStyle::State_Enabled))
        return QPalette::Disabled;
    return option.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive;
}

// One line of text laid out as Qt's common style lays it out: as wide as
// the cell less the style's margins, aligned inside it.
void layOutLine(QTextLayout &layout, const QStyleOptionViewItem &option, int width)
{
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(option.direction);
    textOption.setAlignment(QStyle::visualAlignment(option.direction, option.displayAlignment));
    layout.setFont(option.font);
    layout.setTextOption(textOption);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(width);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
}

// The line placed as that style places it: centred by its rounded height,
// elided when it does not fit.
void drawTextLine(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect, const QStyle *style)
{
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
    const QRect area = rect.adjusted(margin, 0, -margin, 0);
    QTextLayout layout(option.text);
    layOutLine(layout, option, area.width());
    const QRect placed = QStyle::alignedRect(Qt::LayoutDirectionAuto, option.displayAlignment,
                                             layout.boundingRect().size().toSize(), area);
    const QPointF position(area.x(), placed.top());
    if (layout.lineAt(0).naturalTextWidth() <= area.width()) {
        layout.draw(painter, position);
        return;
    }
    QTextLayout elided(QFontMetrics(option.font).elidedText(option.text, option.textElideMode, area.width()));
    layOutLine(elided, option, area.width());
    elided.draw(painter, position);
}

} // namespace

void GridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    if (!textOnly(opt) || (opt.state & QStyle::State_HasFocus)) {
        // What QStyledItemDelegate::paint does, without preparing the option
        // again. The focused cell too: its focus frame goes over its text.
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        return;
    }
    if (!drawsNothingUnderText(opt, style)) {
        QStyleOptionViewItem frame = opt;
        frame.text.clear();
        frame.features &= ~QStyleOptionViewItem::HasDisplay;
        style->drawControl(QStyle::CE_ItemViewItem, &frame, painter, opt.widget);
    }
    // Without a check box or an icon the text has the whole cell; asking
    // the style for its rectangle would measure the text once more.
    const QRect textRect = opt.rect;
    painter->save();
    const QPalette::ColorRole role = opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text;
    painter->setPen(opt.palette.color(colorGroup(opt), role));
    painter->setClipRect(textRect, Qt::IntersectClip);
    drawTextLine(painter, opt, textRect, style);
    painter->restore();
}

bool GridDelegate::eventFilter(QObject *object, QEvent *event)
{
    if (object->parent() && dynamic_cast<GridButtonEdit *>(object->parent()))
        object = object->parent();
    // A message box shown while the value is written takes the focus; that
    // is no leaving of the cell, and the box gives the focus back.
    if (object == d->committingEditor && event->type() == QEvent::FocusOut)
        return false;
    if (object == d->releasedEditor)
        return event->type() == QEvent::KeyPress;
    // The editor of a window being freed loses its focus: what it holds is
    // dropped with the window, not written (its checks would open boxes).
    if (event->type() == QEvent::FocusOut && TForm::isGoingAway(m_view)) {
        m_view->cancelEditor();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Qt leaves Tab to a text editor, which hands it to the window's
        // focus chain: in a memo cell Tab moves to the next cell (Shift+Tab
        // to the one before) as in every other cell.
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && qobject_cast<QPlainTextEdit *>(object) && !(key->modifiers() & Qt::ControlModifier)) {
            auto *editor = static_cast<QWidget *>(object);
            const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            Q_EMIT commitData(editor);
            Q_EMIT closeEditor(editor, back ? EditPreviousItem : EditNextItem);
            return true;
        }
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & Qt::ControlModifier)) {
            // Ctrl+Enter opens the ellipsis button, as its click does.
            if (dynamic_cast<GridButtonEdit *>(object)) {
                const QModelIndex index = d->editorIndex;
                if (index.isValid()) {
                    QPointer<TcxGridDBBandedColumn> column(m_view->Columns(index.column()));
                    QMetaObject::invokeMethod(m_view, [view = QPointer<TcxGridBandedTableView>(m_view), column] {
                        if (view && column)
                            view->clickEditButton(column, 0);
                    }, Qt::QueuedConnection);
                }
                return true;
            }
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

} // namespace GridInternal

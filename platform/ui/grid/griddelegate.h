#pragma once

#include <QStyledItemDelegate>

class TcxGridBandedTableView;

namespace GridInternal {

class GridViewPrivate;

// The in-place editors of a view, chosen by the column's properties: a line
// edit, a line edit with an ellipsis button, a memo, an image combo. A
// check-box cell has no editor (the item's check state toggles). An editor
// writes back only when its value changed, so an entry check never runs for
// a value the user did not touch.
class GridDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    GridDelegate(TcxGridBandedTableView *view, GridViewPrivate *d);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    // Whether the editor holds a value other than the one it was loaded with.
    bool editorChanged(QWidget *editor) const;
    // A cell of text only is painted with its text laid out once; Qt's own
    // painting lays it out three times (size, elision, drawing).
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    // The editor's value; true when it differs from the one it was loaded with.
    bool editedValue(QWidget *editor, QVariant *value) const;

    TcxGridBandedTableView *m_view;
    GridViewPrivate *d;
};

} // namespace GridInternal

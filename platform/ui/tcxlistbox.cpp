/*
 * Shows a list of text rows in a QListWidget and opens the same rows to callers through the
 * TItemStrings interface. The strings adapter keeps no copy: its reads and writes go straight to
 * the widget's items, so both views agree. Row heights come from the delegate, which asks the list
 * box for ItemHeight() whenever a size hint is needed.
 */
#include "tcxlistbox.h"

#include <QStyledItemDelegate>

namespace {

class ListBoxStrings final : public TItemStrings
{
public:
    explicit ListBoxStrings(TcxListBox *list) : m_list(list) {}

    int Count() const override { return m_list->count(); }
    QString Strings(int index) const override
    {
        const QListWidgetItem *item = m_list->item(index);
        return item ? item->text() : QString();
    }
    void SetStrings(int index, const QString &text) override
    {
        // An index without a row is ignored, just as Strings() answers it with an empty string.
        if (QListWidgetItem *item = m_list->item(index))
            item->setText(text);
    }
    int Add(const QString &text) override
    {
        Insert(Count(), text);
        return Count() - 1;
    }
    void Insert(int index, const QString &text) override
    {
        m_list->insertItem(index, text);
    }
    // takeItem() hands ownership to the caller, so the row must be deleted here; for a bad index
    // it gives null, and the delete does nothing.
    void Delete(int index) override { delete m_list->takeItem(index); }
    void Clear() override { m_list->clear(); }

private:
    // Borrowed: the list box owns this adapter through m_items.
    TcxListBox *m_list;
};

// Gives every row the list box's item height (never below the font's, so
// the text stays readable).
class ItemHeightDelegate final : public QStyledItemDelegate
{
public:
    ItemHeightDelegate(const TcxListBox *list) : QStyledItemDelegate(const_cast<TcxListBox *>(list)), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // At 0, the default, the style's own height stays. With a font 16 high, an ItemHeight of
        // 12 gives 16 and one of 24 gives 24.
        if (m_list->ItemHeight() > 0)
            size.setHeight(qMax(m_list->ItemHeight(), option.fontMetrics.height()));
        return size;
    }

private:
    const TcxListBox *m_list;
};

} // namespace

TcxListBox::TcxListBox(QWidget *parent)
    : QListWidget(parent)
    , m_items(std::make_unique<ListBoxStrings>(this))
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new ItemHeightDelegate(this));
    // Without an explicit name, assistive technology reads the component name.
    connect(this, &QObject::objectNameChanged, this, [this](const QString &name) {
        // The accessible name follows the object name while it is empty or still the one set here
        // last; a different name set by the caller is kept.
        if (accessibleName().isEmpty() || accessibleName() == m_autoName) {
            m_autoName = name;
            setAccessibleName(name);
        }
    });
}

TcxListBox::~TcxListBox() = default;

void TcxListBox::SetItemIndex(int index)
{
    // An index out of range means no item: both the current row and the selection are dropped.
    if (index < 0 || index >= count()) {
        setCurrentRow(-1);
        clearSelection();
        return;
    }
    setCurrentRow(index);
}

bool TcxListBox::Selected(int index) const
{
    const QListWidgetItem *it = item(index);
    return it && it->isSelected();
}

void TcxListBox::SetSelected(int index, bool selected)
{
    QListWidgetItem *it = item(index);
    if (!it)
        return;
    // In single selection the row also becomes current, so that ItemIndex() reports it.
    if (selected && !MultiSelect())
        setCurrentItem(it);
    it->setSelected(selected);
}

int TcxListBox::SelCount() const
{
    return int(selectedItems().size());
}

void TcxListBox::DeleteSelected()
{
    // Runs from the end because taking a row shifts those after it. With rows 1 and 2 of three
    // selected, removing 2 leaves row 1 in its place.
    for (int i = count() - 1; i >= 0; --i) {
        if (item(i)->isSelected())
            delete takeItem(i);
    }
}

bool TcxListBox::MultiSelect() const
{
    return selectionMode() == QAbstractItemView::ExtendedSelection;
}

void TcxListBox::SetMultiSelect(bool on)
{
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void TcxListBox::SetItemHeight(int height)
{
    m_itemHeight = height;
    // Lays the rows out again so that the delegate is asked for the new height.
    doItemsLayout();
}

int TcxListBox::rowHeight(int index) const
{
    return sizeHintForRow(index);
}

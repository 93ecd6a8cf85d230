#pragma once

#include "platform_ui_export.h"
#include "titemstrings.h"

#include <QListWidget>
#include <memory>

// A list box: one selected item at a time unless MultiSelect is on. The
// accessible name defaults to the component name.
class PLATFORM_UI_EXPORT TcxListBox : public QListWidget
{
    Q_OBJECT

public:
    explicit TcxListBox(QWidget *parent = nullptr);
    ~TcxListBox() override;

    TItemStrings *Items() const { return m_items.get(); }
    int Count() const { return count(); }
    // The current item, -1 when none.
    int ItemIndex() const { return currentRow(); }
    void SetItemIndex(int index);
    bool Selected(int index) const;
    void SetSelected(int index, bool selected);
    int SelCount() const;
    void DeleteSelected();
    void ClearSelection() { clearSelection(); }
    bool MultiSelect() const;
    void SetMultiSelect(bool on);
    int ItemHeight() const { return m_itemHeight; }
    void SetItemHeight(int height);
    // The shown height of a row.
    int rowHeight(int index) const;

private:
    std::unique_ptr<TItemStrings> m_items;
    QString m_autoName;
    int m_itemHeight = 0;
};

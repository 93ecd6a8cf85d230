/*
 * Adapts a QComboBox to the TItemStrings interface and to a text property that works in both
 * styles. ComboStrings keeps no list of its own: it edits the combo's items and puts typed text
 * back after an insert, delete or clear. Text changes, typed or set by code, reach OnChange
 * through currentTextChanged.
 */
#include "tcxcombobox.h"

#include "tapplication.h"

#include <QLineEdit>

namespace {

class ComboStrings final : public TItemStrings
{
public:
    explicit ComboStrings(QComboBox *combo) : m_combo(combo) {}

    int Count() const override { return m_combo->count(); }
    QString Strings(int index) const override { return m_combo->itemText(index); }
    void SetStrings(int index, const QString &text) override { m_combo->setItemText(index, text); }
    int Add(const QString &text) override
    {
        // With 3 items this inserts at index 3 and returns 3.
        Insert(Count(), text);
        return Count() - 1;
    }
    // Changing the list keeps the typed text of an editable combo.
    void Insert(int index, const QString &text) override
    {
        const QString typed = m_combo->currentText();
        m_combo->insertItem(index, text);
        restore(typed);
    }
    void Delete(int index) override
    {
        const QString typed = m_combo->currentText();
        m_combo->removeItem(index);
        restore(typed);
    }
    void Clear() override
    {
        const QString typed = m_combo->currentText();
        m_combo->clear();
        restore(typed);
    }

private:
    void restore(const QString &typed)
    {
        // With a fixed list the text follows the current item, so there is nothing to restore.
        if (m_combo->isEditable() && m_combo->currentText() != typed)
            m_combo->setEditText(typed);
    }

    QComboBox *m_combo;
};

} // namespace

TcxComboBox::TcxComboBox(QWidget *parent)
    : QComboBox(parent)
    , m_items(std::make_unique<ComboStrings>(this))
{
    setEditable(true);
    // Keeps Enter from adding the typed text to the list.
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::currentTextChanged, this, [this] {
        if (OnChange)
            Application->Guard([this] { OnChange(this); });
    });
}

TcxComboBox::~TcxComboBox() = default;

void TcxComboBox::SetText(const QString &text)
{
    if (isEditable()) {
        setEditText(text);
        return;
    }
    // A text not in the list gives -1, which clears the selection.
    setCurrentIndex(findText(text));
}

TcxComboBoxStyle TcxComboBox::DropDownListStyle() const
{
    return isEditable() ? TcxComboBoxStyle::csDropDown : TcxComboBoxStyle::csDropDownList;
}

void TcxComboBox::SetDropDownListStyle(TcxComboBoxStyle style)
{
    setEditable(style == TcxComboBoxStyle::csDropDown);
    if (isEditable())
        setInsertPolicy(QComboBox::NoInsert);
}

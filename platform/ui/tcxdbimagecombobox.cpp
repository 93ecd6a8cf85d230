/*
 * Shows a field's value as one entry of a fixed list and writes the chosen entry's value back.
 * Rows of the combo and m_items share the same indexes, which rebuild keeps true by refilling the
 * rows whenever entries or images change. Field changes arrive at showField, which blocks signals;
 * choices arrive at onActivated, which writes through the link and shows the field again.
 */
#include "tcxdbimagecombobox.h"

#include "platform/data/tfield.h"
#include "tapplication.h"
#include "tfielddatalink.h"
#include "timagelist.h"

#include <QKeyEvent>
#include <QWheelEvent>

TcxDBImageComboBox::TcxDBImageComboBox(QWidget *parent)
    : QComboBox(parent)
    , m_link(new TFieldDataLink(this))
{
    setEditable(false);
    connect(m_link, &TFieldDataLink::dataChanged, this, &TcxDBImageComboBox::showField);
    connect(m_link, &TFieldDataLink::stateChanged, this, &TcxDBImageComboBox::updateReadOnly);
    // Whatever picks an item (the list, the keys, accessibility) writes the
    // field; the combo's own updates block their signals.
    connect(this, &QComboBox::currentIndexChanged, this, &TcxDBImageComboBox::onActivated);
    // Picking the entry that is already current emits activated but not currentIndexChanged. When
    // both arrive for one choice and the field already holds the value, the comparison in
    // onActivated skips the second write.
    connect(this, &QComboBox::activated, this, &TcxDBImageComboBox::onActivated);
    updateReadOnly();
}

TcxDBImageComboBox::~TcxDBImageComboBox() = default;

TDataSource *TcxDBImageComboBox::DataSource() const { return m_link->DataSource(); }
void TcxDBImageComboBox::SetDataSource(TDataSource *source) { m_link->SetDataSource(source); }
QString TcxDBImageComboBox::DataField() const { return m_link->FieldName(); }
void TcxDBImageComboBox::SetDataField(const QString &fieldName) { m_link->SetFieldName(fieldName); }
TField *TcxDBImageComboBox::Field() const { return m_link->Field(); }

void TcxDBImageComboBox::AddItem(const QString &description, const QVariant &value, int imageIndex)
{
    m_items.append({description, value, imageIndex});
    rebuild();
}

void TcxDBImageComboBox::ClearItems()
{
    m_items.clear();
    rebuild();
}

void TcxDBImageComboBox::SetImages(TImageList *images)
{
    m_images = images;
    rebuild();
}

void TcxDBImageComboBox::rebuild()
{
    // Clearing and refilling moves the current index; unblocked, that would count as a choice and
    // could write the field.
    const QSignalBlocker blocker(this);
    clear();
    for (const TcxImageComboBoxItem &item : std::as_const(m_items))
        addItem(m_images ? m_images->Icon(item.ImageIndex) : QIcon(), item.Description);
    // The refill leaves a current row unrelated to the field, so it is looked up again.
    showField();
}

int TcxDBImageComboBox::indexOfValue(const QVariant &value) const
{
    if (value.isNull() || !value.isValid())
        return -1;
    // Values compare as text, so an integer 2 matches a field holding "2"; with duplicates the
    // first entry wins.
    const QString wanted = value.toString();
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).Value.toString() == wanted)
            return i;
    }
    return -1;
}

QVariant TcxDBImageComboBox::EditValue() const
{
    const int index = currentIndex();
    return index >= 0 && index < m_items.size() ? m_items.at(index).Value : QVariant();
}

void TcxDBImageComboBox::showField()
{
    const TField *field = Field();
    const QSignalBlocker blocker(this);
    setCurrentIndex(field ? indexOfValue(field->Value()) : -1);
    updateReadOnly();
}

void TcxDBImageComboBox::updateReadOnly()
{
    m_readOnly = !m_link->CanModify();
}

void TcxDBImageComboBox::onActivated(int index)
{
    const TField *shown = Field();
    if (!m_readOnly && index >= 0 && index < m_items.size()
        && !(shown && shown->Value().toString() == m_items.at(index).Value.toString())) {
        // This copy stays valid even if m_items changes during the guarded call.
        const QVariant value = m_items.at(index).Value;
        Application->Guard([&] {
            if (!m_link->Edit())
                return;
            if (TField *field = Field())
                field->SetValue(value);
        });
    }
    showField();
}

void TcxDBImageComboBox::keyPressEvent(QKeyEvent *event)
{
    if (m_readOnly) {
        event->ignore();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void TcxDBImageComboBox::wheelEvent(QWheelEvent *event)
{
    if (m_readOnly) {
        // An ignored wheel event goes on to the parent, so a surrounding scroll area can still
        // scroll.
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

void TcxDBImageComboBox::showPopup()
{
    if (!m_readOnly)
        QComboBox::showPopup();
}

TImageList *TcxDBImageComboBox::Images() const
{
    return m_images;
}

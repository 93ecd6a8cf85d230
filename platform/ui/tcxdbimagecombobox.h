#pragma once

#include "platform_ui_export.h"
#include "tkeyevents.h"
#include "platform/ui/grid/tcxeditproperties.h"

#include <QComboBox>
#include <QList>
#include <QPointer>

class TDataSource;
class TField;
class TFieldDataLink;
class TImageList;

// An image combo bound to a field: entries of description, value and image
// index; it shows the entry whose value the field holds (none when no entry
// has it). Choosing an entry puts the data set into edit state and writes
// the entry's value at once; a refused write leaves the field and the combo
// shows it again.
class PLATFORM_UI_EXPORT TcxDBImageComboBox : public QComboBox, public TKeyEvents
{
    Q_OBJECT

public:
    explicit TcxDBImageComboBox(QWidget *parent = nullptr);
    ~TcxDBImageComboBox() override;

    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *source);
    QString DataField() const;
    void SetDataField(const QString &fieldName);
    TField *Field() const;

    void AddItem(const QString &description, const QVariant &value, int imageIndex = -1);
    void ClearItems();
    const QList<TcxImageComboBoxItem> &Items() const { return m_items; }
    TImageList *Images() const;
    void SetImages(TImageList *images);
    // The value of the shown entry (invalid when none).
    QVariant EditValue() const;
    bool ReadOnly() const { return m_readOnly; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void showPopup() override;

private:
    void showField();
    void updateReadOnly();
    void onActivated(int index);
    void rebuild();
    int indexOfValue(const QVariant &value) const;

    TFieldDataLink *m_link = nullptr;
    QList<TcxImageComboBoxItem> m_items;
    QPointer<TImageList> m_images;
    bool m_readOnly = true;
};

#pragma once

#include "platform_ui_export.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class QObject;

// The in-place editor kinds of a grid column (the toolkit's properties
// classes).
enum class TcxEditKind { Text, CheckBox, ButtonEdit, Memo, ImageComboBox };

// One entry of an image combo: what is shown, the stored value, the image.
struct TcxImageComboBoxItem
{
    QString Description;
    QVariant Value;
    int ImageIndex = -1;
};

// Settings of a column's in-place editor. One class carries the settings of
// every kind; a setting that does not belong to the current kind is ignored.
class PLATFORM_UI_EXPORT TcxEditProperties final
{
public:
    explicit TcxEditProperties(std::function<void()> changed = {});

    TcxEditKind Kind() const { return m_kind; }
    void SetKind(TcxEditKind kind);

    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly);

    // Button edit: the ellipsis button (index 0) was clicked, or Ctrl+Enter
    // pressed on the cell. Sender is the column.
    std::function<void(QObject *sender, int buttonIndex)> OnButtonClick;

    // Check box: the values stored for checked and unchecked (default
    // true/false).
    QVariant ValueChecked() const { return m_valueChecked; }
    void SetValueChecked(const QVariant &value) { m_valueChecked = value; }
    QVariant ValueUnchecked() const { return m_valueUnchecked; }
    void SetValueUnchecked(const QVariant &value) { m_valueUnchecked = value; }

    // Image combo: entries in order, and where their images come from.
    const QList<TcxImageComboBoxItem> &Items() const { return m_items; }
    void AddItem(const QString &description, const QVariant &value, int imageIndex = -1);
    void ClearItems();
    int IndexOfValue(const QVariant &value) const;   // -1 when no entry has it
    std::function<QIcon(int imageIndex)> Images;

private:
    std::function<void()> m_changed;
    TcxEditKind m_kind = TcxEditKind::Text;
    bool m_readOnly = false;
    QVariant m_valueChecked = true;
    QVariant m_valueUnchecked = false;
    QList<TcxImageComboBoxItem> m_items;
};

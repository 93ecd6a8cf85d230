#pragma once

#include "platform_ui_export.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QSize>

// A list of icons addressed by index, as toolbar buttons and editors use
// them.
class PLATFORM_UI_EXPORT TImageList : public QObject
{
    Q_OBJECT

public:
    explicit TImageList(QObject *owner = nullptr);
    ~TImageList() override;

    // Returns the new icon's index.
    int Add(const QIcon &icon);
    void Replace(int index, const QIcon &icon);
    void Clear();
    int Count() const { return int(m_icons.size()); }
    // A null icon for an index out of range.
    QIcon Icon(int index) const;

    int Width() const { return m_size.width(); }
    int Height() const { return m_size.height(); }
    void SetSize(const QSize &size) { m_size = size; }

Q_SIGNALS:
    void changed();

private:
    QList<QIcon> m_icons;
    QSize m_size{16, 16};
};

#pragma once

#include "platform_ui_export.h"

#include <QObject>
#include <QString>

#include <memory>

class TcxEditProperties;
class TcxGridBandedTableView;
class TcxGridItemDBDataBinding;
enum class TcxEditKind;

// A column of a banded table view: caption, width, visibility, the bound
// field and the in-place editor. Owned by its view; the object name is the
// component name.
class PLATFORM_UI_EXPORT TcxGridDBBandedColumn : public QObject
{
    Q_OBJECT

public:
    explicit TcxGridDBBandedColumn(TcxGridBandedTableView *view, const QString &name = {});
    ~TcxGridDBBandedColumn() override;

    TcxGridBandedTableView *GridView() const { return m_view; }
    int Index() const;                                // position among the view's columns

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    int Width() const { return m_width; }
    void SetWidth(int width);
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    Qt::Alignment HeaderAlignmentHorz() const { return m_headerAlignment; }
    void SetHeaderAlignmentHorz(Qt::Alignment alignment);

    TcxGridItemDBDataBinding *DataBinding() const { return m_binding.get(); }
    // Short for DataBinding()->FieldName().
    QString FieldName() const;
    void SetFieldName(const QString &name);

    // The in-place editor; SetPropertiesKind chooses it (the toolkit's
    // PropertiesClass), keeping the other settings.
    TcxEditProperties *Properties() const { return m_properties.get(); }
    void SetPropertiesKind(TcxEditKind kind);

    // Column-level editing switch (Options.Editing); the view's own switch
    // must be on as well.
    bool OptionsEditing() const { return m_editing; }
    void SetOptionsEditing(bool editing);

Q_SIGNALS:
    void changed();

private:
    TcxGridBandedTableView *m_view;
    std::unique_ptr<TcxGridItemDBDataBinding> m_binding;
    std::unique_ptr<TcxEditProperties> m_properties;
    QString m_caption;
    int m_width = 64;
    bool m_visible = true;
    bool m_editing = true;
    Qt::Alignment m_headerAlignment = Qt::AlignLeft;
};

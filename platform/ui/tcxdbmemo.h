#pragma once

#include "platform_ui_export.h"
#include "tfielddatalink.h"
#include "tcxmemo.h"

class TDataSource;
class TField;
class TFieldDataLink;

// A memo bound to a field: shows the field's text; typing puts the data set
// into edit state; the text is written through TField::SetText when the
// memo is left. Enter inserts a line break. A refused write leaves the field
// and the memo shows it again.
class PLATFORM_UI_EXPORT TcxDBMemo : public TcxMemo, public TDataAwareEditor
{
    Q_OBJECT

public:
    explicit TcxDBMemo(QWidget *parent = nullptr);
    ~TcxDBMemo() override;

    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *source);
    QString DataField() const;
    void SetDataField(const QString &fieldName);
    TField *Field() const;
    bool Modified() const { return m_modified; }
    void PostEditValue() override;

private:
    void showField();
    void updateReadOnly();
    void onTextChanged();
    bool beginEdit();

    TFieldDataLink *m_link = nullptr;
    bool m_modified = false;
    bool m_showing = false;
};

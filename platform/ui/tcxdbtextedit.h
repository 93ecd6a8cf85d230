#pragma once

#include "platform_ui_export.h"
#include "tfielddatalink.h"
#include "tkeyevents.h"

#include <QLineEdit>

class TDataSource;
class TField;
class TFieldDataLink;

// A text editor bound to a field. It shows the current record's field text;
// typing puts the data set into edit state; the text is written through
// TField::SetText (so OnSetText runs) when the editor is left or Enter is
// pressed. A refused write (EAbort or any error, the latter reported through
// Application) leaves the field as it was and the editor shows the field's
// value again. Read-only while the field cannot be changed.
class PLATFORM_UI_EXPORT TcxDBTextEdit : public QLineEdit, public TKeyEvents, public TDataAwareEditor
{
    Q_OBJECT

public:
    explicit TcxDBTextEdit(QWidget *parent = nullptr);
    ~TcxDBTextEdit() override;

    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *source);
    QString DataField() const;
    void SetDataField(const QString &fieldName);
    TField *Field() const;

    QString Text() const { return text(); }
    // Whether the text differs from the field since the last write.
    bool Modified() const { return m_modified; }
    // Writes a modified text to the field now (what leaving the editor does).
    void PostEditValue() override;

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showField();
    void updateReadOnly();
    void onTextChanged();
    bool beginEdit();

    TFieldDataLink *m_link = nullptr;
    bool m_modified = false;
    bool m_showing = false;
};

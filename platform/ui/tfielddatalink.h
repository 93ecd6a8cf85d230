#pragma once

#include "platform_ui_export.h"

#include <QObject>
#include <QPointer>
#include <QString>

class TDataSet;
class TDataSource;
class TField;

// Binds one control to a field of a data source: tells it when to show the
// field again (record moved, field changed, data set reopened) and when its
// read-only state may have changed, and puts the data set into edit state for
// it. Every data-aware editor has one.
class PLATFORM_UI_EXPORT TFieldDataLink : public QObject
{
    Q_OBJECT

public:
    explicit TFieldDataLink(QObject *parent = nullptr);
    ~TFieldDataLink() override;

    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *source);
    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &name);

    TDataSet *DataSet() const;
    // The bound field of the open data set, nullptr when none.
    TField *Field() const;
    // Whether the control may change the field: data set open, field found
    // and not read-only.
    bool CanModify() const;
    bool Editing() const;
    // Puts the data set into edit state when it browses (an empty one gets
    // a new row). Returns whether it is editing afterwards. Errors pass on.
    bool Edit();

Q_SIGNALS:
    // Show the field's value again.
    void dataChanged();
    // Editable or not may have changed.
    void stateChanged();
    // The data set is about to post: write a pending edit now (sent when
    // the data set offers an updateRecord() signal).
    void updateRecord();

private:
    void relink();
    void relinkDataSet();

    QPointer<TDataSource> m_source;
    QString m_fieldName;
    QList<QMetaObject::Connection> m_links;
    QMetaObject::Connection m_updateLink;
};

// A data-aware editor that may hold typed text not yet written to its field.
class PLATFORM_UI_EXPORT TDataAwareEditor
{
public:
    virtual ~TDataAwareEditor();
    virtual void PostEditValue() = 0;
};

// Writes the pending text of the focused data-aware editor (the focus widget
// or the editor it belongs to). Toolbar buttons, buttons and menu items call
// it before their OnClick, so a command that does not take the focus (a
// toolbar click, a shortcut) still sees what was typed.
PLATFORM_UI_EXPORT void PostFocusedEditor();

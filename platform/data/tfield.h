#pragma once

#include "platform_data_export.h"

#include <QDateTime>
#include <QObject>
#include <QVariant>
#include <functional>

class TDataSet;

// The typed value of one column in the current row of a data set.
// A field declared by a window (SetDataSet before Open) is persistent: it
// fixes the column's type and size, and opening a result whose column does
// not fit it fails. Without persistent fields the data set creates default
// fields from the result on Open and frees them on Close.
class PLATFORM_DATA_EXPORT TField : public QObject
{
    Q_OBJECT

public:
    enum class Kind { Variant, String, WideString, Memo, Integer, Largeint, Boolean, Float, DateTime };

    explicit TField(QObject *owner = nullptr);
    ~TField() override;

    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &name) { m_fieldName = name; }
    // The name a user knows the field by (a column caption); the field
    // name when none is set. Messages about the field's value use it.
    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    void SetDisplayLabel(const QString &label) { m_displayLabel = label; }

    TDataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet *dataSet);

    // GBK bytes for character fields; 0 means unlimited.
    int Size() const { return m_size; }
    void SetSize(int size) { m_size = size; }

    // Position among the data set's fields, -1 when not bound.
    int Index() const { return m_index; }

    QVariant Value() const;
    // The value as read from the database, before pending and edited
    // changes; null for a row that is not stored yet.
    QVariant OldValue() const;
    // The text a value shows as: empty for NULL, True/False, dates without a
    // midnight time, doubles to 15 significant digits.
    static QString TextOf(const QVariant &value);
    void SetValue(const QVariant &value);

    QString AsString() const;
    void SetAsString(const QString &text);
    bool AsBoolean() const;
    void SetAsBoolean(bool value);
    int AsInteger() const;
    void SetAsInteger(int value);
    qint64 AsLargeInt() const;
    double AsFloat() const;
    void SetAsFloat(double value);
    QDateTime AsDateTime() const;
    void SetAsDateTime(const QDateTime &value);

    bool IsNull() const;
    void Clear();

    // Display text; SetText runs OnSetText when assigned, else SetAsString.
    QString Text() const;
    void SetText(const QString &text);

    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool Required() const { return m_required; }
    void SetRequired(bool required) { m_required = required; }

    std::function<void(TField *sender, const QString &text)> OnSetText;

    virtual Kind kind() const { return Kind::Variant; }
    // Whether a column of this SQL Server type fits the field.
    virtual bool acceptsType(const QString &typeName) const;
    // Converts a stored or assigned value to this field's type.
    virtual QVariant normalized(const QVariant &value) const;
    static QString kindName(Kind kind);

    // Column of the data set's record store; set by the data set.
    int columnIndex() const { return m_column; }
    void bind(int index, int column) { m_index = index; m_column = column; }

private:
    friend class TDataSet;

    QString m_fieldName;
    QString m_displayLabel;
    TDataSet *m_dataSet = nullptr;
    int m_size = 0;
    int m_index = -1;
    int m_column = -1;
    bool m_readOnly = false;
    bool m_required = false;
};

class PLATFORM_DATA_EXPORT TStringField : public TField
{
    Q_OBJECT
public:
    explicit TStringField(QObject *owner = nullptr) : TField(owner) {}
    Kind kind() const override { return Kind::String; }
    bool acceptsType(const QString &typeName) const override;
    QVariant normalized(const QVariant &value) const override;
};

class PLATFORM_DATA_EXPORT TWideStringField : public TStringField
{
    Q_OBJECT
public:
    explicit TWideStringField(QObject *owner = nullptr) : TStringField(owner) {}
    Kind kind() const override { return Kind::WideString; }
};

class PLATFORM_DATA_EXPORT TMemoField : public TStringField
{
    Q_OBJECT
public:
    explicit TMemoField(QObject *owner = nullptr) : TStringField(owner) {}
    Kind kind() const override { return Kind::Memo; }
    bool acceptsType(const QString &typeName) const override;
};

class PLATFORM_DATA_EXPORT TIntegerField : public TField
{
    Q_OBJECT
public:
    explicit TIntegerField(QObject *owner = nullptr) : TField(owner) {}
    Kind kind() const override { return Kind::Integer; }
    bool acceptsType(const QString &typeName) const override;
    QVariant normalized(const QVariant &value) const override;
};

class PLATFORM_DATA_EXPORT TLargeintField : public TField
{
    Q_OBJECT
public:
    explicit TLargeintField(QObject *owner = nullptr) : TField(owner) {}
    Kind kind() const override { return Kind::Largeint; }
    bool acceptsType(const QString &typeName) const override;
    QVariant normalized(const QVariant &value) const override;
};

class PLATFORM_DATA_EXPORT TBooleanField : public TField
{
    Q_OBJECT
public:
    explicit TBooleanField(QObject *owner = nullptr) : TField(owner) {}
    Kind kind() const override { return Kind::Boolean; }
    bool acceptsType(const QString &typeName) const override;
    QVariant normalized(const QVariant &value) const override;
};

class PLATFORM_DATA_EXPORT TFloatField : public TField
{
    Q_OBJECT
public:
    explicit TFloatField(QObject *owner = nullptr) : TField(owner) {}
    Kind kind() const override { return Kind::Float; }
    bool acceptsType(const QString &typeName) const override;
    QVariant normalized(const QVariant &value) const override;
};

class PLATFORM_DATA_EXPORT TDateTimeField : public TField
{
    Q_OBJECT
public:
    explicit TDateTimeField(QObject *owner = nullptr) : TField(owner) {}
    Kind kind() const override { return Kind::DateTime; }
    bool acceptsType(const QString &typeName) const override;
    QVariant normalized(const QVariant &value) const override;
};

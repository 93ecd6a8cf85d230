/*
 * Moves typed values between callers and the current row of a data set. Reads fetch the raw value
 * from the data set and pass it through the virtual normalized(); writes convert first, check the
 * result and only then hand it over. Subclasses supply just the accepted column types and the
 * conversion, with a null result meaning that a value could not be converted. A field needs a data
 * set before it can be written, while reading without one gives an empty value.
 */
#include "tfield.h"

#include "tdataset.h"

#include "platform/core/exception.h"
#include "platform/core/gbk.h"

namespace {

bool typeIn(const QString &typeName, std::initializer_list<const char16_t *> names)
{
    if (typeName.isEmpty())
        return true; // an expression: the server cannot tell its type
    for (const char16_t *name : names) {
        if (typeName.compare(QStringView(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Tries the formats in turn, and the whole text must match one of them. "2024-03-05" fails the
// first three and matches the fourth, giving midnight. Text that fits none gives an invalid
// QDateTime, which callers must check.
QDateTime parseDateTime(const QString &text)
{
    static const char *const formats[] = {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm",
                                          "yyyy-MM-dd", "yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss"};
    const QString trimmed = text.trimmed();
    for (const char *format : formats) {
        const QDateTime value = QDateTime::fromString(trimmed, QString::fromLatin1(format));
        if (value.isValid())
            return value;
    }
    return {};
}

} // namespace

TField::TField(QObject *owner)
    : QObject(owner)
{
}

TField::~TField()
{
    // Leaves the data set's registration before the field goes away.
    if (m_dataSet)
        m_dataSet->unregisterField(this);
}

void TField::SetDataSet(TDataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    // The old data set must be told while m_dataSet still points to it.
    if (m_dataSet)
        m_dataSet->unregisterField(this);
    // Set before registering, so DataSet() already answers the new owner during registerField.
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->registerField(this);
}

QString TField::kindName(Kind kind)
{
    switch (kind) {
    case Kind::String: return QStringLiteral("String");
    case Kind::WideString: return QStringLiteral("WideString");
    case Kind::Memo: return QStringLiteral("Memo");
    case Kind::Integer: return QStringLiteral("Integer");
    case Kind::Largeint: return QStringLiteral("Largeint");
    case Kind::Boolean: return QStringLiteral("Boolean");
    case Kind::Float: return QStringLiteral("Float");
    case Kind::DateTime: return QStringLiteral("DateTime");
    // Leaves the switch for the shared return below, which also covers a number outside the enum.
    case Kind::Variant: break;
    }
    return QStringLiteral("Variant");
}

bool TField::acceptsType(const QString &) const
{
    return true;
}

QVariant TField::normalized(const QVariant &value) const
{
    return value;
}

QVariant TField::Value() const
{
    if (!m_dataSet)
        return {};
    // Converted on reading as well, because the stored value may have another type than the field.
    return normalized(m_dataSet->fieldRef(this));
}

QVariant TField::OldValue() const
{
    if (!m_dataSet)
        return {};
    return normalized(m_dataSet->oldFieldValue(this));
}

// Converts, validates, then stores; when a check throws, the data set has not been touched.
void TField::SetValue(const QVariant &value)
{
    if (!m_dataSet)
        throw EDatabaseError(QStringLiteral("Field '%1' has no dataset").arg(m_fieldName));
    QVariant converted = normalized(value);
    // A value that turns null in conversion was invalid, except for an empty string, which clears
    // a non-text field. For an integer field, "abc" and a string of two spaces both throw, while
    // "" stores null.
    if (converted.isNull() && !value.isNull() && !(value.typeId() == QMetaType::QString && value.toString().isEmpty()))
        throw EDatabaseError(QStringLiteral("'%1' is not a valid %2 value for field '%3'")
                                 .arg(value.toString(), kindName(kind()), m_fieldName));
    // The limit counts GBK bytes, not characters: with size 10, five Chinese characters fit and
    // six (12 bytes) are refused. It applies only when the converted value is a string.
    if (m_size > 0 && converted.typeId() == QMetaType::QString && Gbk::byteCount(converted.toString()) > m_size)
        throw EValueRefused(QStringLiteral("字段[%1]的值超过长度%2").arg(DisplayLabel()).arg(m_size));
    m_dataSet->setFieldValue(this, converted);
}

QString TField::AsString() const
{
    return TextOf(Value());
}

QString TField::TextOf(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // Milliseconds decide whether the time shows but are not printed: half a second past
        // midnight gives "00:00:00" after the date.
        return dt.time().msecsSinceStartOfDay() == 0 ? dt.toString(QStringLiteral("yyyy-MM-dd"))
                                                     : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case QMetaType::Double:
        // Fifteen digits hide binary rounding noise, so 0.1 + 0.2 shows as 0.3.
        return QString::number(value.toDouble(), 'g', 15);
    default:
        return value.toString();
    }
}

void TField::SetAsString(const QString &text)
{
    SetValue(text);
}

bool TField::AsBoolean() const
{
    const QVariant value = Value();
    // Only "true" in any case and "1" count as true. QVariant's own conversion would also accept
    // other non-empty text, such as "yes".
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        return text.compare(u"true", Qt::CaseInsensitive) == 0 || text == u"1";
    }
    return value.toBool();
}

void TField::SetAsBoolean(bool value)
{
    SetValue(value);
}

int TField::AsInteger() const
{
    // Null and text that is not a number read as 0; IsNull tells a null from a real zero.
    return Value().toInt();
}

void TField::SetAsInteger(int value)
{
    SetValue(value);
}

qint64 TField::AsLargeInt() const
{
    return Value().toLongLong();
}

double TField::AsFloat() const
{
    return Value().toDouble();
}

void TField::SetAsFloat(double value)
{
    SetValue(value);
}

QDateTime TField::AsDateTime() const
{
    const QVariant value = Value();
    // Text is parsed here with this file's formats, which matters for fields whose normalized()
    // leaves strings as they are.
    if (value.typeId() == QMetaType::QString)
        return parseDateTime(value.toString());
    return value.toDateTime();
}

void TField::SetAsDateTime(const QDateTime &value)
{
    SetValue(value);
}

bool TField::IsNull() const
{
    return Value().isNull();
}

void TField::Clear()
{
    // A null input passes the conversion check in SetValue, so clearing does not raise the invalid
    // value error.
    SetValue(QVariant());
}

QString TField::Text() const
{
    return AsString();
}

void TField::SetText(const QString &text)
{
    // The handler replaces the default assignment, so it has to store the value itself.
    if (OnSetText)
        OnSetText(this, text);
    else
        SetAsString(text);
}

bool TStringField::acceptsType(const QString &typeName) const
{
    return typeIn(typeName, {u"char", u"varchar", u"nchar", u"nvarchar", u"sysname"});
}

QVariant TStringField::normalized(const QVariant &value) const
{
    if (value.isNull() || value.typeId() == QMetaType::QString)
        return value;
    // Spelled out to match TextOf; QVariant would give lower-case "true" and "false".
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return value.toString();
}

bool TMemoField::acceptsType(const QString &typeName) const
{
    return typeIn(typeName, {u"text", u"ntext", u"varchar", u"nvarchar", u"char", u"nchar"});
}

bool TIntegerField::acceptsType(const QString &typeName) const
{
    return typeIn(typeName, {u"int", u"smallint", u"tinyint", u"integer"});
}

namespace {

// Shared by both integer fields; null means either no value or a failed conversion, and SetValue
// tells the two apart by looking at its input. Values that are already integers return before
// `large` is consulted, so an integer field can hand back a 64-bit variant.
QVariant toInteger(const QVariant &value, bool large)
{
    if (value.isNull())
        return {};
    // As the server gives them: no conversion.
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
        return value;
    bool ok = false;
    qint64 number = 0;
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return {};
        // The whole text must be an integer: " 42 " gives 42 after trimming, but "12.5" fails and
        // becomes null.
        number = text.toLongLong(&ok);
    } else {
        number = value.toLongLong(&ok);
    }
    if (!ok)
        return {};
    if (large)
        return number;
    return int(number);
}

} // namespace

QVariant TIntegerField::normalized(const QVariant &value) const
{
    return toInteger(value, false);
}

bool TLargeintField::acceptsType(const QString &typeName) const
{
    // Narrower integer columns fit as well, whereas TIntegerField does not accept bigint.
    return typeIn(typeName, {u"bigint", u"int", u"smallint", u"tinyint", u"integer"});
}

QVariant TLargeintField::normalized(const QVariant &value) const
{
    return toInteger(value, true);
}

bool TBooleanField::acceptsType(const QString &typeName) const
{
    return typeIn(typeName, {u"bit"});
}

QVariant TBooleanField::normalized(const QVariant &value) const
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::Bool)
        return value;
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.compare(u"true", Qt::CaseInsensitive) == 0 || text == u"1")
            return true;
        if (text.compare(u"false", Qt::CaseInsensitive) == 0 || text == u"0")
            return false;
        // Unknown text such as "yes" becomes null rather than false, so SetValue rejects it.
        return {};
    }
    return value.toBool();
}

bool TFloatField::acceptsType(const QString &typeName) const
{
    return typeIn(typeName, {u"float", u"real", u"money", u"smallmoney", u"decimal", u"numeric"});
}

QVariant TFloatField::normalized(const QVariant &value) const
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::Double)
        return value;
    bool ok = false;
    const double number = value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok)
                                                               : value.toDouble(&ok);
    return ok ? QVariant(number) : QVariant();
}

bool TDateTimeField::acceptsType(const QString &typeName) const
{
    return typeIn(typeName, {u"datetime", u"smalldatetime", u"date", u"datetime2"});
}

QVariant TDateTimeField::normalized(const QVariant &value) const
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime)
        return value;
    if (value.typeId() == QMetaType::QString) {
        const QDateTime parsed = parseDateTime(value.toString());
        return parsed.isValid() ? QVariant(parsed) : QVariant();
    }
    // A plain date becomes midnight of that day, which TextOf shows without a time.
    if (value.typeId() == QMetaType::QDate)
        return QDateTime(value.toDate(), QTime(0, 0));
    return value.toDateTime();
}

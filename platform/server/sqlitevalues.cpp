/*
 * Converts values between SQLite and QVariant, in both directions. readValue() picks the variant's
 * type from the declared family and falls back on the value's storage class where the two do not
 * fit. For parameters, bindValues() encodes texts into one buffer and passes types it has no case
 * for to bindValue(), which puts converted bytes into the caller's list. SQLite receives pointers
 * into those buffers, so they must stay unchanged while bound. typeNameOfValues() needs no
 * statement: it judges a column of a result set already read.
 */
#include "sqlitevalues.h"

#include "datetext.h"
#include "sqlfunctions.h"

#include "platform/core/gbk.h"

#include <QDateTime>
#include <QStringEncoder>

#include <cstring>

#include <sqlite3.h>

namespace Server::Internal {

namespace {

// A variant built from one of these types is null but typed, so a NULL in an int column still
// reports LongLong. Unknown shares the text type.
QMetaType metaTypeOf(Family family)
{
    switch (family) {
    case Family::Bool: return QMetaType(QMetaType::Bool);
    case Family::Int: return QMetaType(QMetaType::LongLong);
    case Family::Double: return QMetaType(QMetaType::Double);
    case Family::DateTime: return QMetaType(QMetaType::QDateTime);
    case Family::Bytes: return QMetaType(QMetaType::QByteArray);
    case Family::String:
    case Family::Unknown: break;
    }
    return QMetaType(QMetaType::QString);
}

// The text call must come before the byte count: it converts the value to UTF-8 where needed, and
// the count then refers to that form. A NULL gives a null string, an empty text an empty one.
QString valueText(sqlite3_value *v)
{
    const char *s = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return s ? QString::fromUtf8(s, sqlite3_value_bytes(v)) : QString();
}

// The text as a QVariant, moved in: QVariant has no constructor that
// takes a QString by value, and copying costs an atomic count twice.
// (data() also marks the variant as holding a value.)
QVariant textVariant(QString text)
{
    QVariant out{QMetaType::fromType<QString>()};
    *static_cast<QString *>(out.data()) = std::move(text);
    return out;
}

QVariant textVariant(sqlite3_value *v, RepeatedText *repeated)
{
    // Without a pointer there is nothing to compare or decode, so a null pointer bypasses the
    // repeat check and ends as a null string below.
    if (repeated) {
        if (const char *s = reinterpret_cast<const char *>(sqlite3_value_text(v)))
            return repeated->value(s, sqlite3_value_bytes(v));
    }
    return textVariant(valueText(v));
}

// Longer texts seldom repeat; they are not kept for the comparison.
constexpr int kLongestRepeatedText = 256;
// A column is watched for repeated texts until this many texts have been
// read from it without one repeating.
constexpr int kTextsWatched = 16;

QByteArray valueBytes(sqlite3_value *v)
{
    // The bytes are copied, because SQLite's pointer is good only until the value is converted or
    // the statement moves on.
    const char *b = static_cast<const char *>(sqlite3_value_blob(v));
    return QByteArray(b, sqlite3_value_bytes(v));
}

} // namespace

QVariant RepeatedText::value(const char *s, int n)
{
    // After 16 texts without a repeat, the 17th and later ones skip the comparison and the copy
    // into m_bytes. One repeat among the first 16 keeps the column watched for good, as m_repeated
    // never returns to 0.
    if (m_read >= kTextsWatched && m_repeated == 0)
        return textVariant(QString::fromUtf8(s, n));
    ++m_read;
    // m_held matters at the start too: m_bytes is still empty then, and an empty first text would
    // match it and come out as the null m_text. Comparing lengths first keeps memcmp within both
    // buffers.
    if (m_held && n == m_bytes.size() && std::memcmp(s, m_bytes.constData(), size_t(n)) == 0) {
        ++m_repeated;
        return QVariant(m_text);
    }
    // A text over 256 bytes clears the flag and so ends the run: with "A", a long text and "A"
    // again, the second "A" is decoded anew although m_bytes still holds it.
    m_held = n <= kLongestRepeatedText;
    if (!m_held)
        return textVariant(QString::fromUtf8(s, n));
    // m_text and m_bytes must change together, since a match on the bytes returns the string
    // without looking at it.
    m_text = QString::fromUtf8(s, n);
    m_bytes.resize(n); // keeps its room when the text is no longer than the last one
    std::memcpy(m_bytes.data(), s, size_t(n));
    return QVariant(m_text);
}

QVariant readValue(sqlite3_value *v, Family family, RepeatedText *repeated)
{
    // Taken before any text or blob call, because such a call may convert the value and leave its
    // reported type undefined.
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL)
        return QVariant(metaTypeOf(family));
    switch (family) {
    case Family::Bool:
        return sqlite3_value_int64(v) != 0;
    case Family::Int:
        // SQLite may hold another storage class than the column declares. A real 1.5 in an int
        // column is not cut to 1 but leaves the switch and is returned as a double below.
        if (type == SQLITE_INTEGER)
            return qlonglong(sqlite3_value_int64(v));
        break;
    case Family::Double:
        return sqlite3_value_double(v);
    case Family::DateTime: {
        const char *text = reinterpret_cast<const char *>(sqlite3_value_text(v));
        const QDateTime value = text ? readDateTime(text, sqlite3_value_bytes(v)) : QDateTime();
        // A value that does not parse as a date-time is not dropped: it goes out by its storage
        // class, a text as that same text.
        if (value.isValid())
            return value;
        break;
    }
    case Family::Bytes:
        return valueBytes(v);
    case Family::String:
        return textVariant(v, repeated);
    case Family::Unknown:
        break;
    }
    // NULL has already returned, so what reaches default here is text.
    switch (type) {
    case SQLITE_INTEGER: return qlonglong(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return sqlite3_value_double(v);
    case SQLITE_BLOB: return valueBytes(v);
    default: return textVariant(v, repeated);
    }
}

namespace {

// Appending first gives the bytes an owner that outlasts this call. When the list grows later, the
// QByteArray objects may move but their heap data does not, so pointers bound earlier stay good.
void bindKept(sqlite3_stmt *stmt, int index, QByteArray bytes, BoundBytes &keep, bool text)
{
    keep.append(std::move(bytes));
    const QByteArray &b = keep.last();
    if (text)
        sqlite3_bind_text(stmt, index, b.constData(), int(b.size()), SQLITE_STATIC);
    else
        sqlite3_bind_blob(stmt, index, b.constData(), int(b.size()), SQLITE_STATIC);
}

} // namespace

void bindValue(sqlite3_stmt *stmt, int index, const QVariant &value, BoundBytes &keep)
{
    // A typed null from readValue() is caught here as well, so a NULL that was read is bound as
    // NULL again.
    if (!value.isValid() || value.isNull()) {
        sqlite3_bind_null(stmt, index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::QString:
        bindKept(stmt, index, static_cast<const QString *>(value.constData())->toUtf8(), keep, true);
        return;
    case QMetaType::Bool:
        sqlite3_bind_int(stmt, index, value.toBool() ? 1 : 0);
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
        sqlite3_bind_int64(stmt, index, value.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(stmt, index, value.toDouble());
        return;
    case QMetaType::QDateTime:
        bindKept(stmt, index, formatDateTime(value.toDateTime()).toUtf8(), keep, true);
        return;
    case QMetaType::QDate:
        // A date without a time gets midnight, so that it is stored in the same form as a
        // date-time.
        bindKept(stmt, index, formatDateTime(QDateTime(value.toDate(), QTime(0, 0))).toUtf8(), keep, true);
        return;
    case QMetaType::QByteArray:
        bindKept(stmt, index, value.toByteArray(), keep, false);
        return;
    default:
        // Types not listed go in as whatever text QVariant makes of them.
        bindKept(stmt, index, value.toString().toUtf8(), keep, true);
        return;
    }
}

void bindValues(sqlite3_stmt *stmt, const QVariant *values, int count, QByteArray &texts, BoundBytes &keep)
{
    // One conversion buffer for all texts instead of a QByteArray each:
    // sized for the worst case first, so that it never moves once bound.
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    // The first pass only adds up space. Growing the buffer during the second pass could move it
    // and leave the texts already bound pointing at freed memory.
    qsizetype space = 0;
    for (int i = 0; i < count; ++i) {
        if (values[i].typeId() == QMetaType::QString)
            space += utf8.requiredSpace(static_cast<const QString *>(values[i].constData())->size());
    }
    texts.resize(space);
    char *out = texts.data();
    for (int i = 0; i < count; ++i) {
        const QVariant &value = values[i];
        switch (value.typeId()) {
        case QMetaType::QString: {
            // A NULL read from a text column is a null value of that type
            // (holding a null string): NULL again, not an empty text.
            const QString &text = *static_cast<const QString *>(value.constData());
            // Both tests count: a variant that was given a null string is not itself null, and is
            // bound as an empty text.
            if (text.isNull() && value.isNull()) {
                sqlite3_bind_null(stmt, i + 1);
                break;
            }
            // Each text starts where the last one ended and has no terminator, so its length must
            // be passed. SQLite numbers parameters from 1, hence i + 1.
            char *const start = out;
            out = utf8.appendToBuffer(out, text);
            sqlite3_bind_text(stmt, i + 1, start, int(out - start), SQLITE_STATIC);
            break;
        }
        case QMetaType::QByteArray: {
            // A reference, not a copy: the pointer bound below belongs to the caller's variant.
            const QByteArray &b = *static_cast<const QByteArray *>(value.constData());
            if (b.isNull() && value.isNull()) {
                sqlite3_bind_null(stmt, i + 1);
                break;
            }
            sqlite3_bind_blob(stmt, i + 1, b.constData(), int(b.size()), SQLITE_STATIC);
            break;
        }
        default:
            bindValue(stmt, i + 1, value, keep);
            break;
        }
    }
}

// The caller must set *size beforehand, since texts and blobs only widen what it holds. NULLs are
// skipped and do not affect the result.
QString typeNameOfValues(const ResultSet &set, int column, int *size)
{
    // The kind so far, named once at the end: the last value's kind, but
    // an integer turns only an int (or nothing yet) into a bigint.
    enum class Kind { None, Int, BigInt, Float, Binary, DateTime, Text };
    Kind kind = Kind::None;
    // Values lie row by row, so stepping by the column count stays in one column: with 3 columns,
    // column 1 is at 1, 4, 7.
    const qsizetype stride = set.columnCount();
    for (qsizetype at = column; at < set.values.size(); at += stride) {
        const QVariant *v = &set.values.at(at);
        if (v->isNull())
            continue;
        switch (v->typeId()) {
        case QMetaType::LongLong: {
            const qlonglong n = v->toLongLong();
            // The values 7, 3000000000, 5 give Int, BigInt and BigInt again: a later small number
            // does not narrow the kind. After 1.5 an integer leaves the kind at Float.
            if (kind == Kind::None || kind == Kind::Int)
                kind = (n > 2147483647LL || n < -2147483648LL) ? Kind::BigInt : Kind::Int;
            *size = kind == Kind::Int ? 4 : 8;
            break;
        }
        case QMetaType::Double:
            kind = Kind::Float;
            *size = 8;
            break;
        case QMetaType::QByteArray:
            kind = Kind::Binary;
            *size = qMax(*size, int(v->toByteArray().size()));
            break;
        case QMetaType::QDateTime:
            kind = Kind::DateTime;
            *size = 8;
            break;
        default:
            // Text is measured in GBK bytes, not in characters, as a varchar length counts bytes.
            kind = Kind::Text;
            *size = qMax(*size, Gbk::byteCount(v->toString()));
            break;
        }
    }
    switch (kind) {
    case Kind::Int: return QStringLiteral("int");
    case Kind::BigInt: return QStringLiteral("bigint");
    case Kind::Float: return QStringLiteral("float");
    case Kind::Binary: return QStringLiteral("varbinary");
    case Kind::DateTime: return QStringLiteral("datetime");
    case Kind::Text: return QStringLiteral("varchar");
    case Kind::None: break;
    }
    *size = qMax(*size, 1);
    // A column without rows or with NULLs only still needs a type: varchar, at least 1 byte wide.
    return QStringLiteral("varchar");
}

} // namespace Server::Internal

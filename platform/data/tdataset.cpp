/*
 * Holds a result in memory as one flat list of values, record after record, with a cursor, fields
 * and an edit buffer over it. m_order maps a visible row to its record number, which in turn finds
 * the record's values, status and originals. Open() fetches the result, binds the fields and
 * stands on the first row; navigation first settles an open edit through CheckBrowseMode(), then
 * goes through moveTo(), which fires the scroll events. Field writes land in m_buffer, which reads
 * of the current row consult before the stored values. While controls are disabled the signals are
 * dropped, but the event handlers still run.
 */
#include "tdataset.h"

#include "tfield.h"

#include "platform/core/exception.h"

#include <QtEndian>
#include <algorithm>
#include <numeric>

using Data::RowStatus;

TDataSet::TDataSet(QObject *owner)
    : QObject(owner)
{
}

TDataSet::~TDataSet()
{
    // Fields can outlive the data set, so their way back to it is cut. m_fields may be a copy of
    // m_persistent, hence the test in the second loop.
    for (TField *field : m_persistent)
        field->m_dataSet = nullptr;
    for (TField *field : m_fields) {
        if (std::find(m_persistent.begin(), m_persistent.end(), field) == m_persistent.end())
            field->m_dataSet = nullptr;
    }
}

void TDataSet::registerField(TField *field)
{
    // Field indexes and columns are settled in bindFields() during opening, so a field added later
    // would have no binding.
    if (Active())
        throw EDatabaseError(QStringLiteral("Cannot add field '%1' to an open dataset").arg(field->FieldName()));
    if (std::find(m_persistent.begin(), m_persistent.end(), field) == m_persistent.end())
        m_persistent.push_back(field);
}

void TDataSet::unregisterField(TField *field)
{
    m_persistent.erase(std::remove(m_persistent.begin(), m_persistent.end(), field), m_persistent.end());
    m_fields.erase(std::remove(m_fields.begin(), m_fields.end(), field), m_fields.end());
}

TField *TDataSet::FindField(const QString &name) const
{
    // Ignores case; when a result has two columns of the same name, the first field wins.
    for (TField *field : m_fields) {
        if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return field;
    }
    return nullptr;
}

TField *TDataSet::FieldByName(const QString &name) const
{
    if (TField *field = FindField(name))
        return field;
    const QString who = objectName().isEmpty() ? QString() : objectName() + QStringLiteral(": ");
    throw EDatabaseError(who + QStringLiteral("Field '%1' not found").arg(name));
}

void TDataSet::fire(const std::function<void(TDataSet *)> &event)
{
    // AfterScroll is recognised by its address, as std::function objects cannot be compared.
    // Callers must therefore pass the member itself, not a copy.
    if (!event || (&event == &AfterScroll && m_afterScrollSuspended > 0))
        return;
    event(this);
}

TAfterScrollSuspension::TAfterScrollSuspension(std::initializer_list<TDataSet *> dataSets)
{
    for (TDataSet *dataSet : dataSets) {
        dataSet->SuspendAfterScroll();
        m_dataSets.append(dataSet);
    }
}

TAfterScrollSuspension::~TAfterScrollSuspension()
{
    // The guarded pointers skip a data set that was destroyed while the suspension was alive.
    for (const QPointer<TDataSet> &dataSet : std::as_const(m_dataSets)) {
        if (dataSet)
            dataSet->ResumeAfterScroll();
    }
}

void TDataSet::setState(TDataSetState state)
{
    if (m_state == state)
        return;
    m_state = state;
    if (!m_disableCount)
        Q_EMIT stateChanged();
}

void TDataSet::checkActive() const
{
    if (!Active())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

// ---- open and close -------------------------------------------------------

void TDataSet::Open()
{
    if (Active())
        return;
    // BeforeOpen runs ahead of the fetch, so its handler can still change what is fetched.
    // AfterScroll closes the sequence because opening puts the cursor on a row without going
    // through moveTo().
    fire(BeforeOpen);
    openResult(fetchResult());
    fire(AfterOpen);
    fire(AfterScroll);
}

void TDataSet::openResult(ResultSet result)
{
    // Counted before the moves below empty the result.
    const int rows = result.rowCount();
    m_columns = std::move(result.columns);
    m_values = std::move(result.values);
    m_status = QList<RowStatus>(rows, RowStatus::Unchanged);
    m_order.resize(rows);
    // Visible row and record number start out equal: three rows give 0, 1, 2.
    std::iota(m_order.begin(), m_order.end(), 0);
    // The state has not changed yet, so after a failed binding the data set is closed and holds no
    // records.
    try {
        bindFields();
    } catch (...) {
        clearRecords();
        throw;
    }
    // An empty result has current row -1 with both bof and eof set; otherwise the cursor is on row
    // 0 with bof set.
    m_current = rows > 0 ? 0 : -1;
    m_bof = true;
    m_eof = rows == 0;
    m_modified = false;
    setState(TDataSetState::dsBrowse);
    if (!m_disableCount)
        Q_EMIT dataReset();
}

// Works in two passes with persistent fields: the first checks each field against the columns and
// notes the pairs, the second binds. A mismatch on the third field thus throws before the first
// two are bound.
void TDataSet::bindFields()
{
    if (m_persistent.empty()) {
        createDefaultFields();
        return;
    }
    std::vector<std::pair<int, int>> bindings; // field index, column
    for (size_t i = 0; i < m_persistent.size(); ++i) {
        TField *field = m_persistent[i];
        int column = -1;
        for (int c = 0; c < m_columns.size(); ++c) {
            if (m_columns[c].name.compare(field->FieldName(), Qt::CaseInsensitive) == 0) {
                column = c;
                break;
            }
        }
        const QString who = objectName().isEmpty() ? QString() : objectName() + QStringLiteral(": ");
        if (column < 0)
            throw EDatabaseError(who + QStringLiteral("Field '%1' not found").arg(field->FieldName()));
        const ResultColumn &info = m_columns[column];
        if (!field->acceptsType(info.typeName)) {
            throw EDatabaseError(who + QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                                           .arg(field->FieldName(), TField::kindName(field->kind()), info.typeName));
        }
        const bool sized = field->kind() == TField::Kind::String || field->kind() == TField::Kind::WideString;
        // Sizes are compared only when both sides state one: 20 against 30 throws, 0 against 30
        // passes and the field takes 30 below.
        if (sized && field->Size() > 0 && info.size > 0 && field->Size() != info.size) {
            throw EDatabaseError(who + QStringLiteral("Size mismatch for field '%1', expecting: %2 actual: %3")
                                           .arg(field->FieldName())
                                           .arg(field->Size())
                                           .arg(info.size));
        }
        bindings.emplace_back(int(i), column);
    }
    m_fields = m_persistent;
    for (const auto &[index, column] : bindings) {
        TField *field = m_fields[size_t(index)];
        field->bind(index, column);
        if (field->Size() == 0 && field->kind() != TField::Kind::Memo)
            field->SetSize(m_columns[column].size);
    }
}

namespace {

// Chooses the field class from the column's type name, ignoring case. A type name that is present
// but not listed gives a plain TField; the sample value counts only when there is no type name.
TField *createField(const ResultColumn &column, const QVariant &sample, QObject *owner)
{
    const QString type = column.typeName.toLower();
    if (type == u"char" || type == u"varchar" || type == u"sysname")
        return new TStringField(owner);
    if (type == u"nchar" || type == u"nvarchar")
        return new TWideStringField(owner);
    if (type == u"text" || type == u"ntext")
        return new TMemoField(owner);
    if (type == u"int" || type == u"smallint" || type == u"tinyint" || type == u"integer")
        return new TIntegerField(owner);
    if (type == u"bigint")
        return new TLargeintField(owner);
    if (type == u"bit")
        return new TBooleanField(owner);
    if (type == u"float" || type == u"real" || type == u"money" || type == u"smallmoney" || type == u"decimal"
        || type == u"numeric")
        return new TFloatField(owner);
    if (type == u"datetime" || type == u"smalldatetime" || type == u"date" || type == u"datetime2")
        return new TDateTimeField(owner);
    if (!type.isEmpty())
        return new TField(owner);
    // An expression: judge by its first value.
    switch (sample.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return new TIntegerField(owner);
    case QMetaType::Double:
        return new TFloatField(owner);
    case QMetaType::QString:
        return new TStringField(owner);
    // A result without rows passes an invalid sample and ends here, so an expression column can
    // get another field class once the query returns rows.
    default:
        return new TField(owner);
    }
}

} // namespace

void TDataSet::createDefaultFields()
{
    m_fields.clear();
    m_fields.reserve(size_t(m_columns.size()));
    for (int c = 0; c < m_columns.size(); ++c) {
        const ResultColumn &column = m_columns[c];
        // The first n values of the flat list are record 0, so index c is its column c.
        const QVariant sample = m_values.isEmpty() ? QVariant() : m_values.at(c);
        TField *field = createField(column, sample, this);
        field->SetFieldName(column.name);
        if (field->kind() != TField::Kind::Memo)
            field->SetSize(column.size);
        // Required holds for a table's column that refuses nulls. Identity columns are exempt
        // because the server fills them, and so are columns that name no table.
        field->SetRequired(!column.nullable && !column.identity && !column.table.isEmpty());
        field->m_dataSet = this;
        field->bind(c, c);
        m_fields.push_back(field);
    }
    // Tells clearRecords() that these fields belong to the data set and are to be deleted, not
    // just unbound.
    m_defaultFields = true;
}

void TDataSet::clearRecords()
{
    if (m_defaultFields) {
        for (TField *field : m_fields) {
            // Cut before the delete: a field that reached back into unregisterField() would change
            // m_fields while this loop walks it.
            field->m_dataSet = nullptr;
            delete field;
        }
        m_fields.clear();
        m_defaultFields = false;
    } else {
        // Persistent fields live on in m_persistent and are merely unbound; the next open binds
        // them again.
        for (TField *field : m_fields)
            field->bind(-1, -1);
        m_fields.clear();
    }
    m_columns.clear();
    m_values.clear();
    m_status.clear();
    m_originals.clear();
    m_unread.clear();
    m_order.clear();
    m_buffer.clear();
    m_current = -1;
    m_bof = m_eof = true;
}

void TDataSet::Close()
{
    if (!Active())
        return;
    // BeforeClose and the closing() hook run while the records are still there; AfterClose finds
    // them gone and the state inactive.
    fire(BeforeClose);
    closing();
    clearRecords();
    m_modified = false;
    setState(TDataSetState::dsInactive);
    if (!m_disableCount)
        Q_EMIT dataReset();
    fire(AfterClose);
}

// ---- cursor ---------------------------------------------------------------

void TDataSet::moveTo(int row, bool forceEvents)
{
    // Without forceEvents a move to the same row fires nothing. First(), Last() and GotoBookmark()
    // force it, so their scroll events come even when the cursor stays.
    if (row == m_current && !forceEvents)
        return;
    // BeforeScroll handlers still read the old row, AfterScroll handlers the new one.
    fire(BeforeScroll);
    m_current = row;
    if (!m_disableCount)
        Q_EMIT currentRowChanged(row);
    fire(AfterScroll);
}

void TDataSet::First()
{
    checkActive();
    CheckBrowseMode();
    // The flags are set before moveTo(), so scroll handlers already see them. With no rows both
    // become true and no event fires.
    m_bof = true;
    m_eof = m_order.isEmpty();
    if (!m_order.isEmpty())
        moveTo(0, true);
}

void TDataSet::Last()
{
    checkActive();
    CheckBrowseMode();
    m_eof = true;
    m_bof = m_order.isEmpty();
    if (!m_order.isEmpty())
        moveTo(int(m_order.size()) - 1, true);
}

void TDataSet::Next()
{
    MoveBy(1);
}

void TDataSet::Prior()
{
    MoveBy(-1);
}

int TDataSet::MoveBy(int distance)
{
    checkActive();
    CheckBrowseMode();
    if (distance == 0 || m_order.isEmpty())
        return 0;
    const int last = int(m_order.size()) - 1;
    // Already past that end: a further step changes nothing and returns 0.
    if ((distance > 0 && m_eof) || (distance < 0 && m_bof))
        return 0;
    // The target is clamped and the result is the distance really moved. With 5 rows and the
    // cursor on row 3, MoveBy(3) goes to row 4, returns 1 and sets eof, as 6 is beyond 4.
    const int target = std::clamp(m_current + distance, 0, last);
    const int moved = target - m_current;
    // Reaching the last row does not set eof; a step beyond it does. A loop that calls Next()
    // until eof therefore visits the last row too, and the closing step fires no scroll events
    // because the row stays the same.
    m_eof = distance > 0 && m_current + distance > last;
    m_bof = distance < 0 && m_current + distance < 0;
    if (distance > 0)
        m_bof = false;
    else
        m_eof = false;
    moveTo(target);
    return moved;
}

void TDataSet::SetRecNo(int recNo)
{
    checkActive();
    CheckBrowseMode();
    // Record numbers count from 1, and one out of range is ignored. The test follows
    // CheckBrowseMode(), which may shorten m_order.
    if (recNo < 1 || recNo > m_order.size())
        return;
    m_bof = m_eof = false;
    moveTo(recNo - 1);
}

namespace {

bool sameValue(const QVariant &have, const QVariant &want, TLocateOptions options)
{
    // Settled before the text comparison, where a null would read as an empty string and match
    // one.
    if (have.isNull() || want.isNull())
        return have.isNull() && want.isNull();
    if (have == want)
        return true;
    const Qt::CaseSensitivity cs = options.testFlag(TLocateOption::loCaseInsensitive) ? Qt::CaseInsensitive
                                                                                      : Qt::CaseSensitive;
    // Lets values of different types match by their text, such as the number 5 and the string "5";
    // loCaseInsensitive takes effect here.
    return have.toString().compare(want.toString(), cs) == 0;
}

} // namespace

bool TDataSet::Locate(const QString &fieldNames, const QVariantList &values, TLocateOptions options)
{
    checkActive();
    CheckBrowseMode();
    const QStringList names = fieldNames.split(u';', Qt::SkipEmptyParts);
    if (names.size() != values.size())
        throw EDatabaseError(QStringLiteral("Locate: %1 fields but %2 values").arg(names.size()).arg(values.size()));
    std::vector<TField *> fields;
    for (const QString &name : names)
        fields.push_back(FieldByName(name.trimmed()));
    for (int row = 0; row < m_order.size(); ++row) {
        bool match = true;
        for (size_t i = 0; i < fields.size() && match; ++i) {
            // The wanted value goes through the same normalized() as valueAt() applies to the
            // row's, so both are compared in one form.
            match = sameValue(valueAt(row, fields[i]->Index()), fields[i]->normalized(values[qsizetype(i)]),
                              options);
        }
        if (match) {
            m_bof = m_eof = false;
            moveTo(row);
            return true;
        }
    }
    // No match leaves the cursor and its flags where they were after CheckBrowseMode().
    return false;
}

QByteArray TDataSet::Bookmark() const
{
    if (!Active() || m_current < 0)
        return {};
    // Stores the record number, not the visible row, so the bookmark still finds its record after
    // m_order changes. Record 5 becomes the bytes 5, 0, 0, 0. Numbers start again at 0 with each
    // opening, so a bookmark is good for one opening.
    QByteArray bookmark(4, '\0');
    qToLittleEndian<qint32>(recordAt(m_current), bookmark.data());
    return bookmark;
}

bool TDataSet::BookmarkValid(const QByteArray &bookmark) const
{
    if (!Active() || bookmark.size() != 4)
        return false;
    // A record that has left m_order makes its bookmark invalid.
    return m_order.contains(qFromLittleEndian<qint32>(bookmark.constData()));
}

void TDataSet::GotoBookmark(const QByteArray &bookmark)
{
    checkActive();
    if (!BookmarkValid(bookmark))
        throw EDatabaseError(QStringLiteral("Record not found"));
    CheckBrowseMode(); // may drop an unposted row: look the bookmark up afterwards
    const int row = int(m_order.indexOf(qFromLittleEndian<qint32>(bookmark.constData())));
    if (row < 0)
        throw EDatabaseError(QStringLiteral("Record not found"));
    m_bof = m_eof = false;
    moveTo(row, true);
}

// ---- controls -------------------------------------------------------------

void TDataSet::DisableControls()
{
    ++m_disableCount;
}

void TDataSet::EnableControls()
{
    // Calls nest by count; a surplus EnableControls() is ignored, so the count cannot go negative.
    if (m_disableCount == 0)
        return;
    // Signals dropped in the meantime were not queued. The last enable sends one state change and
    // one reset, from which listeners must reread everything.
    if (--m_disableCount == 0) {
        Q_EMIT stateChanged();
        Q_EMIT dataReset();
    }
}

// ---- values ---------------------------------------------------------------

QVariant TDataSet::stored(int record, int column) const
{
    // With 4 columns, column 1 of record 2 is at 2 * 4 + 1 = 9.
    return m_values.at(qsizetype(record) * m_columns.size() + column);
}

QVariantList TDataSet::recordValues(int record) const
{
    const qsizetype n = m_columns.size();
    return m_values.mid(qsizetype(record) * n, n);
}

QVariantList TDataSet::originalValues(int record) const
{
    // m_originals has entries just for records whose earlier values were saved; for others the
    // stored values are the originals.
    auto it = m_originals.constFind(record);
    return it != m_originals.constEnd() ? *it : recordValues(record);
}

QVariant TDataSet::valueAt(int row, int fieldIndex) const
{
    if (row < 0 || row >= m_order.size() || fieldIndex < 0 || fieldIndex >= int(m_fields.size()))
        return {};
    const TField *field = m_fields[size_t(fieldIndex)];
    const int column = field->columnIndex();
    // The buffer belongs to the current row and holds the columns set during the edit; other
    // columns fall through to the stored record.
    if (row == m_current && !m_buffer.isEmpty()) {
        auto it = m_buffer.constFind(column);
        if (it != m_buffer.constEnd())
            return field->normalized(*it);
    }
    return field->normalized(stored(recordAt(row), column));
}

const QVariant &TDataSet::fieldRef(const TField *field) const
{
    // Static, so the returned reference stays valid when there is no row or column. The other
    // references point into m_buffer or m_values and last until those change. Unlike valueAt(),
    // the value is not normalized.
    static const QVariant none;
    const int column = field->columnIndex();
    if (m_current < 0 || column < 0)
        return none;
    if (!m_buffer.isEmpty()) {
        auto it = m_buffer.constFind(column);
        if (it != m_buffer.constEnd())
            return *it;
    }
    return m_values.at(qsizetype(recordAt(m_current)) * m_columns.size() + column);
}

QVariant TDataSet::oldFieldValue(const TField *field) const
{
    const int column = field->columnIndex();
    if (m_current < 0 || column < 0)
        return {};
    const int record = recordAt(m_current);
    const RowStatus status = m_status.at(record);
    // Such a record was added here and not read from the server, so it has no old value.
    if (status == RowStatus::New || status == RowStatus::Inserted)
        return {};
    return originalValues(record).at(column);
}

void TDataSet::checkEditing(const TField *field) const
{
    checkActive();
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    if (field->ReadOnly())
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field->FieldName()));
    // Without this an unbound field would put the key -1 into m_buffer.
    if (field->columnIndex() < 0)
        throw EDatabaseError(QStringLiteral("Field '%1' is not bound to a column").arg(field->FieldName()));
}

void TDataSet::setFieldValue(TField *field, const QVariant &value)
{
    checkEditing(field);
    // The stored record stays untouched, so dropping the buffer undoes the edit. A second write to
    // the column replaces the first, and m_modified is set even when the value equals the old one.
    m_buffer.insert(field->columnIndex(), value);
    m_modified = true;
    if (!m_disableCount)
        Q_EMIT fieldChanged(field);
}

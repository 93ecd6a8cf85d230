/*
 * Copies one published table's rows from a source to a target in key order, page by page, so that
 * a copy that stopped can go on. run() reads the rows under one ReadMoment into a temporary file,
 * lets go of the source, then hands the pages to writePage(). Each page goes into one target
 * transaction with the table's record in sync_copy, whose last key tells a later run where to
 * resume. compareClause() bounds both the pages read and the ranges that removeExtra() clears, so
 * the two must keep one key order.
 */
#include "firstcopy.h"

#include "keycondition.h"
#include "keyedread.h"
#include "targetwriter.h"

#include "platform/core/exception.h"
#include "platform/core/sqlchecks.h"
#include "platform/core/sqlnames.h"
#include "platform/core/tsql.h"
#include "platform/data/provider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDataStream>
#include <QSet>
#include <QTemporaryFile>

namespace Sync {

namespace {

// A key as the record keeps it: each value with its kind, so that it is
// bound again as the same type.
QString keyJson(const QVariantList &values)
{
    // A key (7, 'AB') becomes [{"i":"7"},{"s":"AB"}]. The order of the cells is the order of the
    // table's key columns, and keyValues() relies on it.
    QJsonArray array;
    for (const QVariant &v : values) {
        QJsonObject cell;
        switch (v.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UInt:
            // Written as text, so a 64-bit key keeps all its digits: a JSON number read as a
            // double is exact only up to 2^53.
            cell.insert(QStringLiteral("i"), QString::number(v.toLongLong()));
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            cell.insert(QStringLiteral("n"), v.toDouble());
            break;
        case QMetaType::QDateTime:
            cell.insert(QStringLiteral("t"), v.toDateTime().toString(Qt::ISODateWithMs));
            break;
        // A plain date is stored as midnight of that day and shares the "t" kind, so keyValues()
        // gives it back as a date and time.
        case QMetaType::QDate:
            cell.insert(QStringLiteral("t"), v.toDate().startOfDay().toString(Qt::ISODateWithMs));
            break;
        default:
            cell.insert(QStringLiteral("s"), v.toString());
        }
        array.append(cell);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// The inverse of keyJson(). A record without a last key yields an empty list, which run() and
// afterClause() take to mean "from the first row".
QVariantList keyValues(const QString &json)
{
    QVariantList values;
    for (const QJsonValue &cell : QJsonDocument::fromJson(json.toUtf8()).array()) {
        const QJsonObject o = cell.toObject();
        if (o.contains(QLatin1String("i")))
            values << QVariant(o.value(QLatin1String("i")).toString().toLongLong());
        else if (o.contains(QLatin1String("n")))
            values << QVariant(o.value(QLatin1String("n")).toDouble());
        else if (o.contains(QLatin1String("t")))
            values << QVariant(QDateTime::fromString(o.value(QLatin1String("t")).toString(), Qt::ISODateWithMs));
        else
            values << QVariant(o.value(QLatin1String("s")).toString());
    }
    return values;
}

// The key as a capture trigger records it (" 1=1  and k='v'"), for a row
// that headquarters passes on as a change of its own.
QString keyText(const QStringList &columns, const QVariantList &values)
{
    // The leading 1=1 lets each column add its own " and ...", with no special case for the first.
    // The two lists run in parallel: values must hold one entry per column.
    QString text = QStringLiteral(" 1=1 ");
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QVariant &v = values.at(i);
        QString literal;
        switch (v.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UInt:
            literal = QString::number(v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            // 17 significant digits are enough for a double to read back as the same value; fewer
            // could name a neighbouring key.
            literal = QString::number(v.toDouble(), 'g', 17);
            break;
        case QMetaType::QDateTime:
            literal = Tsql::literal(v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
            break;
        default:
            literal = Tsql::literal(v.toString());
        }
        text += QStringLiteral(" and ") + Tsql::bracketed(columns.at(i)) + u'=' + literal;
    }
    return text;
}

void writeRecord(Data::Provider &target, const QString &source, const QString &table, const CopyRecord &r)
{
    // The order serves both statements below: eight values to set, then source and tablename,
    // which are the update's where clause and the insert's last two columns.
    const QVariantList values{r.request,
                              r.throughId,
                              r.lastKey.isEmpty() ? QVariant() : QVariant(r.lastKey),
                              r.rows,
                              r.removed,
                              r.done ? QStringLiteral("done") : QStringLiteral("running"),
                              r.started,
                              r.finished.isValid() ? QVariant(r.finished) : QVariant(),
                              source,
                              table};
    // Update first; no affected row means the table has no record from this source yet, and the
    // insert makes it. writePage() calls this inside its transaction, so the record moves only
    // together with the rows.
    if (target.execute(QStringLiteral("update sync_copy set request_id = ?, through_id = ?, last_key = ?, rows_done = ?, "
                                      "rows_removed = ?, state = ?, started_time = ?, done_time = ? "
                                      "where source = ? and tablename = ?"),
                       values)
            .rowsAffected
        > 0)
        return;
    target.execute(QStringLiteral("insert into sync_copy (request_id, through_id, last_key, rows_done, rows_removed, state, "
                                  "started_time, done_time, source, tablename) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   values);
}

// The source's read transaction: one moment for the whole copy. Where the
// server locks by row (SQL Server), it reads under snapshot isolation when
// the database allows it, else serializable.
class ReadMoment
{
public:
    // Tries the levels from first to last and stays with the first under which a read succeeds.
    // The null entry sets no level at all and is the last resort: its failure goes to the caller.
    explicit ReadMoment(Data::Provider &source) : m_source(source)
    {
        for (const char *level : std::initializer_list<const char *>{"snapshot", "serializable", nullptr}) {
            m_level = level != nullptr;
            if (level) {
                try {
                    // Set before the transaction begins, since SQL Server does not let a running
                    // transaction switch to snapshot.
                    m_source.execute(QStringLiteral("set transaction isolation level ") + QLatin1String(level));
                } catch (const EDatabaseError &) {
                    continue; // a server that reads one moment anyway (the embedded one)
                }
            }
            m_source.beginReadTransaction();
            try {
                // This read has two uses. SQL Server reports a database that does not allow
                // snapshots only when data is first read, so it tests the level; and under
                // snapshot the first read fixes the moment, so the id belongs to the same state as
                // the rows read later. An empty sys_change gives 0.
                const ResultSet last =
                    m_source.execute(QStringLiteral("select isnull(max(id), 0) from sys_change")).resultSets.value(0);
                m_lastId = last.rowCount() ? last.value(0, 0).toLongLong() : 0;
                return;
            } catch (const EDatabaseError &) {
                if (m_source.inTransaction())
                    m_source.rollback();
                if (!level)
                    throw;
            }
        }
    }
    // Rolling back loses nothing, as the transaction only read. The isolation level outlives the
    // transaction on its connection, so it is put back for whoever uses the connection next.
    // Exceptions stay inside, because one leaving a destructor can end the program.
    ~ReadMoment()
    {
        try {
            if (m_source.inTransaction())
                m_source.rollback();
            if (m_level)
                m_source.execute(QStringLiteral("set transaction isolation level read committed"));
        } catch (const Exception &) {
            // The connection is dropped at the end of the round anyway.
        }
    }
    qint64 lastId() const { return m_lastId; }

private:
    Data::Provider &m_source;
    qint64 m_lastId = 0;
    // Whether a level was set, so that the destructor has one to put back.
    bool m_level = false;
};

} // namespace

// Gives nothing when this source has no record for the table, which run() treats like a record of
// another request: the copy starts from the first row.
std::optional<CopyRecord> CopyRecord::read(Data::Provider &target, const QString &source, const QString &table)
{
    const ResultSet rows = target
                               .execute(QStringLiteral("select request_id, through_id, last_key, rows_done, rows_removed, "
                                                       "state, started_time, done_time from sync_copy "
                                                       "where source = ? and tablename = ?"),
                                        {source, table})
                               .resultSets.value(0);
    if (rows.rowCount() == 0)
        return std::nullopt;
    CopyRecord r;
    r.request = rows.value(0, 0).toLongLong();
    r.throughId = rows.value(0, 1).toLongLong();
    r.lastKey = rows.value(0, 2).toString();
    r.rows = rows.value(0, 3).toLongLong();
    r.removed = rows.value(0, 4).toLongLong();
    // Trimmed, so that padding from the column does not make a finished copy look unfinished.
    // Every other state counts as not done.
    r.done = rows.value(0, 5).toString().trimmed() == QLatin1String("done");
    r.started = rows.value(0, 6).toDateTime();
    r.finished = rows.value(0, 7).toDateTime();
    return r;
}

// One batch of rows with what is needed to find their keys. lastKey is empty for a page without
// rows; otherwise it is the lower bound of the page that follows.
struct FirstCopy::Page
{
    ResultSet rows;
    QList<int> keyColumns; // of the key list, in `rows`
    QVariantList lastKey;

    // The values come in the order of the table's key list, whatever the order of the columns in
    // the row.
    QVariantList key(int row) const
    {
        QVariantList values;
        for (int c : keyColumns)
            values << rows.value(row, c);
        return values;
    }
};

FirstCopy::FirstCopy(const PublishedTable &table, const QString &sourceCode, Data::Provider &source,
                     Data::Provider &target, Mode mode, Options options)
    : m_table(table), m_sourceCode(sourceCode), m_source(source), m_target(target), m_mode(mode),
      m_options(std::move(options))
{
}

// The request number decides: the same number and done returns at once without touching the
// source, the same number unfinished resumes after the recorded key, and another number starts
// over with fresh counts.
CopyReport FirstCopy::run(qint64 request)
{
    CopyReport report;
    std::optional<CopyRecord> found = CopyRecord::read(m_target, m_sourceCode, m_table.name);
    if (found && found->request == request && found->done) {
        report.done = true;
        report.throughId = found->throughId;
        return report;
    }
    // readPage() puts the condition into its statement as text, not as a parameter, so it is
    // checked before anything is read.
    if (!m_table.condition.isEmpty())
        Sql::checkRowCondition(m_table.name, m_table.condition);
    CopyRecord record;
    const bool goesOn = found && found->request == request;
    if (goesOn)
        record = *found; // goes on where it stopped; the first moment's id stays
    const QVariantList from = keyValues(record.lastKey);
    // The rows as they stand at one moment, read in one transaction at the
    // source and kept in a file of their own: the source's transaction
    // ends before the target is written, however slow the target.
    QTemporaryFile spool;
    if (!spool.open())
        throw Exception(QStringLiteral("cannot make a file for the first copy of %1: %2").arg(m_table.name, spool.errorString()));
    // The file holds bare values only. The columns and the row count kept here are what the second
    // half needs to cut the values into rows again.
    QList<ResultColumn> columns;
    qint64 total = 0;
    {
        ReadMoment moment(m_source);
        // A resumed copy reads at a later moment but keeps the first id. Pages written earlier
        // show the earlier moment, so with a newer id the changes made to their rows in between
        // would be passed over.
        if (!goesOn) {
            record.request = request;
            // Delivery passes over the changes up to this moment where the
            // copy holds what they did: rows written and the others
            // removed, or a branch's rows joined to headquarters', which
            // wins. A type-1 branch's rows are written and nothing of
            // headquarters removed: its changes are delivered (a row's
            // current state travels, so that repeats nothing wrongly).
            const bool holdsChanges = m_mode == Mode::InsertMissing || m_options.removeExtra;
            // With 840 as the last id, a copy that holds the changes records 840; one that does
            // not records 0, so that no change counts as already copied.
            record.throughId = holdsChanges ? moment.lastId() : 0;
            record.started = QDateTime::currentDateTime();
        }
        QDataStream out(&spool);
        QVariantList after = from;
        Page page;
        for (;;) {
            readPage(after, page);
            if (columns.isEmpty())
                columns = page.rows.columns;
            for (const QVariant &v : std::as_const(page.rows.values))
                out << v;
            total += page.rows.rowCount();
            // A short page is the last. With a batch size of 1000, 2500 rows take three reads
            // (1000, 1000, 500), and 2000 rows also take three, the last one empty. The batch size
            // must be above zero for the loop to end.
            if (page.rows.rowCount() < m_options.batchSize)
                break;
            after = page.lastKey;
        }
        // The flush brings out errors of data still in the buffer, such as a full disk, while the
        // target is still untouched.
        if (out.status() != QDataStream::Ok || !spool.flush())
            throw Exception(QStringLiteral("cannot write the file of the first copy of %1: %2").arg(m_table.name, spool.errorString()));
    }
    // An empty source would make the single page's range open at both ends, and removeExtra()
    // would empty the table. On a resumed copy no rows is normal, since the earlier pages may have
    // held them all, hence the test of the starting key. The target is asked last, only when the
    // rest holds.
    if (from.isEmpty() && total == 0 && m_options.removeExtra && targetHoldsRows()) {
        throw Exception(QStringLiteral("the first copy of %1 from %2 is not made: %2 holds no row of it (that meets "
                                       "its row condition), and the copy would remove every row the site has; "
                                       "hqsync --reload with --keep-extra copies without removing")
                            .arg(m_table.name, m_sourceCode));
    }
    spool.seek(0);
    QDataStream in(&spool);
    QVariantList after = from;
    Page page;
    page.rows.columns = columns;
    page.keyColumns = keyColumnsOf(columns);
    qint64 left = total;
    // Runs at least once, even for no rows: the empty last page still clears the range after the
    // starting key, where that is asked for, and marks the record done. 2500 rows in batches of
    // 1000 leave 1500, 500 and 0; the page that reaches 0 is the last.
    for (;;) {
        const qint64 rows = qMin<qint64>(left, m_options.batchSize);
        page.rows.values.clear();
        page.rows.values.reserve(rows * columns.size());
        for (qint64 i = 0; i < rows * columns.size(); ++i) {
            QVariant v;
            in >> v;
            page.rows.values.append(std::move(v));
        }
        // Checked before the page is written, so that values a failed read left empty never reach
        // the target.
        if (in.status() != QDataStream::Ok)
            throw Exception(QStringLiteral("cannot read the file of the first copy of %1").arg(m_table.name));
        left -= rows;
        page.lastKey = rows ? page.key(int(rows) - 1) : QVariantList();
        const bool last = left == 0;
        writePage(page, after, last, record, report);
        // Called after the page's commit, with the count for the whole request, including pages
        // written by earlier runs.
        if (m_options.afterBatch)
            m_options.afterBatch(record.rows);
        if (last)
            break;
        after = page.lastKey;
    }
    report.done = true;
    report.throughId = record.throughId;
    return report;
}

// Positions follow the table's key list, not the result's column order. A key column missing from
// the result stops the copy, since paging and matching both depend on the full key.
QList<int> FirstCopy::keyColumnsOf(const QList<ResultColumn> &columns) const
{
    QList<int> keys;
    for (const QString &k : m_table.keys) {
        int found = -1;
        for (int c = 0; c < columns.size(); ++c) {
            if (Sql::sameName(columns.at(c).name, k))
                found = c;
        }
        if (found < 0)
            throw Exception(QStringLiteral("table %1 has no key column %2 at %3").arg(m_table.name, k, m_sourceCode));
        keys << found;
    }
    return keys;
}

// Also used by removeExtra() as its select list, so that the columns it reads back stand in key
// order.
QString FirstCopy::orderBy() const
{
    QStringList names;
    for (const QString &k : m_table.keys)
        names << Tsql::bracketed(k);
    return names.join(QLatin1String(", "));
}

namespace {

// The keys on one side of `bound`: after it (">") or up to it ("<=").
QString compareClause(const QStringList &keys, const QVariantList &bound, bool after, QVariantList &params)
{
    // Compares several key columns as one value. For keys a, b and the bound (5, 9), "after" gives
    // (a > 5) or (a = 5 and b > 9), and "up to" gives (a < 5) or (a = 5 and b <= 9). The
    // parameters are added in the order of their question marks, here 5, 5, 9.
    QStringList branches;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        QStringList terms;
        for (qsizetype j = 0; j < i; ++j) {
            terms << Tsql::bracketed(keys.at(j)) + QLatin1String(" = ?");
            params << bound.at(j);
        }
        // Only the last column may be equal to the bound. With a <= 5 in the first branch, the key
        // (5, 12) would pass as lying up to (5, 9).
        const bool final = i == keys.size() - 1;
        const QString op = after ? QStringLiteral(" > ?") : (final ? QStringLiteral(" <= ?") : QStringLiteral(" < ?"));
        terms << Tsql::bracketed(keys.at(i)) + op;
        params << bound.at(i);
        branches << u'(' + terms.join(QLatin1String(" and ")) + u')';
    }
    return u'(' + branches.join(QLatin1String(" or ")) + u')';
}

} // namespace

// Adds its parameters to the list, so callers must place this clause in the statement before any
// clause whose parameters they add later.
QString FirstCopy::afterClause(const QVariantList &after, QVariantList &params) const
{
    return after.isEmpty() ? QStringLiteral("1 = 1") : compareClause(m_table.keys, after, true, params);
}

void FirstCopy::readPage(const QVariantList &after, Page &page)
{
    QVariantList params;
    const QString where = afterClause(after, params);
    const QString condition = m_table.condition.isEmpty() ? QStringLiteral("1 = 1") : m_table.condition;
    // The parentheses keep an "or" inside the condition from escaping the key bound. The texts go
    // in through one arg() call, so a percent sign with a digit in the condition is not taken for
    // a placeholder.
    BatchResult result = m_source.execute(QStringLiteral("select top %1 * from %2 where (%3) and %4 order by %5")
                                              .arg(m_options.batchSize)
                                              .arg(Tsql::bracketed(m_table.name), condition, where, orderBy()),
                                          params);
    page.rows = result.resultSets.isEmpty() ? ResultSet() : std::move(result.resultSets.first());
    page.keyColumns = keyColumnsOf(page.rows.columns);
    page.lastKey = page.rows.rowCount() ? page.key(page.rows.rowCount() - 1) : QVariantList();
}

// Everything from the check of the record to its update happens before one commit, so an
// interrupted page leaves the record at the page before it, and the next run repeats the page
// whole.
void FirstCopy::writePage(const Page &page, const QVariantList &after, bool last, CopyRecord &record,
                          CopyReport &report)
{
    const int count = page.rows.rowCount();
    QList<KeyCondition> keys;
    keys.reserve(count);
    // The list is completed before pointers to its elements are taken for the presence check;
    // adding to it afterwards could move them.
    for (int r = 0; r < count; ++r)
        keys.append({m_table.keys, page.key(r)});
    Data::AtomicScope transaction(m_target);
    // Read again inside the transaction: a different count or last key under the same request
    // means that another run has moved the copy on. A record of another request is not compared,
    // because the first page of a new request replaces it.
    const std::optional<CopyRecord> now = CopyRecord::read(m_target, m_sourceCode, m_table.name);
    if (now && now->request == record.request && (now->rows != record.rows || now->lastKey != record.lastKey))
        throw Exception(QStringLiteral("the first copy of %1 from %2 was changed under this agent")
                            .arg(m_table.name, m_sourceCode));
    KeyedRead::Keys wanted;
    for (const KeyCondition &k : keys)
        wanted << &k;
    // Asked for the whole page before the first write, so the answers describe the target as the
    // page found it. They stand in the order of the keys.
    const QList<bool> present = KeyedRead(m_target, m_table).exists(wanted);
    TargetWriter writer(m_target, {}, count);
    QStringList columns;
    for (int c = 0; c < page.rows.columnCount(); ++c)
        columns << page.rows.columns.at(c).name;
    QStringList inserted;
    qint64 written = 0;
    for (int r = 0; r < count; ++r) {
        // The target's own row wins in this mode and does not count as written: a page of 1000
        // with 300 present adds 700 to the record.
        if (m_mode == Mode::InsertMissing && present.at(r))
            continue;
        QVariantList values;
        values.reserve(page.rows.columnCount());
        for (int c = 0; c < page.rows.columnCount(); ++c)
            values << page.rows.value(r, c);
        writer.write(m_table, TableRow{columns, values, true}, keys.at(r),
                     present.at(r) ? KeyAtStart::Present : KeyAtStart::Absent, 0);
        ++written;
        // Only rows new to the target are noted here; their change lines are made after the flush,
        // when the rows themselves have gone out.
        if (m_options.recordAtHeadquarters && !present.at(r))
            inserted << keyText(m_table.keys, keys.at(r).values);
    }
    // Must come before removeExtra(), which reads and deletes in the same table.
    writer.flush();
    for (const QString &text : std::as_const(inserted))
        recordForOthers(text);
    const qint64 removed = m_options.removeExtra ? removeExtra(page, after, last) : 0;
    record.rows += written;
    record.removed += removed;
    // An empty last page keeps the key recorded before it, so the record still names the last row
    // copied.
    if (count > 0)
        record.lastKey = keyJson(page.lastKey);
    record.done = last;
    if (last)
        record.finished = QDateTime::currentDateTime();
    writeRecord(m_target, m_sourceCode, m_table.name, record);
    transaction.commit();
    // Raised only after the commit. These counts cover this run, while those in the record cover
    // the whole request.
    report.rows += written;
    report.removed += removed;
}

// The target's rows in the page's range of keys (after the page before it,
// up to its last key; the last page's range is open) that the page does not
// hold: the source does not have them. Keys are matched as a server might
// compare them, so a row is kept rather than removed where two keys fold
// alike.
qint64 FirstCopy::removeExtra(const Page &page, const QVariantList &after, bool last)
{
    // Hashes stand in for the keys, so a chance match of two hashes also errs towards keeping a
    // row.
    QSet<quint64> held;
    for (int r = 0; r < page.rows.rowCount(); ++r)
        held.insert(foldedKeyHash(m_table.name, KeyCondition{m_table.keys, page.key(r)}));
    qint64 removed = 0;
    QVariantList cursor = after;
    // The target can hold far more rows in the range than the page does, so the range is read in
    // batches too. With a page of 10, 20, 30 after key 5, target rows 12, 20 and 35 end as
    // follows: 12 is deleted, 20 stays, and 35 is left to the next page, or deleted if this is the
    // last.
    for (;;) {
        QVariantList params;
        QString where = afterClause(cursor, params);
        if (!last && !page.lastKey.isEmpty())
            where += QLatin1String(" and ") + compareClause(m_table.keys, page.lastKey, false, params);
        // The row condition is not applied here: a target row whose source row fails the condition
        // is in no page and counts as extra.
        const ResultSet keys = m_target
                                   .execute(QStringLiteral("select top %1 %2 from %3 where %4 order by %2")
                                                .arg(m_options.batchSize)
                                                .arg(orderBy(), Tsql::bracketed(m_table.name), where),
                                            params)
                                   .resultSets.value(0);
        for (int r = 0; r < keys.rowCount(); ++r) {
            QVariantList values;
            for (int c = 0; c < keys.columnCount(); ++c)
                values << keys.value(r, c);
            const KeyCondition key{m_table.keys, values};
            if (held.contains(foldedKeyHash(m_table.name, key)))
                continue;
            m_target.execute(QStringLiteral("delete from %1 where %2").arg(Tsql::bracketed(m_table.name), key.whereClause()),
                             key.values);
            ++removed;
        }
        if (keys.rowCount() < m_options.batchSize)
            return removed;
        // Moves past the last key read, whether its row was kept or deleted. Because the position
        // is a key and not a row number, the deletes do not shift what comes next.
        cursor.clear();
        for (int c = 0; c < keys.columnCount(); ++c)
            cursor << keys.value(keys.rowCount() - 1, c);
    }
}

// Looks at the whole table without the row condition, as removeExtra() does; one row is enough for
// the answer.
bool FirstCopy::targetHoldsRows()
{
    return m_target.execute(QStringLiteral("select top 1 1 from %1").arg(Tsql::bracketed(m_table.name))).resultSets.value(0).rowCount() > 0;
}

// Makes a row copied in look like a change made at the target, with a second line in sync_origin
// that names the source it came from and the audience. Both belong to the page's transaction, so
// neither exists without the row.
void FirstCopy::recordForOthers(const QString &keyText)
{
    m_target.execute(QStringLiteral("insert into sys_change (tablename, operation, keywhere, change_time) values (?, 'U', ?, ?)"),
                     {m_table.name, keyText, QDateTime::currentDateTime()});
    // @@identity is the last identity value made on this connection, so nothing may insert between
    // the two statements, a trigger included, or the origin would be tied to the wrong change.
    const ResultSet id = m_target.execute(QStringLiteral("select @@identity")).resultSets.value(0);
    m_target.execute(QStringLiteral("insert into sync_origin (change_id, origin, audience) values (?, ?, ?)"),
                     {id.value(0, 0).toLongLong(), m_sourceCode, m_options.audience});
}

} // namespace Sync

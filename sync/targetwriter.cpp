/*
 * Turns the changes of a batch into SQL at the target and guards the order between queued and
 * immediate statements. A write first hashes its folded key to see whether the batch touched that
 * key before, which settles whether the state read at the start still holds. Rows taken for absent
 * collect in one pending insert; anything else flushes that insert first and then runs. Changes
 * that arrive while rows are queued wait with them, so the hooks run in change order. When an
 * insert that relied on unread keys fails, the keys are looked up and the same changes go through
 * again with known states.
 */
#include "targetwriter.h"

#include "platform/core/exception.h"
#include "platform/core/sqlnames.h"
#include "platform/core/tsql.h"
#include "platform/data/provider.h"

#include <iterator>

namespace Sync {

namespace {

constexpr int kMaxParameters = 2000; // SQL Server allows 2100 parameters in one statement

// Hiragana and katakana compare equal where a collation ignores kana type.
QChar foldKana(QChar c)
{
    // Full katakana lies 0x60 above hiragana: 0x30AB becomes 0x304B. Half-width kana falls in this
    // range only after the compatibility normalization in foldedValue().
    return c.unicode() >= 0x30A1 && c.unicode() <= 0x30F6 ? QChar(c.unicode() - 0x60) : c;
}

bool looksNumeric(const QString &text)
{
    const QStringView t = QStringView(text).trimmed();
    return !t.isEmpty() && (t.front().isDigit() || t.front() == u'-' || t.front() == u'+' || t.front() == u'.');
}

QString foldedValue(const QVariant &value)
{
    const QString text = value.toString();
    bool number = false;
    const double n = looksNumeric(text) ? text.trimmed().toDouble(&number) : 0;
    // "1", "1.0" and "01" all give "1". Seventeen digits keep different doubles apart.
    if (number)
        return QString::number(n, 'g', 17);
    QString out;
    out.reserve(text.size());
    // The first pass serves plain ASCII. Once another character turns up, its partial result is
    // dropped and the whole text is folded again in normalized form, where an accent becomes a
    // mark of its own and falls out as neither letter nor digit.
    bool ascii = true;
    for (const QChar c : text) {
        ascii = ascii && c.unicode() < 0x80;
        if (ascii && c.isLetterOrNumber())
            out += c.toLower();
    }
    if (ascii)
        return out;
    out.clear();
    for (const QChar c : text.normalized(QString::NormalizationForm_KD)) {
        if (c.isLetterOrNumber())
            out += foldKana(c);
    }
    return out.toCaseFolded();
}

// The values are appended in the order of the question marks, so the caller can put the key's
// values after them for the where clause. The result is empty when the row has key columns only.
QString assignmentsOf(const PublishedTable &table, const TableRow &row, QVariantList *values)
{
    QStringList assignments;
    for (qsizetype c = 0; c < row.columns.size(); ++c) {
        if (Sql::containsName(table.keys, row.columns.at(c)))
            continue;
        assignments << Tsql::bracketed(row.columns.at(c)) + QLatin1String(" = ?");
        *values << row.values.at(c);
    }
    return assignments.join(QLatin1String(", "));
}

} // namespace

QString foldedKey(const QString &table, const KeyCondition &key)
{
    QString out = table.toLower();
    // The separator keeps the keys ("a", "bc") and ("ab", "c") apart; folding leaves no such
    // character in a value.
    for (const QVariant &value : key.values)
        out += QChar(0x1f) + foldedValue(value);
    return out;
}

namespace {

// FNV-1a over UTF-16 code units.
class FoldHash
{
public:
    void add(QChar c) { m_value = (m_value ^ c.unicode()) * 0x100000001b3ULL; }
    void add(QStringView text)
    {
        for (const QChar c : text)
            add(c);
    }
    quint64 value() const { return m_value; }

private:
    quint64 m_value = 0xcbf29ce484222325ULL;
};

// Adds what foldedValue(value) gives, without building it for the common
// key of plain ASCII text that does not look like a number.
void addFolded(const QVariant &value, FoldHash &hash)
{
    if (value.metaType().id() == QMetaType::QString) {
        const QString &text = *static_cast<const QString *>(value.constData());
        if (!looksNumeric(text)) {
            // Hashes into a copy, so that a non-ASCII character found halfway leaves `hash` as it
            // was for the full folding below.
            FoldHash ascii = hash;
            bool plain = true;
            for (const QChar c : text) {
                const char16_t u = c.unicode();
                plain = u < 0x80;
                if (!plain)
                    break;
                // An ASCII letter or digit, lower case: what isLetterOrNumber()
                // and toLower() give for ASCII, without the call each.
                if ((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z'))
                    ascii.add(QChar(u));
                else if (u >= u'A' && u <= u'Z')
                    ascii.add(QChar(char16_t(u + (u'a' - u'A'))));
            }
            if (plain) {
                hash = ascii;
                return;
            }
        }
    }
    hash.add(foldedValue(value));
}

} // namespace

quint64 foldedKeyHash(const QString &table, const KeyCondition &key)
{
    // Must feed the same characters in the same order as foldedKey() builds them, or equal keys
    // would get different hashes.
    FoldHash hash;
    hash.add(table.toLower());
    for (const QVariant &value : key.values) {
        hash.add(QChar(0x1f));
        addFolded(value, hash);
    }
    return hash.value();
}

TargetWriter::TargetWriter(Data::Provider &target, std::function<void(qint64)> afterChange, qsizetype changes,
                           Lookup lookup)
    : m_target(target), m_afterChange(std::move(afterChange)), m_lookup(std::move(lookup))
{
    m_touched.reserve(changes);
}

void TargetWriter::write(const PublishedTable &table, TableRow row, const KeyCondition &key, KeyAtStart atStart,
                         qint64 changeId)
{
    const quint64 folded = foldedKeyHash(table.name, key);
    // What was read at the start holds only for the first write of a key. After a delete and a new
    // insert of one key in a batch, the second goes the Unknown way: update, then insert if no row
    // was hit. The test comes before the key is added below, or each key would count as touched.
    KeyAtStart known = touched(folded) ? KeyAtStart::Unknown : atStart;
    if (known == KeyAtStart::Unread && !m_lookup)
        known = KeyAtStart::Unknown;
    m_touched.insert(folded);
    writeKnown(table, std::move(row), key, known, changeId);
}

void TargetWriter::writeKnown(const PublishedTable &table, TableRow &&row, const KeyCondition &key, KeyAtStart known,
                              qint64 changeId)
{
    if (known == KeyAtStart::Absent || known == KeyAtStart::Unread) {
        queueInsert(table, std::move(row));
        // Appended after queueInsert(), which may flush and empty the waiting list; the row's
        // index is then 0 in the new insert. Only the key's address is kept.
        m_waiting.append(Waiting{changeId, m_insertRows - 1, &key, known == KeyAtStart::Unread});
        m_unreadQueued = m_unreadQueued || known == KeyAtStart::Unread;
        return;
    }
    flush();
    update(table, std::move(row), key, known);
    done(changeId);
}

// Update, or insert when the target holds no row of the key.
void TargetWriter::update(const PublishedTable &table, TableRow &&row, const KeyCondition &key, KeyAtStart atStart)
{
    QVariantList values;
    const QString assignments = assignmentsOf(table, row, &values);
    const QString name = Tsql::bracketed(table.name);
    const QString where = key.whereClause();
    // A table of key columns only has nothing to set, so it is enough that the row exists. Present
    // answers that without a query.
    if (!assignments.isEmpty()) {
        const BatchResult updated =
            run(QStringLiteral("update %1 set %2 where %3").arg(name, assignments, where), values + key.values);
        if (updated.rowsAffected > 0)
            return;
    } else if (atStart == KeyAtStart::Present
               || run(QStringLiteral("select 1 from %1 where %2").arg(name, where), key.values)
                      .resultSets.value(0)
                      .rowCount()) {
        return;
    }
    // The row is still whole, since the assignments took copies of its values. The queue was
    // emptied before the update, so this insert goes out alone, before the change's hook runs.
    queueInsert(table, std::move(row));
    flush();
}

void TargetWriter::queueInsert(const PublishedTable &table, TableRow &&row)
{
    // With 30 columns, 2000 / 30 gives 66 rows, or fewer if the provider's limit is lower. The
    // outer maximum still allows one row when a row alone exceeds the parameter limit.
    const int perStatement = qMax(1, qMin(m_target.maxRowsPerInsert(), kMaxParameters / qMax(1, int(row.columns.size()))));
    if (m_insertRows > 0
        && (m_insertRows >= perStatement || m_insertTable->name != table.name || m_insertColumns != row.columns))
        flush();
    if (m_insertRows == 0) {
        m_insertTable = &table;
        m_insertColumns = row.columns;
    }
    m_insertValues.append(std::move(row.values));
    ++m_insertRows;
}

void TargetWriter::remove(const PublishedTable &table, const KeyCondition &key, qint64 changeId)
{
    // A later write of this key must not rely on the row that was there when the batch began.
    m_touched.insert(foldedKeyHash(table.name, key));
    flush();
    run(QStringLiteral("delete from %1 where %2").arg(Tsql::bracketed(table.name), key.whereClause()), key.values);
    done(changeId);
}

BatchResult TargetWriter::run(const QString &sql, const QVariantList &params)
{
    try {
        return m_target.execute(sql, params);
    } catch (const TargetRefused &) {
        // TargetRefused is itself an EDatabaseError and would otherwise be wrapped a second time
        // by the next handler.
        throw;
    } catch (const EDatabaseError &e) {
        throw TargetRefused(e.Message(), e.Sql());
    }
}

void TargetWriter::pass(qint64 changeId)
{
    done(changeId);
}

void TargetWriter::done(qint64 changeId)
{
    // While rows are queued, even a change that wrote nothing waits, or its hook would overtake
    // those of earlier changes.
    if (m_insertRows > 0) {
        m_waiting.append(Waiting{changeId});
    } else if (m_afterChange) {
        m_afterChange(changeId);
    }
}

// The text of the queued insert. Inserts of one shape (table, columns,
// rows) have the same text, built once; the server then finds the
// statement prepared.
const QString &TargetWriter::insertStatement()
{
    if (m_text.rows == m_insertRows && m_text.table == m_insertTable->name && m_text.columns == m_insertColumns)
        return m_text.text;
    QStringList names;
    for (const QString &c : std::as_const(m_insertColumns))
        names << Tsql::bracketed(c);
    const QString row = u'(' + QStringLiteral("?, ").repeated(m_insertColumns.size()).chopped(2) + u')';
    const QString rows = QString(row + QLatin1String(", ")).repeated(m_insertRows).chopped(2);
    m_text = {m_insertTable->name, m_insertColumns, m_insertRows,
              QStringLiteral("insert into %1 (%2) values %3")
                  .arg(Tsql::bracketed(m_insertTable->name), names.join(QLatin1String(", ")), rows)};
    return m_text.text;
}

void TargetWriter::flush()
{
    if (m_insertRows > 0) {
        try {
            m_target.execute(insertStatement(), m_insertValues);
        } catch (const EDatabaseError &e) {
            // On success the rewrite has already written the rows and run the hooks through its
            // own flushes, so nothing is left to clear here.
            if (!lookUpAndRewrite())
                throw TargetRefused(e.Message(), e.Sql());
            return;
        }
        m_insertValues.clear();
        m_insertRows = 0;
        m_unreadQueued = false;
    }
    // Taken out of the member before the hooks run, so a hook that calls back into the writer
    // finds an empty queue.
    const QList<Waiting> waiting = std::exchange(m_waiting, {});
    if (m_afterChange) {
        for (const Waiting &w : waiting)
            m_afterChange(w.changeId);
    }
}

// The failed insert changed nothing, and the transaction goes on: the
// queued changes are written once more, in their order, each as the target
// holds its key. A failure now is the write's own.
bool TargetWriter::lookUpAndRewrite()
{
    // Without an unread key a second try would fail alike. Clearing the flag below also ends the
    // recursion: the rewrite queues rows as Absent only, so a nested failure is thrown.
    if (!m_unreadQueued || !m_target.keepsTransactionOnError() || !m_target.inTransaction())
        return false;
    const PublishedTable &table = *m_insertTable;
    // A copy, because queueInsert() overwrites the member while the rows are written again.
    const QStringList columns = m_insertColumns;
    QVariantList values = std::exchange(m_insertValues, {});
    const QList<Waiting> waiting = std::exchange(m_waiting, {});
    m_insertRows = 0;
    m_unreadQueued = false;
    KeyedRead::Keys unread;
    for (const Waiting &w : waiting) {
        if (w.unread)
            unread << w.key;
    }
    const QList<bool> present = m_lookup(table, unread);
    qsizetype next = 0;
    const qsizetype width = columns.size();
    for (const Waiting &w : waiting) {
        if (w.row < 0) {
            done(w.changeId);
            continue;
        }
        // Values lie row after row: with three columns, row 2 holds the values 6 to 8.
        QVariant *const first = values.data() + w.row * width;
        TableRow row{columns, QVariantList(std::make_move_iterator(first), std::make_move_iterator(first + width))};
        // `present` has entries for unread keys only, so `next` must advance for those alone; the
        // short circuit sees to that. Other queued rows were already known to be absent.
        const bool held = w.unread && present.value(next++);
        writeKnown(table, std::move(row), *w.key, held ? KeyAtStart::Present : KeyAtStart::Absent, w.changeId);
    }
    flush();
    return true;
}

} // namespace Sync

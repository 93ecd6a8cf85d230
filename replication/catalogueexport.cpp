/*
 * Moves the replication catalogue between the database, memory and text, and applies a wanted
 * catalogue to the database. Reading and parsing both end in the same form: values reduced to the
 * same types and rows sorted by their written line, so rows and whole catalogues can be compared
 * with plain equality. The section table drives sorting, writing and parsing alike. An import
 * rereads the catalogue inside its transaction, stops if it differs from the earlier reading, then
 * deletes dropped groups, saves changed ones and aligns subscriptions; an exception on the way
 * skips the commit.
 */
#include "catalogueexport.h"

#include "groupsave.h"
#include "savestatements.h"
#include "capture/triggerstatements.h"

#include "platform/core/exception.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tadoquery.h"
#include "platform/data/tadotransaction.h"
#include "platform/data/tfield.h"

#include <QSet>

#include <algorithm>
#include <functional>
#include <memory>

namespace CatalogueFile {
namespace {

// Column names per section, in line order; booleans and integers typed.
const QStringList groupColumns{"group_no", "group_name", "status", "type"};
const QStringList tableColumns{"group_no", "tablename", "enabled", "allfield", "isnullable", "description", "wheres"};
const QStringList subscriptionColumns{"group_no", "bm_code"};
const QStringList siteColumns{"bm_code", "bm_name"};

// Flag columns are held as 0 or 1 in a catalogue and go back to bool when setFields writes them.
bool isFlag(const QString &column)
{
    return column == u"status" || column == u"enabled" || column == u"allfield";
}

std::unique_ptr<TADOQuery> dataSet(TADOConnection *connection, const QString &sql, TLockType lock)
{
    auto q = std::make_unique<TADOQuery>();
    q->SetConnection(connection);
    q->SetLockType(lock);
    q->SQL().Add(sql);
    return q;
}

// Gives a stored value the type that decoded() yields for its column. A true in status becomes the
// integer 1, just as the text "1" does when parsed, so a row read and the same row parsed compare
// equal.
QVariant normalised(const QString &column, const QVariant &value)
{
    if (value.isNull())
        return QVariant();
    if (isFlag(column))
        return value.toBool() ? 1 : 0;
    if (column == u"type")
        return value.toInt();
    return value.toString();
}

QList<QVariantList> readRows(TADOConnection *connection, const QString &sql, const QStringList &columns)
{
    auto q = dataSet(connection, sql, TLockType::ltOptimistic);
    q->Open();
    QList<QVariantList> rows;
    for (q->First(); !q->Eof(); q->Next()) {
        QVariantList row;
        for (const QString &column : columns)
            row.append(normalised(column, q->FieldByName(column)->Value()));
        rows.append(row);
    }
    return rows;
}

QString encoded(const QVariant &value)
{
    if (value.isNull())
        return QStringLiteral("\\N");
    QString text = value.toString();
    // The backslash has to be doubled first: done later, it would also double the backslashes that
    // the tab and line break escapes bring in. It also keeps a value spelled \N apart from null,
    // since it is written as \\N.
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\t', QStringLiteral("\\t"));
    text.replace(u'\n', QStringLiteral("\\n"));
    text.replace(u'\r', QStringLiteral("\\r"));
    return text;
}

QVariant decoded(const QString &field, const QString &column)
{
    // Tested on the raw field, before unescaping; afterwards a value written as \\N would look the
    // same as the null marker.
    if (field == u"\\N")
        return QVariant();
    QString text;
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        // A lone backslash at the end of the field has nothing to escape and is kept as it is.
        if (c != u'\\' || i + 1 == field.size()) {
            text += c;
            continue;
        }
        const QChar next = field.at(++i);
        // A character without a special meaning stands for itself, which is also how a doubled
        // backslash becomes a single one.
        text += next == u't' ? QChar(u'\t') : next == u'n' ? QChar(u'\n') : next == u'r' ? QChar(u'\r') : next;
    }
    // An empty or non-numeric field is refused here, so a flag or type must be a number or \N. For
    // a flag, any non-zero number counts as set: "5" is stored as 1.
    if (isFlag(column) || column == u"type") {
        bool ok = false;
        const int number = text.toInt(&ok);
        if (!ok)
            throw Exception(QStringLiteral("[%1]不是整数：%2").arg(column, text));
        return isFlag(column) ? QVariant(number != 0 ? 1 : 0) : QVariant(number);
    }
    return text;
}

QString line(const QString &kind, const QVariantList &row)
{
    QString text = kind;
    for (const QVariant &value : row)
        text += u'\t' + encoded(value);
    return text;
}

struct Section
{
    const char *kind;
    const QStringList &columns;
    // A pointer to member, so that one loop over the sections can reach the matching row list of
    // whichever catalogue it is given.
    QList<QVariantList> Catalogue::*rows;
};

// The order of this list is the order of the sections in the file and in the lines that changes()
// compares.
const QList<Section> &sections()
{
    static const QList<Section> all{{"group", groupColumns, &Catalogue::groups},
                                    {"table", tableColumns, &Catalogue::tables},
                                    {"subscription", subscriptionColumns, &Catalogue::subscriptions},
                                    {"site", siteColumns, &Catalogue::sites}};
    return all;
}

void sortRows(Catalogue &catalogue)
{
    for (const Section &section : sections()) {
        QList<QVariantList> &rows = catalogue.*section.rows;
        // Rows are ordered by their encoded text, with the kind left out as it is the same
        // throughout a section. Numbers therefore sort as text, 10 before 2; what matters is that
        // the order does not depend on how the rows arrived.
        std::sort(rows.begin(), rows.end(), [&](const QVariantList &a, const QVariantList &b) {
            return line(QString(), a) < line(QString(), b);
        });
    }
}

QStringList lines(const Catalogue &catalogue)
{
    QStringList result;
    for (const Section &section : sections()) {
        for (const QVariantList &row : catalogue.*section.rows)
            result.append(line(QString::fromLatin1(section.kind), row));
    }
    return result;
}

} // namespace

Catalogue read(TADOConnection *connection)
{
    Catalogue catalogue;
    // The queries need no order by, because sortRows() settles the order below.
    catalogue.groups = readRows(connection, QStringLiteral("select * from pub_group"), groupColumns);
    catalogue.tables = readRows(connection, QStringLiteral("select * from pub_table"), tableColumns);
    catalogue.subscriptions = readRows(connection, QStringLiteral("select * from sub_bm"), subscriptionColumns);
    catalogue.sites = readRows(connection, QStringLiteral("select bm_code, bm_name from shop"), siteColumns);
    sortRows(catalogue);
    return catalogue;
}

QString format(const Catalogue &catalogue)
{
    QString text = QStringLiteral("# hqcopy catalogue: group, table, subscription, site; tab-separated, \\N is NULL\n");
    for (const QString &row : lines(catalogue))
        text += row + u'\n';
    return text;
}

Catalogue parse(const QString &text)
{
    Catalogue catalogue;
    const QStringList all = text.split(u'\n');
    for (qsizetype n = 0; n < all.size(); ++n) {
        QString row = all.at(n);
        // A carriage return inside a value is written as \r, so a raw one at the end of a line can
        // only belong to the line break and is dropped.
        if (row.endsWith(u'\r'))
            row.chop(1);
        // Besides the heading, this passes over the empty piece that split() leaves after the last
        // line feed.
        if (row.isEmpty() || row.startsWith(u'#'))
            continue;
        // Splitting comes before decoding: a tab inside a value is still the two characters \t
        // here and does not divide the field.
        const QStringList fields = row.split(u'\t');
        const auto section = std::find_if(sections().cbegin(), sections().cend(), [&](const Section &s) {
            return fields.first() == QLatin1String(s.kind);
        });
        // One field more than the columns, for the kind in front: a subscription line must have
        // exactly three.
        if (section == sections().cend() || fields.size() != section->columns.size() + 1)
            throw Exception(QStringLiteral("第%1行不是发布配置的记录：%2").arg(n + 1).arg(row.left(80)));
        QVariantList values;
        try {
            for (qsizetype i = 0; i < section->columns.size(); ++i)
                values.append(decoded(fields.at(i + 1), section->columns.at(i)));
        } catch (const Exception &error) {
            // decoded() knows the column but not the line, so its message is thrown again with the
            // line number, counted from 1.
            throw Exception(QStringLiteral("第%1行：%2").arg(n + 1).arg(error.Message()));
        }
        (catalogue.*section->rows).append(values);
    }
    // Lines may stand in any order in the text; sorted, they compare equal to a catalogue read
    // from the database.
    sortRows(catalogue);
    return catalogue;
}

// Whole lines are compared, so a row with one changed field appears twice, as its old line and its
// new one. The removals come first, then the additions.
QStringList changes(const Catalogue &current, const Catalogue &wanted)
{
    const QStringList before = lines(current);
    const QStringList after = lines(wanted);
    const QSet<QString> kept(after.cbegin(), after.cend());
    const QSet<QString> had(before.cbegin(), before.cend());
    QStringList result;
    for (const QString &row : before) {
        if (!kept.contains(row))
            result.append(QStringLiteral("- ") + row);
    }
    for (const QString &row : after) {
        if (!had.contains(row))
            result.append(QStringLiteral("+ ") + row);
    }
    return result;
}

namespace {

// Keeps the order of the catalogue, so the results for two sorted catalogues can be compared
// directly.
QList<QVariantList> tablesOf(const Catalogue &catalogue, const QVariant &groupNo)
{
    QList<QVariantList> rows;
    for (const QVariantList &row : catalogue.tables) {
        if (row.first() == groupNo)
            rows.append(row);
    }
    return rows;
}

// The pointer leads into the catalogue passed in and is good only while that one lives unchanged;
// null means the group is not there.
const QVariantList *groupRow(const Catalogue &catalogue, const QVariant &groupNo)
{
    for (const QVariantList &row : catalogue.groups) {
        if (row.first() == groupNo)
            return &row;
    }
    return nullptr;
}

// Deletes the rows the predicate picks, last first, so that no delete moves
// the cursor onto a row not yet seen.
void deleteRows(TADOQuery *q, const std::function<bool()> &picked)
{
    for (int row = q->RecordCount(); row >= 1; --row) {
        q->SetRecNo(row);
        if (picked())
            q->Delete();
    }
}

// Leaves fields that already hold the wanted value untouched. Flags are turned back from 0 or 1
// into bool, while a null stays null.
void setFields(TADOQuery *q, const QStringList &columns, const QVariantList &row)
{
    for (qsizetype i = 0; i < columns.size(); ++i) {
        TField *field = q->FieldByName(columns.at(i));
        if (field->Value() != row.at(i) || field->IsNull() != row.at(i).isNull())
            field->SetValue(isFlag(columns.at(i)) && !row.at(i).isNull() ? QVariant(row.at(i).toBool()) : row.at(i));
    }
}

// One group through the window's save: the stored rows are read into
// batch-mode lists, changed to what is wanted, and saved.
void saveGroup(TADOConnection *connection, const QVariantList &wanted, const QList<QVariantList> &wantedTables)
{
    auto group = dataSet(connection, QStringLiteral("select * from pub_group where group_no=:group_no"),
                         TLockType::ltBatchOptimistic);
    group->Parameters().ParamByName(QStringLiteral("group_no"))->SetValue(wanted.first());
    group->Open();
    auto tables = dataSet(connection, QStringLiteral("select * from pub_table where group_no=:group_no"),
                          TLockType::ltBatchOptimistic);
    tables->Parameters().ParamByName(QStringLiteral("group_no"))->SetValue(wanted.first());
    tables->Open();
    group->IsEmpty() ? group->Append() : group->Edit();
    setFields(group.get(), groupColumns, wanted);
    group->Post();
    // Rows are matched by table name, so a renamed table is a deletion here and an appended row in
    // the loop below; a name that stays has its row edited in place.
    deleteRows(tables.get(), [&] {
        const QVariant name = tables->FieldByName(QStringLiteral("tablename"))->Value();
        return std::none_of(wantedTables.cbegin(), wantedTables.cend(),
                            [&](const QVariantList &row) { return row.at(1) == name; });
    });
    for (const QVariantList &row : wantedTables) {
        tables->Locate(QStringLiteral("tablename"), row.at(1)) ? tables->Edit() : tables->Append();
        setFields(tables.get(), tableColumns, row);
        tables->Post();
    }
    GroupSave save(connection, group.get(), tables.get());
    std::optional<QString> refusal = save.tableListRefusal();
    // The same refusal as in the window: a group line without table lines cannot be imported.
    if (!refusal && tables->IsEmpty())
        refusal = QStringLiteral("发布表明细不能为空！");
    SaveRunner server(connection);
    if (!refusal)
        refusal = save.store(server);
    // Thrown rather than returned, so that import() is left before its commit and groups handled
    // earlier are not kept either.
    if (refusal)
        throw Exception("组号" + wanted.first().toString() + "：" + *refusal);
}

void deleteGroup(TADOConnection *connection, const QVariant &groupNo)
{
    auto tables = dataSet(connection, QStringLiteral("select * from pub_table where group_no=:group_no"),
                          TLockType::ltBatchOptimistic);
    tables->Parameters().ParamByName(QStringLiteral("group_no"))->SetValue(groupNo);
    tables->Open();
    SaveRunner server(connection);
    // The triggers are dropped while the rows still exist, because the table names are taken from
    // them.
    for (tables->First(); !tables->Eof(); tables->Next()) {
        const QString table = tables->FieldByName(QStringLiteral("tablename"))->AsString();
        server.run({SaveStatement::Kind::DropTrigger, TriggerSql::dropStatement(table), {}});
    }
    while (!tables->IsEmpty())
        tables->Delete();
    tables->UpdateBatch();
    auto group = dataSet(connection, QStringLiteral("select * from pub_group where group_no=:group_no"),
                         TLockType::ltBatchOptimistic);
    group->Parameters().ParamByName(QStringLiteral("group_no"))->SetValue(groupNo);
    group->Open();
    if (!group->IsEmpty())
        group->Delete();
    group->UpdateBatch();
}

// Takes its own copy of the wanted rows and uses it up. With S1 and S2 stored and S2 and S3 wanted
// for a group, S2 is struck off and stays, S1 is deleted, and the remaining S3 is appended.
void alignSubscriptions(TADOConnection *connection, QList<QVariantList> wanted)
{
    auto rows = dataSet(connection, QStringLiteral("select * from sub_bm"), TLockType::ltBatchOptimistic);
    rows->Open();
    deleteRows(rows.get(), [&] {
        const QVariantList row{rows->FieldByName(QStringLiteral("group_no"))->Value(),
                               rows->FieldByName(QStringLiteral("bm_code"))->Value()};
        // Each stored row strikes off one wanted row, so a surplus duplicate finds no partner and
        // is deleted. This relies on deleteRows() asking once per row.
        return !wanted.removeOne(row);
    });
    for (const QVariantList &row : std::as_const(wanted)) {
        rows->Append();
        setFields(rows.get(), subscriptionColumns, row);
        rows->Post();
    }
    rows->UpdateBatch();
}

} // namespace

void import(TADOConnection *connection, const Catalogue &readEarlier, const Catalogue &wanted)
{
    TADOTransaction transaction(connection, TTransactionLock::Write);
    // Compared inside the transaction that also does the writing. The sites count too, although
    // they are not written.
    if (read(connection) != readEarlier)
        throw EDatabaseError(QStringLiteral("发布配置已被其他用户修改，请重新比较后再导入"));
    // Deletions go first, so a table passing from a dropped group to another has lost its old row
    // and trigger before the new group is saved.
    for (const QVariantList &group : readEarlier.groups) {
        if (!groupRow(wanted, group.first()))
            deleteGroup(connection, group.first());
    }
    for (const QVariantList &group : wanted.groups) {
        const QList<QVariantList> tables = tablesOf(wanted, group.first());
        const QVariantList *stored = groupRow(readEarlier, group.first());
        // A group is saved when it is new, when its own row differs or when its table rows do; the
        // others are not touched.
        if (!stored || *stored != group || tablesOf(readEarlier, group.first()) != tables)
            saveGroup(connection, group, tables);
    }
    if (readEarlier.subscriptions != wanted.subscriptions)
        alignSubscriptions(connection, wanted.subscriptions);
    transaction.Commit();
}

} // namespace CatalogueFile

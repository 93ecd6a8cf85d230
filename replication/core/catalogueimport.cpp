/*
 * Brings the stored catalogue in line with a wanted one. A plan is first worked out in memory from
 * two catalogues; under a write transaction the database is then read again and must still equal
 * the first of them. The rows to be stored are checked, and after that groups are deleted, moved
 * tables detached, groups saved and subscriptions aligned, in that order. Removals come before
 * saves because the save of a group refuses a table that another group still holds. Failures leave
 * as exceptions, and the commit is the last step, so a failed import commits nothing.
 */
#include "catalogueimport.h"
#include "catalogueexport_p.h"

#include "groupsave.h"
#include "savestatements.h"
#include "capture/triggerstatements.h"

#include "platform/core/exception.h"
#include "platform/core/sqlnames.h"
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

using namespace Internal;

// The query comes back closed, so that the caller can set parameters before Open. With
// ltBatchOptimistic, posts and deletes stay pending in the data set until UpdateBatch sends them.
std::unique_ptr<TADOQuery> dataSet(TADOConnection *connection, const QString &sql, TLockType lock)
{
    auto q = std::make_unique<TADOQuery>();
    q->SetConnection(connection);
    q->SetLockType(lock);
    q->SQL().Add(sql);
    return q;
}

// Uses the same key as the hash lookups in planImport and siteCodes, so that a match here and a
// match there agree.
bool sameName(const QVariant &a, const QVariant &b)
{
    return Sql::nameKey(a.toString()) == Sql::nameKey(b.toString());
}

// The rows keep their order in the catalogue; planImport compares two such lists with !=, which
// counts a different order as a change.
QList<QVariantList> tablesOf(const Catalogue &catalogue, const QVariant &groupNo)
{
    QList<QVariantList> rows;
    for (const QVariantList &row : catalogue.tables) {
        if (sameName(row.first(), groupNo))
            rows.append(row);
    }
    return rows;
}

// The pointer leads into catalogue.groups and holds only while that list lives unchanged; nullptr
// means that there is no such group.
const QVariantList *groupRow(const Catalogue &catalogue, const QVariant &groupNo)
{
    for (const QVariantList &row : catalogue.groups) {
        if (sameName(row.first(), groupNo))
            return &row;
    }
    return nullptr;
}

// What an import changes, worked out before anything is written.
struct Plan
{
    QVariantList deletedGroups;
    // Stored in a group that stays, wanted in another one.
    QStringList movedTables;
    // New or changed, each with its wanted table list.
    QList<std::pair<QVariantList, QList<QVariantList>>> savedGroups;
    // Serves the check of the site codes only; the writing works from the whole wanted list.
    QList<QVariantList> addedSubscriptions;
    // Also true when subscriptions were only taken away, which addedSubscriptions does not show.
    bool subscriptionsChange = false;
};

// Compares the two catalogues without touching the database. Example: table a is stored in group 1
// and wanted in group 2, and group 1 stays with table b. Then a is a moved table, group 1 is saved
// because its table list differs, and group 2 is saved because it is new or has gained a.
Plan planImport(const Catalogue &current, const Catalogue &wanted)
{
    Plan plan;
    for (const QVariantList &group : current.groups) {
        if (!groupRow(wanted, group.first()))
            plan.deletedGroups.append(group.first());
    }
    QHash<QString, QVariant> storedGroup;
    for (const QVariantList &table : current.tables)
        storedGroup.insert(Sql::nameKey(table.at(1).toString()), table.at(0));
    for (const QVariantList &table : wanted.tables) {
        const auto stored = storedGroup.constFind(Sql::nameKey(table.at(1).toString()));
        // A table whose old group is not wanted any more is not listed: deleteGroup takes its row
        // and trigger away together with that group.
        if (stored != storedGroup.constEnd() && !sameName(*stored, table.at(0)) && groupRow(wanted, *stored))
            plan.movedTables.append(table.at(1).toString());
    }
    for (const QVariantList &group : wanted.groups) {
        const QList<QVariantList> tables = tablesOf(wanted, group.first());
        const QVariantList *stored = groupRow(current, group.first());
        // The group is found by its name key but compared field by field, so a mere difference in
        // spelling also leads to a save.
        if (!stored || *stored != group || tablesOf(current, group.first()) != tables)
            plan.savedGroups.append({group, tables});
    }
    for (const QVariantList &subscription : wanted.subscriptions) {
        if (!current.subscriptions.contains(subscription))
            plan.addedSubscriptions.append(subscription);
    }
    plan.subscriptionsChange = current.subscriptions != wanted.subscriptions;
    return plan;
}

// Two empty catalogues pass, since there is nothing to lose; only the step from some groups to
// none needs the option.
void refuseEmptying(const Catalogue &current, const Catalogue &wanted, bool allowEmpty)
{
    if (wanted.groups.isEmpty() && !current.groups.isEmpty() && !allowEmpty)
        throw Exception(QStringLiteral("文件中没有发布组：导入将删除全部 %1 个发布组及其触发器和订阅。"
                                       "确要如此，请加 --allow-empty")
                            .arg(current.groups.size()));
}

QSet<QString> siteCodes(TADOConnection *connection)
{
    auto sites = dataSet(connection, QStringLiteral("select bm_code from shop"), TLockType::ltOptimistic);
    sites->Open();
    QSet<QString> codes;
    for (sites->First(); !sites->Eof(); sites->Next())
        codes.insert(Sql::nameKey(sites->FieldByName(QStringLiteral("bm_code"))->AsString()));
    return codes;
}

// Every row that the import stores, checked as the window checks it.
void checkStoredRows(TADOConnection *connection, const Plan &plan, const Catalogue &wanted)
{
    Refusals refusals;
    for (const auto &[group, tables] : plan.savedGroups) {
        // The positions follow groupColumns and tableColumns: 2 is status in a group row and
        // enabled in a table row, 4 is isnullable, 6 is wheres.
        const bool groupCaptures = group.at(2).toInt() == 1;
        for (const QVariantList &table : tables) {
            const QString name = table.at(1).toString();
            const int line = wanted.tableLine(table.at(1));
            // A key list is demanded only where a trigger will be created. A table with enabled 0,
            // or one in a group with status 0, may have an empty list.
            const bool capturing = groupCaptures && table.at(2).toInt() == 1;
            if (const std::optional<QString> refusal = tableRowRefusal(connection, name, table.at(4).toString(), capturing))
                refusals.add(line, *refusal);
            // The save's own check of the condition, which is the delivery agent's.
            if (const std::optional<QString> refusal = rowConditionRefusal(name, table.at(6).toString()))
                refusals.add(line, *refusal);
        }
    }
    // Only added subscriptions are checked; one that is stored already stays even if its site is
    // no longer in shop.
    if (!plan.addedSubscriptions.isEmpty()) {
        const QSet<QString> sites = siteCodes(connection);
        for (const QVariantList &subscription : plan.addedSubscriptions) {
            if (!sites.contains(Sql::nameKey(subscription.at(1).toString())))
                refusals.add(wanted.subscriptionLine(subscription),
                             QStringLiteral("站点%1不存在（门店表shop中没有）").arg(subscription.at(1).toString()));
        }
    }
    // Thrown only after all rows were looked at, so that one run tells the faults of the whole
    // file, and before the first write.
    refusals.throwAny();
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

// The row needs a value for each column, in the same order. Only fields that differ are set; the
// null state is compared apart from the value, so that a change to or from null is written even
// where the values compare equal.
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
void storeGroup(TADOConnection *connection, const QVariantList &wanted, const QList<QVariantList> &wantedTables)
{
    auto group = dataSet(connection, QStringLiteral("select * from pub_group where group_no=:group_no"),
                         TLockType::ltBatchOptimistic);
    group->Parameters().ParamByName(QStringLiteral("group_no"))->SetValue(wanted.first());
    group->Open();
    auto tables = dataSet(connection, QStringLiteral("select * from pub_table where group_no=:group_no"),
                          TLockType::ltBatchOptimistic);
    tables->Parameters().ParamByName(QStringLiteral("group_no"))->SetValue(wanted.first());
    tables->Open();
    // An existing row is edited rather than replaced, because GroupSave tells a stored group from
    // a new one by the old value of group_no and compares the old values with the database.
    group->IsEmpty() ? group->Append() : group->Edit();
    setFields(group.get(), groupColumns, wanted);
    group->Post();
    // The deletions stay pending here; from them the save learns which tables lose their triggers.
    deleteRows(tables.get(), [&] {
        const QVariant name = tables->FieldByName(QStringLiteral("tablename"))->Value();
        return std::none_of(wantedTables.cbegin(), wantedTables.cend(),
                            [&](const QVariantList &row) { return sameName(row.at(1), name); });
    });
    for (const QVariantList &row : wantedTables) {
        // A table already in the list is edited in place and so keeps its old values, which the
        // save compares with the stored row.
        tables->Locate(QStringLiteral("tablename"), row.at(1)) ? tables->Edit() : tables->Append();
        setFields(tables.get(), tableColumns, row);
        tables->Post();
    }
    GroupSave save(connection, group.get(), tables.get());
    // GroupSave::store does not check the list itself, so this has to come before it.
    std::optional<QString> refusal = save.tableListRefusal();
    if (!refusal && tables->IsEmpty())
        refusal = QStringLiteral("发布表明细不能为空！");
    SaveRunner server(connection);
    if (!refusal)
        refusal = save.store(server);
    if (refusal)
        throw Exception(*refusal);
}

// The save's refusal or failure, under the line of its group.
void saveGroup(TADOConnection *connection, const QVariantList &wanted, const QList<QVariantList> &wantedTables,
               int line)
{
    const QString where = (line > 0 ? QStringLiteral("第%1行（组号%2）：").arg(line) : QStringLiteral("组号%2："))
                              .arg(wanted.first().toString());
    // The first handler that matches wins, so the one for Exception stands last. A database error
    // is rebuilt with its statement, line, number, severity and state, so that callers can still
    // tell errors apart; EAbort passes through unchanged.
    try {
        storeGroup(connection, wanted, wantedTables);
    } catch (const EDatabaseError &error) {
        throw numbered(EDatabaseError(where + error.Message(), error.Sql(), error.Line()), error.Number(), error.Severity(),
                       error.State());
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &error) {
        throw Exception(where + error.Message());
    }
}

// The caller chooses the rows by its query, one group or one table, and opens it in batch mode.
// The names are needed for the drop statements, so the rows are deleted only after the loop has
// read them.
void dropTriggersAndDelete(TADOConnection *connection, TADOQuery *tables)
{
    SaveRunner server(connection);
    for (tables->First(); !tables->Eof(); tables->Next()) {
        const QString table = tables->FieldByName(QStringLiteral("tablename"))->AsString();
        server.run({SaveStatement::Kind::DropTrigger, TriggerSql::dropStatement(table), {}});
    }
    while (!tables->IsEmpty())
        tables->Delete();
    tables->UpdateBatch();
}

// The table rows go before the row of their group. Subscriptions are left to alignSubscriptions.
void deleteGroup(TADOConnection *connection, const QVariant &groupNo)
{
    auto tables = dataSet(connection, QStringLiteral("select * from pub_table where group_no=:group_no"),
                          TLockType::ltBatchOptimistic);
    tables->Parameters().ParamByName(QStringLiteral("group_no"))->SetValue(groupNo);
    tables->Open();
    dropTriggersAndDelete(connection, tables.get());
    auto group = dataSet(connection, QStringLiteral("select * from pub_group where group_no=:group_no"),
                         TLockType::ltBatchOptimistic);
    group->Parameters().ParamByName(QStringLiteral("group_no"))->SetValue(groupNo);
    group->Open();
    if (!group->IsEmpty())
        group->Delete();
    group->UpdateBatch();
}

// A table that moves takes leave of its old group first, so that the save
// of its new group finds it in no other, whichever group is saved first.
void detachTable(TADOConnection *connection, const QString &table)
{
    auto row = dataSet(connection, QStringLiteral("select * from pub_table where tablename=:tablename"),
                       TLockType::ltBatchOptimistic);
    row->Parameters().ParamByName(QStringLiteral("tablename"))->SetValue(table);
    row->Open();
    dropTriggersAndDelete(connection, row.get());
}

// The list is taken by value because it is used up: each stored row strikes out its equal, and
// what remains is added. With (1,A) and (1,B) stored and (1,B) and (1,C) wanted, B is struck out,
// A deleted and C appended. A stored duplicate finds its equal already struck out and is deleted.
void alignSubscriptions(TADOConnection *connection, QList<QVariantList> wanted)
{
    auto rows = dataSet(connection, QStringLiteral("select * from sub_bm"), TLockType::ltBatchOptimistic);
    rows->Open();
    deleteRows(rows.get(), [&] {
        const QVariantList row{rows->FieldByName(QStringLiteral("group_no"))->Value(),
                               rows->FieldByName(QStringLiteral("bm_code"))->Value()};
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

void import(TADOConnection *connection, const Catalogue &readEarlier, const Catalogue &wanted,
            const ImportOptions &options)
{
    refuseEmptying(readEarlier, wanted, options.allowEmpty);
    const Plan plan = planImport(readEarlier, wanted);
    // The write lock is taken before the catalogue is read again; otherwise another user could
    // store something between the comparison and the first write. The equality also makes the plan
    // valid, which was computed before the lock.
    TADOTransaction transaction(connection, TTransactionLock::Write);
    if (read(connection) != readEarlier)
        throw EDatabaseError(QStringLiteral("发布配置已被其他用户修改，请重新比较后再导入"));
    checkStoredRows(connection, plan, wanted);
    for (const QVariant &group : plan.deletedGroups)
        deleteGroup(connection, group);
    for (const QString &table : plan.movedTables)
        detachTable(connection, table);
    for (const auto &[group, tables] : plan.savedGroups)
        saveGroup(connection, group, tables, wanted.groupLine(group.first()));
    // Comes after the saves, since a save may itself update sub_bm, and the rows must be read as
    // it left them.
    if (plan.subscriptionsChange)
        alignSubscriptions(connection, wanted.subscriptions);
    // A dry run differs only here: the transaction goes out of scope without a commit.
    if (!options.dryRun)
        transaction.Commit();
}

} // namespace CatalogueFile

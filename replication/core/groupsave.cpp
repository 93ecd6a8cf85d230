/*
 * Saves one publication group and its table list from two edited data sets, and offers the row
 * checks that the import runs beforehand. A save posts open edits, compares the values once read
 * with what is stored now, checks each table while creating or dropping its trigger, and at last
 * sends both data sets. Refusals come back as text, a concurrent change is thrown as
 * EDatabaseError. A refusal may come after triggers were already changed, so the caller must run
 * the save in a transaction that it can abandon. The lookups share one query and close it after
 * use.
 */
#include "groupsave.h"

#include "capture/capturetrigger.h"

#include "savestatements.h"

#include "platform/core/exception.h"
#include "platform/core/sqlchecks.h"
#include "platform/core/sqlnames.h"
#include "platform/core/tsql.h"
#include "platform/data/provider.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tadoquery.h"
#include "platform/data/tfield.h"

#include <QHash>
#include <QSet>

namespace {

// Does nothing for a data set without an open edit, so callers need not know its state.
void postIfEditing(TDataSet *dataSet)
{
    if (dataSet->IsEditing())
        dataSet->Post();
}

std::unique_ptr<TADOQuery> query(TADOConnection *connection, const QString &sql)
{
    auto q = std::make_unique<TADOQuery>();
    q->SetConnection(connection);
    q->SQL().Add(sql);
    return q;
}

// An empty optional means no refusal, here and in the other refusal functions.
std::optional<QString> catalogueTableRefusal(const QString &table)
{
    if (TriggerSql::isCatalogueTable(table))
        return "表名[" + table + "]是复制系统表，不能发布";
    return std::nullopt;
}

QString missingTableMessage(const QString &table)
{
    return "表名[" + table + "]在数据库中不存在";
}

QString missingKeysMessage(const QString &table)
{
    return "表名[" + table + "]主键不能为空";
}

// Type U limits the search to user tables: a view or procedure of the same name does not count.
const QString tableExistsSql = QStringLiteral("select name from sysobjects where type='U' and name=:name");

} // namespace

// The two data sets are kept as plain pointers and edited in place; the caller owns them and keeps
// them open for as long as the save is used.
GroupSave::GroupSave(TADOConnection *connection, TADOQuery *group, TADOQuery *tables)
    : m_connection(connection), m_group(group), m_tables(tables), m_lookup(std::make_unique<TADOQuery>())
{
    m_lookup->SetConnection(connection);
}

GroupSave::~GroupSave() = default;

TField *GroupSave::field(TADOQuery *dataSet, const char *name) const
{
    return dataSet->FieldByName(QString::fromLatin1(name));
}

// The number under which the group was read, whatever was typed since: a group read as 5 and
// changed to 7 gives 5 here, while its field reads 7. Empty for a group added in this edit, which
// has no old value.
std::optional<QString> GroupSave::storedGroupNo() const
{
    const QVariant stored = field(m_group, "group_no")->OldValue();
    if (stored.isNull())
        return std::nullopt;
    return stored.toString();
}

// Stops at the first fault. It needs nothing from the database, and store does not call it, so the
// caller runs it first.
std::optional<QString> GroupSave::tableListRefusal() const
{
    // Read from the rows as they stand, the row being edited included,
    // without moving the cursor (which would post that row).
    const int column = field(m_tables, "tablename")->Index();
    const int keysColumn = field(m_tables, "isnullable")->Index();
    const int conditionColumn = field(m_tables, "wheres")->Index();
    QSet<QString> seen;
    for (int row = 0; row < m_tables->RecordCount(); ++row) {
        const QString table = m_tables->valueAt(row, column).toString();
        if (std::optional<QString> refusal = catalogueTableRefusal(table))
            return refusal;
        // Compared by key, as the import matches names, while the message shows the name as it was
        // typed.
        const QString name = Sql::nameKey(table);
        if (seen.contains(name))
            return "表名[" + table + "]在发布表明细中重复";
        seen.insert(name);
        if (std::optional<QString> refusal = tableTextRefusal(table, m_tables->valueAt(row, keysColumn).toString(),
                                                              m_tables->valueAt(row, conditionColumn).toString()))
            return refusal;
    }
    return std::nullopt;
}

void GroupSave::postEdits()
{
    postIfEditing(m_group);
    postIfEditing(m_tables);
}

// The order matters. Both comparisons with the database come before the first statement. The
// triggers are checked while the rows still carry their old group number, which
// storedGroupOfOtherTable needs. The removed tables are known only from pending changes, so their
// triggers are dropped before storeGroupAndTables sends those changes.
std::optional<QString> GroupSave::store(SaveSink &sink)
{
    postEdits();
    verifyStoredGroupUnchanged();
    verifyStoredTablesUnchanged();
    if (std::optional<QString> refusal = checkAndInstallTriggers(sink))
        return refusal;
    dropTriggersOfRemovedTables(sink);
    moveSubscriptionsOfRenamedGroup(sink);
    rewriteGroupNumbers();
    storeGroupAndTables(sink);
    return std::nullopt;
}

// ---------------------------------------------------------------- triggers

std::optional<QString> GroupSave::checkAndInstallTriggers(SaveSink &sink)
{
    // With the group switched off no table captures, whatever its own flag says, and each one gets
    // a drop statement in the loop.
    const bool groupEnabled = field(m_group, "status")->AsBoolean();
    for (m_tables->First(); !m_tables->Eof(); m_tables->Next()) {
        const QString table = field(m_tables, "tablename")->AsString();
        // Demanded of disabled tables as well, before it is decided whether a trigger is wanted.
        if (!tableExists(table))
            return missingTableMessage(table);
        if (groupEnabled && field(m_tables, "enabled")->AsBoolean()) {
            const QString keys = field(m_tables, "isnullable")->AsString();
            if (keys.isEmpty())
                return missingKeysMessage(table);
            // Checked before the trigger is created, so that a misspelt column is told by name
            // rather than as a server error.
            if (const std::optional<QString> column = keyThatIsNoColumn(table, keys))
                return "表名[" + table + "]的主键列[" + *column + "]不是该表的列";
            sink.run({SaveStatement::Kind::CreateTrigger, TriggerSql::createTriggerStatement(m_connection, table, keys), {}});
            checkKeyIsUnique(table, keys);
        } else {
            sink.run({SaveStatement::Kind::DropTrigger, TriggerSql::dropStatement(table), {}});
        }
        // The group number is the row's own, not yet rewritten. When group 5 becomes 7, its rows
        // still say 5 and the stored rows under 5 are left out of the search; with 7 they would
        // look like those of another group.
        const auto otherGroup = storedGroupOfOtherTable(table, field(m_tables, "group_no")->AsString());
        if (otherGroup)
            return "表名[" + table + "]" + "在组号" + *otherGroup + "已存在";
    }
    return std::nullopt;
}

namespace {

// Order and repetition are lost on purpose: the lists b,a and a,b name the same key.
QSet<QString> nameSet(const QStringList &names)
{
    QSet<QString> set;
    for (const QString &name : names)
        set.insert(Sql::nameKey(name.trimmed()));
    return set;
}

} // namespace

// Delivery finds a row at the sites by its key list: a list that is not a
// unique key of the table may find two rows, or take one row for two and
// fail on the primary key. The save goes through, with a warning.
void GroupSave::checkKeyIsUnique(const QString &table, const QString &keyList)
{
    const QSet<QString> keys = nameSet(Sql::splitKeyList(keyList));
    QString primaryKey;
    try {
        // The procedure gives a row per index: its name, a description, and its columns as one
        // text, which are read below as columns 1 and 2.
        const BatchResult indexes =
            m_connection->provider()->execute(QStringLiteral("exec sp_helpindex ") + Tsql::literal(table));
        // Without a result set the default value is used, no row is looked at, and the warning
        // says that the table has no primary key.
        const ResultSet rows = indexes.resultSets.value(0);
        for (int r = 0; r < rows.rowCount(); ++r) {
            const QString description = rows.value(r, 1).toString();
            // The description of a primary key contains this word too, so primary keys, unique
            // constraints and unique indexes all go on to the comparison.
            if (!description.contains(QLatin1String("unique")))
                continue;
            QStringList columns = rows.value(r, 2).toString().split(u',');
            // A descending column is marked with (-) in the text: id(-), code becomes id and code,
            // which can then be compared with the key list.
            for (QString &column : columns)
                column = column.trimmed().remove(QLatin1String("(-)"));
            // The sets must be equal. With a primary key of id, the list id,code still brings the
            // warning unless another unique index has just these two columns.
            if (nameSet(columns) == keys)
                return;
            // Kept only for the text of the warning, which names the primary key when the table
            // has one.
            if (description.contains(QLatin1String("primary key")))
                primaryKey = columns.join(u',');
        }
    } catch (const Exception &) {
        return; // a server that does not say: nothing to warn of
    }
    const QString stated = primaryKey.isEmpty() ? QStringLiteral("（表没有主键）") : u'[' + primaryKey + u']';
    m_warnings << "表名[" + table + "]的主键列[" + keyList + "]不是表的主键" + stated + "或唯一索引，分发可能因此失败";
}

// Reads the changes still pending in the data set, so it finds nothing to drop once they have been
// sent.
void GroupSave::dropTriggersOfRemovedTables(SaveSink &sink)
{
    // Tables that this edit took out of the list (deleted rows, renamed
    // rows) lose their triggers with the save that removes them. What other
    // users stored meanwhile is none of this edit's business.
    const QVariantList removed = m_tables->pendingReplacedValues(field(m_tables, "tablename"));
    for (const QVariant &table : removed)
        sink.run({SaveStatement::Kind::DropTrigger, TriggerSql::dropStatement(table.toString()), {}});
}

// ---------------------------------------------------------------- lookups

bool GroupSave::tableExists(const QString &table)
{
    // The query is shared by the lookups, so it is closed before it gets a new text and new
    // parameters.
    m_lookup->Close();
    m_lookup->SQL().SetText(tableExistsSql);
    m_lookup->Parameters().ParamByName(QStringLiteral("name"))->SetValue(table);
    m_lookup->Open();
    const bool exists = !m_lookup->IsEmpty();
    m_lookup->Close();
    return exists;
}

// Returns the first name in the list that is no column of the table; empty means that all of them
// are. The text is set once, and only the parameters change from one column to the next.
std::optional<QString> GroupSave::keyThatIsNoColumn(const QString &table, const QString &keys)
{
    // The server compares the names, as its trigger procedure will.
    m_lookup->Close();
    m_lookup->SQL().SetText(QStringLiteral(
        "select c.name from syscolumns c inner join sysobjects o on o.id=c.id "
        "where o.type='U' and o.name=:tablename and c.name=:column"));
    for (const QString &column : Sql::splitKeyList(keys)) {
        m_lookup->Parameters().ParamByName(QStringLiteral("tablename"))->SetValue(table);
        m_lookup->Parameters().ParamByName(QStringLiteral("column"))->SetValue(column);
        m_lookup->Open();
        const bool found = !m_lookup->IsEmpty();
        m_lookup->Close();
        if (!found)
            return column;
    }
    return std::nullopt;
}

// Looks for the same table in another group and returns that group's number; the condition on
// group_no keeps the group's own stored row out. The nolock hint reads without waiting for the
// locks of other sessions, so their uncommitted rows count too.
std::optional<QString> GroupSave::storedGroupOfOtherTable(const QString &table, const QString &groupNo)
{
    m_lookup->Close();
    m_lookup->SQL().SetText(
        QStringLiteral("select group_no from pub_table(nolock) where tablename=:tablename and group_no<>:group_no"));
    m_lookup->Parameters().ParamByName(QStringLiteral("tablename"))->SetValue(table);
    m_lookup->Parameters().ParamByName(QStringLiteral("group_no"))->SetValue(groupNo);
    m_lookup->Open();
    std::optional<QString> group;
    if (!m_lookup->IsEmpty())
        group = m_lookup->FieldByName(QStringLiteral("group_no"))->AsString();
    m_lookup->Close();
    return group;
}

void GroupSave::verifyStoredGroupUnchanged()
{
    // The triggers are created from the group and the list as they were
    // read: had another user changed them since, this save would install
    // triggers that no longer match what is stored.
    const std::optional<QString> groupNo = storedGroupNo();
    // A new group has no stored row to compare with.
    if (!groupNo)
        return;
    auto group = query(m_connection, QStringLiteral("select status, group_name, type from pub_group where group_no=:group_no"));
    group->Parameters().ParamByName(QStringLiteral("group_no"))->SetValue(*groupNo);
    group->Open();
    // The stored row is compared with the old values, not with the edited ones, so the user's own
    // changes do not count as a conflict. The test for an empty result stands first: a deleted
    // group ends the expression before any field is read.
    const bool same = !group->IsEmpty()
        && group->FieldByName(QStringLiteral("status"))->AsBoolean() == field(m_group, "status")->OldValue().toBool()
        && group->FieldByName(QStringLiteral("group_name"))->AsString()
               == field(m_group, "group_name")->OldValue().toString()
        && group->FieldByName(QStringLiteral("type"))->AsInteger() == field(m_group, "type")->OldValue().toInt();
    if (!same)
        throw EDatabaseError(QStringLiteral("表[pub_group]的记录已被其他用户修改或删除"));
}

// Goes from the rows that were read to the stored ones: each must still be there with the enabled
// flag and key list it had, since the triggers depend on these.
void GroupSave::verifyStoredTablesUnchanged()
{
    const std::optional<QString> groupNo = storedGroupNo();
    if (!groupNo)
        return;
    auto stored = query(m_connection, QStringLiteral("select tablename, enabled, isnullable from pub_table where group_no=:group_no"));
    stored->Parameters().ParamByName(QStringLiteral("group_no"))->SetValue(*groupNo);
    stored->Open();
    QHash<QString, std::pair<bool, QString>> rows;
    for (stored->First(); !stored->Eof(); stored->Next()) {
        rows.insert(stored->FieldByName(QStringLiteral("tablename"))->AsString(),
                    {stored->FieldByName(QStringLiteral("enabled"))->AsBoolean(),
                     stored->FieldByName(QStringLiteral("isnullable"))->AsString()});
    }
    for (m_tables->First(); !m_tables->Eof(); m_tables->Next()) {
        const QVariant read = field(m_tables, "tablename")->OldValue();
        if (read.isNull())
            continue;   // added in this edit
        // Looked up by the name as it was read, so a row renamed in this edit is still matched
        // with its stored row.
        const auto it = rows.constFind(read.toString());
        const bool same = it != rows.constEnd() && it->first == field(m_tables, "enabled")->OldValue().toBool()
            && it->second == field(m_tables, "isnullable")->OldValue().toString();
        if (!same)
            throw EDatabaseError(QStringLiteral("表[pub_table]的记录已被其他用户修改或删除"));
    }
}

// ---------------------------------------------------------------- writes

void GroupSave::moveSubscriptionsOfRenamedGroup(SaveSink &sink)
{
    // The sites subscribe to the group, not to its number: a renamed group
    // keeps its subscribers.
    const std::optional<QString> stored = storedGroupNo();
    const QString groupNo = field(m_group, "group_no")->AsString();
    if (!stored || *stored == groupNo)
        return;
    // The parameters go by position, the new number first: changing group 5 to 7 sets 7 where 5 is
    // stored.
    sink.run({SaveStatement::Kind::CatalogueWrite, QStringLiteral("update sub_bm set group_no=? where group_no=?"),
              {groupNo, *stored}});
}

// Runs for new and unchanged numbers alike, so that each row of the list ends up with the number
// of the group, rows added in this edit among them.
void GroupSave::rewriteGroupNumbers()
{
    const QString groupNo = field(m_group, "group_no")->AsString();
    TField *rowGroup = field(m_tables, "group_no");
    for (m_tables->First(); !m_tables->Eof(); m_tables->Next()) {
        m_tables->Edit();
        rowGroup->SetAsString(groupNo);
        m_tables->Post();
    }
}

// The group is sent before its tables, so that no table row is written ahead of the group it
// names.
void GroupSave::storeGroupAndTables(SaveSink &sink)
{
    m_group->Edit();
    m_tables->Edit();
    m_group->Post();
    sink.applyPending(m_group);
    m_tables->Post();
    sink.applyPending(m_tables);
}

// ---------------------------------------------------------------- names

std::optional<QString> tableRowRefusal(TADOConnection *connection, const QString &table, const QString &keys,
                                       bool capturing)
{
    // The check by name alone comes first, as it needs no query. A missing table is told before
    // its trigger name is looked at.
    if (std::optional<QString> refusal = catalogueTableRefusal(table))
        return refusal;
    auto exists = query(connection, tableExistsSql);
    exists->Parameters().ParamByName(QStringLiteral("name"))->SetValue(table);
    exists->Open();
    if (exists->IsEmpty())
        return missingTableMessage(table);
    if (std::optional<QString> refusal = triggerNameRefusal(connection, table))
        return refusal;
    // Only a missing key list is refused here; whether its names are columns of the table is found
    // out by checkAndInstallTriggers.
    if (capturing && keys.isEmpty())
        return missingKeysMessage(table);
    return std::nullopt;
}

// Looks at the texts alone, without the database. The key list goes first, so a row with both
// faults is refused for its keys.
std::optional<QString> tableTextRefusal(const QString &table, const QString &keys, const QString &condition)
{
    if (std::optional<QString> refusal = keyListRefusal(table, keys))
        return refusal;
    return rowConditionRefusal(table, condition);
}

std::optional<QString> keyListRefusal(const QString &table, const QString &keys)
{
    // Holds the names already passed: in id,code,id the third finds the first and is refused as a
    // repetition.
    QSet<QString> seen;
    for (const QString &column : Sql::splitKeyList(keys)) {
        if (column.isEmpty())
            return QStringLiteral("表名[%1]的主键列表中有空的列名").arg(table);
        if (seen.contains(Sql::nameKey(column)))
            return QStringLiteral("表名[%1]的主键列[%2]重复").arg(table, column);
        seen.insert(Sql::nameKey(column));
    }
    return std::nullopt;
}

namespace {

// What is wrong with a row condition, in the window's words.
QString rowConditionFaultText(const Sql::RowConditionFault &fault)
{
    using Kind = Sql::RowConditionFault::Kind;
    // Each kind returns its own text; the empty string after the switch is reached only by a value
    // outside the listed kinds. Where the message has a marker, the offending piece of the
    // condition is put in.
    switch (fault.kind) {
    case Kind::NulCharacter: return QStringLiteral("条件中不能有NUL字符");
    case Kind::UnclosedName: return QStringLiteral("条件中有未闭合的名称");
    case Kind::UnclosedLiteral: return QStringLiteral("条件中有未闭合的字符串");
    case Kind::Comment: return QStringLiteral("条件中不能有注释");
    case Kind::ParameterMarker: return QStringLiteral("条件中不能有参数标记'%1'").arg(fault.text);
    case Kind::Variable: return QStringLiteral("条件中不能有变量'%1'").arg(fault.text);
    case Kind::StatementWord: return QStringLiteral("条件中不能有语句关键字'%1'").arg(fault.text);
    case Kind::Separator: return QStringLiteral("条件中不能有'%1'").arg(fault.text);
    case Kind::UnbalancedClose: return QStringLiteral("条件中的')'没有对应的'('");
    case Kind::UnclosedOpen: return QStringLiteral("条件中的'('没有对应的')'");
    }
    return {};
}

} // namespace

std::optional<QString> rowConditionRefusal(const QString &table, const QString &condition)
{
    // A condition of nothing but blanks counts as none and passes. The trimming is for this test
    // only; the check below gets the text as it stands.
    if (condition.trimmed().isEmpty())
        return std::nullopt;
    if (const std::optional<Sql::RowConditionFault> fault = Sql::rowConditionFault(condition))
        return QStringLiteral("表名[%1]的条件不能用于分发：%2").arg(table, rowConditionFaultText(*fault));
    return std::nullopt;
}

std::optional<QString> triggerNameRefusal(TADOConnection *connection, const QString &table)
{
    // The prefix takes three characters, so a table name may have at most 125: with 126 the
    // trigger name reaches 129 and is refused.
    const QString trigger = u"tr_" + table;
    if (trigger.size() > 128)
        return "表名[" + table + "]的触发器名超过128个字符，不能发布";
    // The left join keeps objects that belong to no other, such as a table called tr_x. They come
    // with a null parent name and are therefore reported as a clash.
    auto objects = query(connection, QStringLiteral(
        "select o.name, o.xtype, p.name as parent_name from sysobjects o "
        "left join sysobjects p on p.id=o.parent_obj and o.parent_obj<>0 where o.name=:name"));
    objects->Parameters().ParamByName(QStringLiteral("name"))->SetValue(trigger);
    objects->Open();
    for (objects->First(); !objects->Eof(); objects->Next()) {
        // A trigger of this name on this very table is no clash, since it is the one that a save
        // creates or drops. The type is trimmed because sysobjects pads it to two characters.
        const bool ownTrigger = objects->FieldByName(QStringLiteral("xtype"))->AsString().trimmed() == u"TR"
            && Sql::sameName(objects->FieldByName(QStringLiteral("parent_name"))->AsString(), table);
        if (!ownTrigger)
            return "表名[" + table + "]的触发器名[" + trigger + "]已被数据库中的其他对象使用，不能发布";
    }
    return std::nullopt;
}

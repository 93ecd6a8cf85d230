/*
 * Fills a server with a catalogue whose content depends only on the sizes: names, group numbers
 * and keys are computed from row indexes, without randomness, so equal sizes give equal data. The
 * last group is special, as its published tables really exist in the database, while the other
 * groups list names only. The number of groups must be at least 2, because rows are spread over
 * all groups but the last. A limit on written groups skips rows without changing how the rest are
 * computed, which is how the small catalogue stays comparable with the full one.
 */
#include "catalogue.h"

#include "platform/data/tadoconnection.h"

#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace {

QString groupNo(int g)
{
    return QStringLiteral("G%1").arg(g, 4, 10, QLatin1Char('0'));
}

QString siteCode(int s)
{
    return QStringLiteral("S%1").arg(s, 4, 10, QLatin1Char('0'));
}

// Rows that carry a group number go before the groups themselves. The dictionary in znsys is left
// alone, so generated entries are added to those already there.
void clearCatalogue(TADOConnection &data)
{
    data.Execute(QStringLiteral("delete from sub_bm; delete from pub_table; delete from pub_group"));
}

// Whether the rows of group g are written.
bool written(const CatalogueSize &size, int g)
{
    // Zero means no limit. A limit of 2 lets through groups 0 and 1.
    return size.writtenGroups == 0 || g < size.writtenGroups;
}

void insertGroups(TADOConnection &data, const CatalogueSize &size)
{
    for (int g = 0; g < size.groups && written(size, g); ++g) {
        data.Execute(QStringLiteral("insert into pub_group (group_no, group_name, status, type) values (?, ?, 1, ?)"),
                     {groupNo(g), QStringLiteral("发布组%1").arg(g), g % 2});
    }
}

void insertPublishedRows(TADOConnection &data, const CatalogueSize &size)
{
    const QString sql = QStringLiteral("insert into pub_table (tablename, description, enabled, allfield, group_no, "
                                       "wheres, isnullable) values (?, ?, 1, 1, ?, '', ?)");
    // The last group gets these rows with the true key columns of each table. If that group is not
    // written, the loop ends at once.
    for (int i = 0; i < size.groupTables && written(size, size.groups - 1); ++i)
        data.Execute(sql, {groupTableName(i), QStringLiteral("业务表%1").arg(i), savedGroupNo(size), groupTableKeys(i)});
    const int others = size.publishedRows - size.groupTables;
    for (int i = 0; i < others; ++i) {
        // Deals the remaining rows out in turn over the other groups. At full size 39,500 rows
        // meet 1,999 groups, so groups 0 to 1518 get 20 tables and the rest 19.
        const int g = i % (size.groups - 1);
        if (written(size, g)) {
            data.Execute(sql, {QStringLiteral("p_%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("发布表%1").arg(i),
                               groupNo(g), QStringLiteral("bill_no,shop_code")});
        }
    }
}

void insertSubscriptions(TADOConnection &data, const CatalogueSize &size)
{
    const int perSite = 20;
    for (int i = 0; i < size.subscriptions; ++i) {
        // Steps of 7 spread one site's rows over the groups: at 2,000 groups the first site gets
        // 0, 7, 14 up to 133, and row 286 wraps round to group 2. As 7 and 2,000 share no factor,
        // 10,000 rows give each group five subscriptions.
        const int g = (i * 7) % size.groups;
        if (written(size, g)) {
            data.Execute(QStringLiteral("insert into sub_bm (bm_code, group_no) values (?, ?)"),
                         {siteCode(i / perSite), groupNo(g)});
        }
    }
}

void insertDictionary(TADOConnection &data, const CatalogueSize &size)
{
    for (int i = 0; i < size.dictionaryTables; ++i) {
        // The three-part name reaches the znsys database through the connection to the data
        // database.
        data.Execute(QStringLiteral("insert into znsys.dbo.table_head (tablename, ctablename, description) "
                                    "values (?, ?, ?)"),
                     {QStringLiteral("d_%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("字典表%1").arg(i),
                      QStringLiteral("字典表%1的说明").arg(i)});
    }
}

// The primary key must name the same columns in the same order as groupTableKeys gives for this i;
// change both together.
QString tableDefinition(int i)
{
    const QString name = groupTableName(i);
    switch (i % 3) {
    case 0:
        return QStringLiteral("create table %1 (id int not null primary key, name varchar(40) null, qty int null)").arg(name);
    case 1:
        return QStringLiteral("create table %1 (bill_date datetime not null, id int not null, name varchar(40) null, "
                              "primary key (bill_date, id))")
            .arg(name);
    default:
        return QStringLiteral("create table %1 (code varchar(20) not null primary key, name varchar(40) null, "
                              "price money null)")
            .arg(name);
    }
}

void createGroupTables(TADOConnection &data, const CatalogueSize &size)
{
    for (int i = 0; i < size.groupTables && written(size, size.groups - 1); ++i)
        data.Execute(tableDefinition(i));
}

} // namespace

CatalogueSize CatalogueSize::scaled(double scale)
{
    // The minimum of 2 keeps the division by groups - 1 valid in insertPublishedRows. A scale of
    // 0.1 turns 2,000 groups into 200; 0.001 turns 500 tables into 0.5, rounded to 1 and raised to
    // 2.
    const auto part = [scale](int n) { return std::max(2, int(std::lround(n * scale))); };
    CatalogueSize s;
    s.groups = part(s.groups);
    s.publishedRows = part(s.publishedRows);
    s.subscriptions = part(s.subscriptions);
    s.dictionaryTables = part(s.dictionaryTables);
    s.groupTables = part(s.groupTables);
    s.captureRows = part(s.captureRows);
    s.oneRowTransactions = part(s.oneRowTransactions);
    return s;
}

QString savedGroupNo(const CatalogueSize &size)
{
    return groupNo(size.groups - 1);
}

QString groupTableName(int i)
{
    return QStringLiteral("bt_%1").arg(i, 4, 10, QLatin1Char('0'));
}

QString groupTableKeys(int i)
{
    switch (i % 3) {
    case 0: return QStringLiteral("id");
    case 1: return QStringLiteral("bill_date,id");
    default: return QStringLiteral("code");
    }
}

void generateCatalogue(TADOConnection &data, const CatalogueSize &size)
{
    createGroupTables(data, size);
    // One transaction for all the rows avoids a commit per insert; the tables above are created
    // before it begins.
    data.BeginTrans();
    clearCatalogue(data);
    insertGroups(data, size);
    insertPublishedRows(data, size);
    insertSubscriptions(data, size);
    insertDictionary(data, size);
    data.CommitTrans();
}

void generateTwoGroupCatalogue(TADOConnection &data, const CatalogueSize &full)
{
    // The group count stays that of the full catalogue, so groups 0 and 1 get the same tables and
    // subscriptions as there. With more than two groups the last one falls outside the limit, and
    // no real tables are created.
    CatalogueSize size = full;
    size.writtenGroups = 2;
    size.dictionaryTables = 4;
    generateCatalogue(data, size);
}

/*
 * Turns the replication catalogue into sorted, tab-separated text and back, and lists the lines in
 * which two catalogues differ. Rows come either from the database through read() or from text
 * through parse(), and both bring values to the same types and sort them, so that the two can be
 * compared directly. The table in sections() drives sorting, writing and parsing alike. Parsing
 * also records the line number of each row under a key made from its naming fields; duplicate
 * checks, cross-checks between sections and messages rely on it. Refusals are gathered over the
 * whole text and thrown together at the end.
 */
#include "catalogueexport.h"
#include "catalogueexport_p.h"
#include "groupsave.h"

#include "capture/triggerstatements.h"

#include "platform/core/exception.h"
#include "platform/core/sqlnames.h"
#include "platform/core/text.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tadoquery.h"
#include "platform/data/tfield.h"

#include <QSet>

#include <algorithm>
#include <memory>

namespace CatalogueFile {
namespace {

const QString headerLine = QStringLiteral("# hqcopy catalogue: group, table, subscription, site; tab-separated, \\N is NULL");
// parse() compares only this beginning, so the explanation after the colon in headerLine can
// change without making older exports unreadable.
const QString headerStart = QStringLiteral("# hqcopy catalogue:");

using namespace Internal;

// The group types of pub_group.type: 总部到分店 … 各站点互传.
constexpr int lastGroupType = 3;

// Gives a database value the type that decoded() gives the same field from text: an int for flags
// and the type, otherwise a string. Without this a true flag would be written as "true" instead of
// 1.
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

// Fields are fetched by name in the order of `columns`, so the column order in the database does
// not affect the file. The rows come back in the server's order; read() sorts them.
QList<QVariantList> readRows(TADOConnection *connection, const QString &sql, const QStringList &columns)
{
    auto q = std::make_unique<TADOQuery>();
    q->SetConnection(connection);
    q->SQL().Add(sql);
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
    // The backslash has to be doubled first, or the backslashes added for tabs and line ends would
    // be doubled too. It also keeps a text apart from null: a value that really consists of \N is
    // written as \\N.
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\t', QStringLiteral("\\t"));
    text.replace(u'\n', QStringLiteral("\\n"));
    text.replace(u'\r', QStringLiteral("\\r"));
    return text;
}

// Takes each backslash together with the character after it in one pass, so \\t becomes a
// backslash and a t, not a tab. An unknown pair such as \x yields x, and a single backslash at the
// end stays.
QString unescaped(const QString &field)
{
    QString text;
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        if (c != u'\\' || i + 1 == field.size()) {
            text += c;
            continue;
        }
        const QChar next = field.at(++i);
        text += next == u't' ? QChar(u'\t') : next == u'n' ? QChar(u'\n') : next == u'r' ? QChar(u'\r') : next;
    }
    return text;
}

// The field's value; throws Exception saying why a flag or type is none.
QVariant decoded(const QString &field, const QString &column)
{
    const bool number = isFlag(column) || column == u"type";
    if (field == u"\\N" && number)
        throw Exception(QStringLiteral("[%1]不能为空").arg(column));
    // The raw field is tested before unescaping, which would turn the null mark into a plain N.
    if (field == u"\\N")
        return QVariant();
    const QString text = unescaped(field);
    if (!number)
        return text;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        throw Exception(QStringLiteral("[%1]不是整数：%2").arg(column, text));
    if (isFlag(column) && value != 0 && value != 1)
        throw Exception(QStringLiteral("[%1]应为0或1：%2").arg(column, text));
    if (column == u"type" && (value < 0 || value > lastGroupType))
        throw Exception(QStringLiteral("[type]不是发布组的类型（0到%1）：%2").arg(lastGroupType).arg(text));
    return value;
}

QString line(const QString &kind, const QVariantList &row)
{
    QString text = kind;
    for (const QVariant &value : row)
        text += u'\t' + encoded(value);
    return text;
}

// Describes one kind of line. The member pointer `rows` selects the list in whichever catalogue is
// at hand, so one loop serves the lists of all sections. `columns` is a reference, so the list it
// names must outlive the section.
struct Section
{
    const char *kind;
    const QStringList &columns;
    QList<QVariantList> Catalogue::*rows;
    // The fields that name the row: two lines with the same are one row twice.
    QList<int> key;
};

const QList<Section> &sections()
{
    // The order here is the order of the sections in the file. A table is keyed by its name alone,
    // so listing it under two groups is a duplicate, while a subscription needs both group and
    // site to be the same row.
    static const QList<Section> all{{"group", groupColumns, &Catalogue::groups, {0}},
                                    {"table", tableColumns, &Catalogue::tables, {1}},
                                    {"subscription", subscriptionColumns, &Catalogue::subscriptions, {0, 1}},
                                    {"site", siteColumns, &Catalogue::sites, {0}}};
    return all;
}

// The kind in front keeps a group and a site with the same code apart. Names go through
// Sql::nameKey, so every lookup must build its key here and not from the raw name.
QString rowKey(const QString &kind, const QList<int> &fields, const QVariantList &row)
{
    QString key = kind;
    for (const int field : fields)
        key += u'\t' + Sql::nameKey(row.at(field).toString());
    return key;
}

void sortRows(Catalogue &catalogue)
{
    for (const Section &section : sections()) {
        QList<QVariantList> &rows = catalogue.*section.rows;
        // Rows are ordered by their encoded text, not by value: group 10 comes before group 9. The
        // kind is left empty because it is the same throughout a section.
        std::sort(rows.begin(), rows.end(), [&](const QVariantList &a, const QVariantList &b) {
            return line(QString(), a) < line(QString(), b);
        });
    }
}

QStringList lines(const Catalogue &catalogue, bool withSites)
{
    QStringList result;
    for (const Section &section : sections()) {
        if (withSites || section.rows != &Catalogue::sites) {
            for (const QVariantList &row : catalogue.*section.rows)
                result.append(line(QString::fromLatin1(section.kind), row));
        }
    }
    return result;
}

// The text's lines, whichever line ends it uses.
QStringList textLines(QString text)
{
    // A byte order mark would otherwise stand before the header and make its check fail.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // The pairs go first; replacing single carriage returns first would make two line ends of each
    // pair and shift the reported line numbers. Carriage returns inside values are escaped in the
    // file and are not affected.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text.split(u'\n');
}

// One line as a row of its section, or the reason it is none.
void readLine(const QString &row, int number, Catalogue &catalogue, Refusals &refusals)
{
    const QStringList fields = row.split(u'\t');
    const auto section = std::find_if(sections().cbegin(), sections().cend(), [&](const Section &s) {
        return fields.first() == QLatin1String(s.kind);
    });
    // The kind itself takes one field, hence the extra one: a subscription with its two columns
    // has three fields.
    if (section == sections().cend() || fields.size() != section->columns.size() + 1)
        return refusals.add(number, QStringLiteral("不是发布配置的记录：%1").arg(row.left(80)));
    // The key fields are texts: a line refused for another field still
    // names its row, so that no line that refers to it is refused for it.
    QVariantList names;
    for (qsizetype i = 1; i < fields.size(); ++i)
        names.append(fields.at(i) == u"\\N" ? QString() : unescaped(fields.at(i)));
    const QString key = rowKey(QString::fromLatin1(section->kind), section->key, names);
    if (const int earlier = catalogue.lines.value(key))
        return refusals.add(number, QStringLiteral("与第%1行重复：%2").arg(earlier).arg(row.left(80)));
    catalogue.lines.insert(key, number);
    // The row is collected here and appended only once every field is decoded, so a refused line
    // leaves no partial row behind.
    QVariantList values;
    try {
        for (qsizetype i = 0; i < section->columns.size(); ++i)
            values.append(decoded(fields.at(i + 1), section->columns.at(i)));
    } catch (const Exception &error) {
        return refusals.add(number, error.Message());
    }
    (catalogue.*section->rows).append(values);
}

bool isBlankText(const QVariant &value)
{
    return Text::trim(value.toString()).isEmpty();
}

// The save's own check of the key list.
void checkKeyList(const QVariantList &table, int number, Refusals &refusals)
{
    // Indexes 1 and 4 are tablename and isnullable; the latter holds the key list.
    if (const std::optional<QString> refusal = keyListRefusal(table.at(1).toString(), table.at(4).toString()))
        refusals.add(number, *refusal);
}

// What the window refuses of rows as they stand: empty names, a table or a
// subscription of a group that the file does not have, a group without
// tables, a key list that names a column twice.
void checkRows(const Catalogue &catalogue, Refusals &refusals)
{
    QSet<QString> groupsWithTables;
    for (const QVariantList &group : catalogue.groups) {
        if (isBlankText(group.at(0)))
            refusals.add(catalogue.groupLine(group.at(0)), QStringLiteral("组号不能为空"));
    }
    for (const QVariantList &table : catalogue.tables) {
        const int number = catalogue.tableLine(table.at(1));
        if (isBlankText(table.at(1)))
            refusals.add(number, QStringLiteral("表名不能为空"));
        else if (!catalogue.groupLine(table.at(0)))
            refusals.add(number, QStringLiteral("表名[%1]的组号%2没有group行").arg(table.at(1).toString(), table.at(0).toString()));
        else
            checkKeyList(table, number, refusals);
        // A table refused above still counts for its group, which is then not reported as having
        // no tables as well.
        groupsWithTables.insert(Sql::nameKey(table.at(0).toString()));
    }
    // Needs its own loop, because the set is complete only after all tables are read. Blank group
    // numbers were reported in the first loop.
    for (const QVariantList &group : catalogue.groups) {
        if (!isBlankText(group.at(0)) && !groupsWithTables.contains(Sql::nameKey(group.at(0).toString())))
            refusals.add(catalogue.groupLine(group.at(0)),
                         QStringLiteral("组号%1：发布表明细不能为空！").arg(group.at(0).toString()));
    }
    for (const QVariantList &subscription : catalogue.subscriptions) {
        const int number = catalogue.subscriptionLine(subscription);
        if (isBlankText(subscription.at(1)))
            refusals.add(number, QStringLiteral("站点编码不能为空"));
        else if (!catalogue.groupLine(subscription.at(0)))
            refusals.add(number, QStringLiteral("站点%1订阅的组号%2没有group行")
                                     .arg(subscription.at(1).toString(), subscription.at(0).toString()));
    }
}

} // namespace

// Returns 0 for a group without a line, which checkRows uses as the test for a missing group.
int Catalogue::groupLine(const QVariant &groupNo) const
{
    return lines.value(rowKey(QStringLiteral("group"), {0}, {groupNo}));
}

int Catalogue::tableLine(const QVariant &table) const
{
    // The key reads field 1 only; the empty value in front just puts the name in that position.
    return lines.value(rowKey(QStringLiteral("table"), {1}, {QVariant(), table}));
}

int Catalogue::subscriptionLine(const QVariantList &row) const
{
    return lines.value(rowKey(QStringLiteral("subscription"), {0, 1}, row));
}

// Leaves the line numbers out, since read() records none and its result must still equal a parsed
// one. The lists are compared in order, so both sides have to be sorted.
bool Catalogue::operator==(const Catalogue &other) const
{
    return groups == other.groups && tables == other.tables && subscriptions == other.subscriptions
        && sites == other.sites;
}

Catalogue read(TADOConnection *connection)
{
    Catalogue catalogue;
    catalogue.groups = readRows(connection, QStringLiteral("select * from pub_group"), groupColumns);
    catalogue.tables = readRows(connection, QStringLiteral("select * from pub_table"), tableColumns);
    catalogue.subscriptions = readRows(connection, QStringLiteral("select * from sub_bm"), subscriptionColumns);
    catalogue.sites = readRows(connection, QStringLiteral("select bm_code, bm_name from shop"), siteColumns);
    sortRows(catalogue);
    return catalogue;
}

// Writes the rows in the order they stand and does not sort them. The line end after the last row
// is needed, because parse() takes a row without one as cut short.
QString format(const Catalogue &catalogue)
{
    QString text = headerLine + u'\n';
    for (const QString &row : lines(catalogue, true))
        text += row + u'\n';
    return text;
}

Catalogue parse(const QString &text)
{
    const QStringList all = textLines(text);
    if (std::all_of(all.cbegin(), all.cend(), [](const QString &row) { return Text::trim(row).isEmpty(); }))
        throw Exception(QStringLiteral("文件是空的，不是发布配置的导出文件"));
    if (!all.first().startsWith(headerStart))
        throw Exception(QStringLiteral("第1行不是“%1”：不是发布配置的导出文件").arg(headerStart));
    // An export ends every line: a last row without its end was cut short,
    // and the rows after it (subscriptions an import would delete) are lost.
    const QString &last = all.last();
    // Splitting a text that ends with a line end leaves an empty last element; anything else there
    // is an unfinished line. A comment may stand there, as it carries no row.
    if (!last.isEmpty() && !last.startsWith(u'#'))
        throw Exception(QStringLiteral("第%1行：没有行尾，文件可能在这一行被截断").arg(all.size()));
    Catalogue catalogue;
    Refusals refusals;
    for (qsizetype n = 1; n < all.size(); ++n) {
        const QString &row = all.at(n);
        if (!row.isEmpty() && !row.startsWith(u'#'))
            readLine(row, int(n + 1), catalogue, refusals);
    }
    // Runs after all lines are read, so a table or subscription may stand before its group in the
    // text.
    checkRows(catalogue, refusals);
    refusals.throwAny();
    sortRows(catalogue);
    return catalogue;
}

// Compares whole lines, so a row with one changed field appears twice, with its old text under "-
// " and its new text under "+ ". All removals come before the additions. Sites are left out on
// both sides.
QStringList changes(const Catalogue &current, const Catalogue &wanted)
{
    const QStringList before = lines(current, false);
    const QStringList after = lines(wanted, false);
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

} // namespace CatalogueFile

#include "systemviews.h"

#include "catalogtables.h"
#include "lexer.h"
#include "session_p.h"

namespace Server::Internal {

namespace {

QString viewName(const char *view, const QString &schema)
{
    // The schema is folded to lower case, so Main and main lead to one view, sysobjects$main.
    return QStringLiteral("temp.") + quoteName(QLatin1String(view) + u'$' + schema.toLower());
}

} // namespace

QString systemView(const QString &table, const QString &schema, bool query)
{
    const QString t = table.toLower();
    // A query reads sysproperties through a table of the temp schema too; a
    // statement that writes it or changes it names the table itself.
    if (query && t == QLatin1String("sysproperties"))
        return viewName("sysproperties", schema);
    if (t == QLatin1String("systypes"))
        return QStringLiteral("temp.systypes");
    // The catalog tables themselves, not views over them, so that a join's
    // condition on the id reaches them also where SQLite would not look into
    // a view (the right side of a LEFT JOIN). They are the temp schema's:
    // a statement that reads them alone is not prepared again when the
    // schema of a database changes.
    if (t == QLatin1String("sysobjects") || t == QLatin1String("syscolumns") || t == QLatin1String("syscomments"))
        return viewName(qPrintable(t), schema);
    return {};
}

QString shownBaseTable(const QString &table)
{
    // The temp schema's tables of a schema: sysobjects$main and so on.
    for (const char *view : {"sysobjects", "syscolumns", "syscomments", "sysproperties"}) {
        const QString prefix = QLatin1String(view) + u'$';
        if (table.startsWith(prefix, Qt::CaseInsensitive))
            return QLatin1String(view);
    }
    return table;
}

bool isPropertiesView(const QString &table, QString *schema)
{
    static const QLatin1String prefix("sysproperties$");
    if (!table.startsWith(prefix, Qt::CaseInsensitive))
        return false;
    *schema = table.mid(prefix.size());
    return true;
}

QString sysSchemaView(const QString &table, const QString &schema)
{
    if (table.compare(QLatin1String("extended_properties"), Qt::CaseInsensitive) == 0)
        return viewName("extended_properties", schema);
    return {};
}

void createCommonViews(SessionPrivate &d)
{
    // The connection was just opened: its temp schema is its own and empty.
    // The procedures it lists are those registered when it opened, in order
    // (sysobjects reads the same list from the session).
    d.exec(QStringLiteral("CREATE TEMP TABLE hq_procedures (name TEXT COLLATE HQCI, ord INTEGER)"), {}, StatementKind::Schema);
    const QList<QByteArray> &procedures = d.procedures();
    for (int i = 0; i < procedures.size(); ++i)
        d.exec(QStringLiteral("INSERT INTO temp.hq_procedures VALUES (?, ?)"), {QString::fromUtf8(procedures.at(i)), i + 1});
    // A table of its own, not a view: a view is copied and compiled again
    // into every statement that names it, which was a third of the cost of
    // the capture trigger's column query.
    d.exec(QStringLiteral("CREATE VIRTUAL TABLE temp.systypes USING hq_systypes"), {}, StatementKind::Schema);
}

void ensureSysProperties(SessionPrivate &d, const QString &schema)
{
    const QString s = quoteName(schema);
    if (!d.scalar(QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE name = 'sysproperties'").arg(s)).isNull())
        return;
    d.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1.sysproperties (id int NOT NULL, smallid int NOT NULL, "
                          "type int NOT NULL DEFAULT 4, name varchar(128) COLLATE HQCI NOT NULL, value text, "
                          "PRIMARY KEY (id, type, smallid, name))")
               .arg(s),
           {}, StatementKind::Schema);
}

void createSystemViews(SessionPrivate &d, const QString &schema)
{
    const QString extendedProperties = viewName("extended_properties", schema);
    // A database attached again (after a restore) replaces its tables.
    for (const char *table : {"sysobjects", "syscolumns", "syscomments", "sysproperties"}) {
        const QString name = viewName(table, schema);
        d.exec(QStringLiteral("DROP TABLE IF EXISTS ") + name, {}, StatementKind::Schema);
        d.exec(QStringLiteral("CREATE VIRTUAL TABLE %1 USING hq_%2(%3)").arg(name, QLatin1String(table), quoteString(schema)),
               {}, StatementKind::Schema);
    }
    d.exec(QStringLiteral("DROP VIEW IF EXISTS ") + extendedProperties, {}, StatementKind::Schema);
    // Extended properties of tables and columns are class 1 (object or column).
    d.exec(QStringLiteral("CREATE TEMP VIEW %2 AS SELECT 1 AS class, 'OBJECT_OR_COLUMN' AS class_desc, id AS major_id, "
                          "smallid AS minor_id, name, value FROM %1")
               .arg(viewName("sysproperties", schema), extendedProperties),
           {}, StatementKind::Schema);
}

} // namespace Server::Internal

#include "systemviews.h"

#include "lexer.h"
#include "procedures.h"
#include "session_p.h"

namespace Server::Internal {

namespace {

constexpr qint64 kProcedureIds = 16000000;
constexpr qint64 kDefaultIds = 12000000;

QString viewName(const char *view, const QString &schema)
{
    return QStringLiteral("temp.") + quoteName(QLatin1String(view) + u'$' + schema.toLower());
}

} // namespace

QString systemView(const QString &table, const QString &schema)
{
    const QString t = table.toLower();
    if (t == QLatin1String("systypes"))
        return QStringLiteral("temp.systypes");
    if (t == QLatin1String("sysobjects") || t == QLatin1String("syscolumns") || t == QLatin1String("syscomments"))
        return viewName(t.toLatin1().constData(), schema);
    return {};
}

QString sysSchemaView(const QString &table, const QString &schema)
{
    if (table.compare(QLatin1String("extended_properties"), Qt::CaseInsensitive) == 0)
        return viewName("extended_properties", schema);
    return {};
}

void createCommonViews(SessionPrivate &d)
{
    d.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS hq_procedures (name TEXT COLLATE HQCI, ord INTEGER)"));
    d.exec(QStringLiteral("DELETE FROM temp.hq_procedures"));
    const QStringList procedures = procedureNames();
    for (int i = 0; i < procedures.size(); ++i)
        d.exec(QStringLiteral("INSERT INTO temp.hq_procedures VALUES (?, ?)"), {procedures.at(i), i + 1});
    d.exec(QStringLiteral(
        "CREATE TEMP VIEW IF NOT EXISTS systypes AS SELECT column1 COLLATE HQCI AS name, column2 AS xtype, "
        "column3 AS xusertype, column4 AS length, 0 AS status, 1 AS uid FROM (VALUES "
        "('bigint',127,127,8),('binary',173,173,8000),('bit',104,104,1),('char',175,175,8000),"
        "('datetime',61,61,8),('decimal',106,106,17),('float',62,62,8),('image',34,34,16),"
        "('int',56,56,4),('money',60,60,8),('nchar',239,239,8000),('ntext',99,99,16),"
        "('numeric',108,108,17),('nvarchar',231,231,8000),('real',59,59,4),('smalldatetime',58,58,4),"
        "('smallint',52,52,2),('smallmoney',122,122,4),('sql_variant',98,98,8016),('sysname',231,256,256),"
        "('text',35,35,16),('timestamp',189,189,8),('tinyint',48,48,1),('uniqueidentifier',36,36,16),"
        "('varbinary',165,165,8000),('varchar',167,167,8000))"));
}

void ensureSysProperties(SessionPrivate &d, const QString &schema)
{
    const QString s = quoteName(schema);
    if (!d.scalar(QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE name = 'sysproperties'").arg(s)).isNull())
        return;
    d.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1.sysproperties (id int NOT NULL, smallid int NOT NULL, "
                          "type int NOT NULL DEFAULT 4, name varchar(128) COLLATE HQCI NOT NULL, value text, "
                          "PRIMARY KEY (id, type, smallid, name))")
               .arg(s));
}

void createSystemViews(SessionPrivate &d, const QString &schema, const QString &, int seq)
{
    const QString s = quoteName(schema);
    const QString base = QString::number(qint64(seq) * 16777216);
    const QString userObjects = QStringLiteral("name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    const QString sysobjects = viewName("sysobjects", schema);
    const QString syscolumns = viewName("syscolumns", schema);
    const QString syscomments = viewName("syscomments", schema);
    const QString extendedProperties = viewName("extended_properties", schema);
    for (const QString &view : {sysobjects, syscolumns, syscomments, extendedProperties})
        d.exec(QStringLiteral("DROP VIEW IF EXISTS ") + view);

    // Each change-capture trigger is kept as one SQLite trigger per operation
    // (tr_T$ins, tr_T$upd, tr_T$del); the view shows them as the one trigger tr_T.
    d.exec(QStringLiteral(
               "CREATE TEMP VIEW %2 AS SELECT name COLLATE HQCI AS name, id, xtype COLLATE HQCI AS xtype, "
               "xtype COLLATE HQCI AS type, 1 AS uid, parent_obj, 0 AS status, 0 AS category FROM ("
               "SELECT name, %3 + rowid AS id, CASE WHEN type = 'view' THEN 'V' WHEN name = 'sysproperties' THEN 'S' "
               "ELSE 'U' END AS xtype, 0 AS parent_obj FROM %1.sqlite_master WHERE type IN ('table','view') AND %4 "
               "UNION ALL SELECT CASE WHEN instr(t.name, '$') > 0 THEN substr(t.name, 1, instr(t.name, '$') - 1) "
               "ELSE t.name END, %3 + min(t.rowid), 'TR', %3 + ifnull((SELECT u.rowid FROM %1.sqlite_master u "
               "WHERE u.type = 'table' AND u.name = t.tbl_name), 0) FROM %1.sqlite_master t WHERE t.type = 'trigger' "
               "GROUP BY 1 "
               "UNION ALL SELECT name, %3 + %5 + ord, 'P', 0 FROM temp.hq_procedures)")
               .arg(s, sysobjects, base, userObjects)
               .arg(kProcedureIds));
    d.exec(QStringLiteral(
               "CREATE TEMP VIEW %2 AS SELECT %3 + m.rowid AS id, p.name COLLATE HQCI AS name, p.cid + 1 AS colid, "
               "hq_xtype(p.type) AS xtype, hq_xtype(p.type) AS xusertype, hq_typelength(p.type) AS length, "
               "CASE WHEN p.\"notnull\" OR p.pk > 0 THEN 0 ELSE 1 END AS isnullable, "
               "CASE WHEN p.dflt_value IS NULL THEN 0 ELSE %3 + %4 + m.rowid * 100 + p.cid END AS cdefault, "
               "0 AS domain, 0 AS number, 0 AS status "
               "FROM %1.sqlite_master m JOIN pragma_table_info(m.name, '%5') p "
               "WHERE m.type IN ('table','view') AND m.%6")
               .arg(s, syscolumns, base)
               .arg(kDefaultIds)
               .arg(QString(schema).replace(u'\'', QLatin1String("''")), userObjects));
    // Extended properties of tables and columns are class 1 (object or column).
    d.exec(QStringLiteral("CREATE TEMP VIEW %2 AS SELECT 1 AS class, 'OBJECT_OR_COLUMN' AS class_desc, id AS major_id, "
                          "smallid AS minor_id, name, value FROM %1.sysproperties")
               .arg(s, extendedProperties));
    d.exec(QStringLiteral(
               "CREATE TEMP VIEW %2 AS SELECT %3 + rowid AS id, 0 AS number, 1 AS colid, sql AS text "
               "FROM %1.sqlite_master WHERE type IN ('view','trigger') "
               "UNION ALL SELECT %3 + %4 + m.rowid * 100 + p.cid, 0, 1, '(' || p.dflt_value || ')' "
               "FROM %1.sqlite_master m JOIN pragma_table_info(m.name, '%5') p "
               "WHERE m.type = 'table' AND p.dflt_value IS NOT NULL AND m.%6")
               .arg(s, syscomments, base)
               .arg(kDefaultIds)
               .arg(QString(schema).replace(u'\'', QLatin1String("''")), userObjects));
}

} // namespace Server::Internal

// sysobjects, syscolumns and syscomments answer from the objects a query names. Each
// case compares a query's rows with the same query over reference views
// that join every table's column list, as the views were first defined,
// also after schema changes of this and of another connection.

#include "serverfixture.h"

#include <QRegularExpression>

// Runs a query against the catalog tables and again against temporary ref_ views computed straight
// from SQLite's own schema, and requires the same rows. Qt Test calls init() before each data row,
// so every case starts with a new database, its triggers, the reference views and one read of the
// catalog. sameRows() then makes one schema change and compares, which exposes any answer still
// left from the first read. The last test uses no reference view: it checks fixed texts for two
// defaults whose computed ids coincide. The fixture in f is shared by all helpers and is replaced
// for each case.
class TstCatalogTables : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ServerFixture> f;

    // Builds 120 columns, c0 to c119, each with its own number as default, so a default's text
    // tells which column it came from. More than 100 columns are needed: default ids leave room
    // for 100 columns per table, and c100 onward run into the ids of the next rowid.
    static QString wideTable()
    {
        QStringList columns;
        for (int c = 0; c < 120; ++c)
            columns << QStringLiteral("c%1 int null default %1").arg(c);
        return QStringLiteral("create table wide (") + columns.join(QLatin1String(", ")) + u')';
    }

    // The reference views, built from every table's column list.
    void createReferenceViews()
    {
        createReferenceObjects();
        // Ids of one database start at its user_version times 16777216 (2 to the 24th): a
        // user_version of 3 gives 50331648. The number is written into the view text, so the views
        // keep the base that held when they were created.
        const QString base = QString::number(f->session->executeNative(QStringLiteral("PRAGMA main.user_version"))
                                                 .resultSets.first().value(0, 0).toLongLong() * 16777216);
        // An underscore alone matches any character in LIKE, so it is escaped to exclude just the
        // names that begin with "sqlite_".
        const QString user = QStringLiteral("m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
        // SQLite counts columns from 0, hence cid + 1 for colid. A primary key column counts as
        // not nullable even if its notnull flag is unset. A default's id is base + 12000000 +
        // rowid * 100 + cid, so cid 2 of the table at rowid 5 gets base + 12000502; 0 means no
        // default. TEMP keeps the view out of main.sqlite_master, so it does not list itself.
        f->session->executeNative(QStringLiteral(
            "CREATE TEMP VIEW ref_syscolumns AS SELECT %1 + m.rowid AS id, p.name COLLATE HQCI AS name, p.cid + 1 AS colid, "
            "hq_xtype(p.type) AS xtype, hq_xtype(p.type) AS xusertype, hq_typelength(p.type) AS length, "
            "CASE WHEN p.\"notnull\" OR p.pk > 0 THEN 0 ELSE 1 END AS isnullable, "
            "CASE WHEN p.dflt_value IS NULL THEN 0 ELSE %1 + 12000000 + m.rowid * 100 + p.cid END AS cdefault, "
            "0 AS domain, 0 AS number, 0 AS status FROM main.sqlite_master m JOIN pragma_table_info(m.name, 'main') p "
            "WHERE m.type IN ('table','view') AND %2").arg(base, user));
        // Two kinds of text share the view: the SQL of views and triggers under the object's own
        // id, and column defaults in parentheses under the id that cdefault holds. The default
        // formula must stay equal to the one in ref_syscolumns, or joins from cdefault to id find
        // nothing.
        f->session->executeNative(QStringLiteral(
            "CREATE TEMP VIEW ref_syscomments AS SELECT %1 + rowid AS id, 0 AS number, 1 AS colid, sql AS text "
            "FROM main.sqlite_master WHERE type IN ('view','trigger') "
            "UNION ALL SELECT %1 + 12000000 + m.rowid * 100 + p.cid, 0, 1, '(' || p.dflt_value || ')' "
            "FROM main.sqlite_master m JOIN pragma_table_info(m.name, 'main') p "
            "WHERE m.type = 'table' AND p.dflt_value IS NOT NULL AND %2").arg(base, user));
    }

    void createReferenceObjects()
    {
        const QString base = QString::number(f->session->executeNative(QStringLiteral("PRAGMA main.user_version"))
                                                 .resultSets.first().value(0, 0).toLongLong() * 16777216);
        // Trigger names are cut at the first '$', so 'a$b' is listed as 'a'; GROUP BY 1 then
        // merges triggers with the same cut name into one row with the lowest rowid. Its
        // parent_obj is the id of the table it belongs to, or the bare base if no table has that
        // name. Procedures are numbered from base + 16000000, above the default ids as long as
        // rowids stay below 40000.
        f->session->executeNative(QStringLiteral(
            "CREATE TEMP VIEW ref_sysobjects AS SELECT name COLLATE HQCI AS name, id, xtype COLLATE HQCI AS xtype, "
            "xtype COLLATE HQCI AS type, 1 AS uid, parent_obj, 0 AS status, 0 AS category FROM ("
            "SELECT name, %1 + rowid AS id, CASE WHEN type = 'view' THEN 'V' WHEN name = 'sysproperties' THEN 'S' "
            "ELSE 'U' END AS xtype, 0 AS parent_obj FROM main.sqlite_master WHERE type IN ('table','view') AND "
            "name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
            "UNION ALL SELECT CASE WHEN instr(t.name, '$') > 0 THEN substr(t.name, 1, instr(t.name, '$') - 1) "
            "ELSE t.name END, %1 + min(t.rowid), 'TR', %1 + ifnull((SELECT u.rowid FROM main.sqlite_master u "
            "WHERE u.type = 'table' AND u.name = t.tbl_name), 0) FROM main.sqlite_master t WHERE t.type = 'trigger' "
            "GROUP BY 1 UNION ALL SELECT name, %1 + 16000000 + ord, 'P', 0 FROM temp.hq_procedures)").arg(base));
    }

    static QString referenceQuery(QString query)
    {
        // The word boundaries keep a name that already has the ref_ prefix from matching, since an
        // underscore counts as a word character. The match is case-sensitive, so queries must
        // write the three names in lower case.
        static const QRegularExpression views(QStringLiteral("\\b(sysobjects|syscolumns|syscomments)\\b"));
        return query.replace(views, QStringLiteral("ref_\\1"));
    }

    // Makes the schema change that a data row names. The texts must equal those in
    // sameRows_data(): an unknown one, like "none", matches no branch and changes nothing.
    void applyChange(const QString &how)
    {
        if (how == QLatin1String("column added"))
            f->session->execute(QStringLiteral("alter table sale_order add extra varchar(10) null default 'x'"));
        else if (how == QLatin1String("table dropped"))
            f->session->execute(QStringLiteral("drop table stock_detail"));
        else if (how == QLatin1String("table created and rolled back")) {
            f->session->beginTransaction();
            f->session->execute(QStringLiteral("create table t_new (k int not null primary key default 5)"));
            // Reads while the uncommitted table exists, so that an answer containing t_new may be
            // kept; the rollback must then make it disappear again.
            f->rows(QStringLiteral("select * from syscolumns; select * from sysobjects where name = 't_new'"));
            f->session->rollback();
        } else if (how == QLatin1String("column added by another connection")) {
            // The temporary session is destroyed at the end of the statement, so the change comes
            // from a connection that is gone before the rows are compared.
            Server::Session(f->dir.path(), QStringLiteral("zndata"))
                .execute(QStringLiteral("alter table sale_order add extra varchar(10) null default 'x'"));
        } else if (how == QLatin1String("another connection")) {
            Server::Session other(f->dir.path(), QStringLiteral("zndata"));
            other.execute(QStringLiteral("create table t_other (k varchar(5) not null default 'k')"));
            other.execute(QStringLiteral("exec cp_create_trigger 't_other', 'k', ' a.k=b.k', "
                                         "' '' 1=1 ''+'' and ''+ ''k=''+convert(varchar(40),m.k) '"));
        }
    }

private Q_SLOTS:
    void init()
    {
        // The order of the tables matters: after_wide directly follows wide, which has no key and
        // so no index of its own, and therefore takes the next rowid. Any object created between
        // them would end the id overlap that the last test relies on.
        f = std::make_unique<ServerFixture>(
            QStringLiteral("create table sale_order (bill_no int not null, bill_date datetime not null, "
                           "shop_code varchar(10) not null default 'S', total money null default 0, "
                           "note nvarchar(20) null, primary key (bill_no, shop_code))\nGO\n")
            + wideTable()
            + QStringLiteral("\nGO\ncreate table after_wide (a int null default 1, b int null default 2)\nGO\n"
                             "create table stock_detail (id int identity(1,1) primary key, bm_code varchar(20) not null)\nGO\n"
                             "create view v_sale as select bill_no from sale_order\nGO\n"
                             "create table [odd$name] (k int not null primary key)"));
        f->session->execute(QStringLiteral("exec cp_create_trigger 'odd$name', 'k', ' a.k=b.k', "
                                           "' '' 1=1 ''+'' and ''+ ''k=''+convert(varchar(40),m.k) '"));
        f->session->execute(QStringLiteral("exec cp_create_trigger 'sale_order', 'bill_no', ' a.bill_no=b.bill_no', "
                                           "' '' 1=1 ''+'' and ''+ ''bill_no=''+convert(varchar(40),m.bill_no) '"));
        // The reference views first: creating them changes the schema,
        // which would forget what the read below keeps.
        createReferenceViews();
        // Read once before every change, so that whatever is kept is stale.
        f->rows(QStringLiteral("select * from sysobjects; select * from sysobjects where name = 't_other'; "
                               "select * from sysobjects where name = 'stock_detail'; select * from sysobjects where name = 't_new'; "
                               "select * from syscolumns; select * from syscomments"));
    }

    void cleanup() { f.reset(); }

    void sameRows_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("query");
        const QStringList changes = {QStringLiteral("none"), QStringLiteral("column added"), QStringLiteral("table dropped"),
                                     QStringLiteral("table created and rolled back"), QStringLiteral("another connection"),
                                     QStringLiteral("column added by another connection")};
        // Besides plain reads, the list covers ids given as text, null and the ends of the 64-bit
        // range, where working back from an id to a rowid could overflow. Names come in other
        // case, with trailing blanks, as a number, and for objects that exist only after some of
        // the changes. Joins and subqueries take the id from another table instead of a literal.
        const QStringList queries = {
            QStringLiteral("select * from syscolumns"),
            QStringLiteral("select * from syscomments"),
            QStringLiteral("select * from syscolumns where id = object_id('sale_order')"),
            QStringLiteral("select * from syscolumns where id = object_id('v_sale')"),
            QStringLiteral("select * from syscolumns where id = object_id('sqlite_sequence')"),
            QStringLiteral("select * from syscolumns where id = '0'"),
            QStringLiteral("select * from syscolumns where id = null"),
            QStringLiteral("select * from syscolumns where id = 9223372036854775807"),
            QStringLiteral("select * from syscolumns where id = -9223372036854775807"),
            QStringLiteral("select * from syscolumns c where c.id in (select id from sysobjects where type = 'U')"),
            QStringLiteral("select o.name, c.name, c.colid from sysobjects o left join syscolumns c on o.id = c.id "
                           "where o.name = 'sale_order'"),
            QStringLiteral("select o.name, c.name, m.text from sysobjects o join syscolumns c on o.id = c.id "
                           "left join syscomments m on c.cdefault = m.id where o.name in ('wide', 'after_wide', 't_other') order by 1, 2, 3"),
            QStringLiteral("select * from syscomments where id = (select cdefault from syscolumns "
                           "where id = object_id('wide') and name = 'c101')"),
            QStringLiteral("select * from syscomments where id = object_id('tr_sale_order')"),
            QStringLiteral("select * from syscomments where id = object_id('v_sale')"),
            QStringLiteral("select * from syscomments where id = 9223372036854775807"),
            QStringLiteral("select count(*) from syscolumns a, syscolumns b where a.id = b.id and a.name = b.name"),
            QStringLiteral("select name from syscolumns where id = object_id('t_other') and name = 'K'"),
            QStringLiteral("select * from sysobjects"),
            QStringLiteral("select * from sysobjects where name = 'SALE_ORDER  '"),
            QStringLiteral("select * from sysobjects where name = 'tr_sale_order' and type = 'TR'"),
            QStringLiteral("select * from sysobjects where name = 'tr_odd'"),
            QStringLiteral("select * from sysobjects where name = 'cp_create_trigger'"),
            QStringLiteral("select * from sysobjects where name = 't_other'"),
            QStringLiteral("select * from sysobjects where name = 'sqlite_sequence'"),
            QStringLiteral("select * from sysobjects where name = 5 or name is null"),
            QStringLiteral("select * from sysobjects where name like 'tr%'"),
            QStringLiteral("select * from sysobjects where name = 'no such object'"),
            QStringLiteral("select o.name, p.name from sysobjects o join sysobjects p on o.parent_obj = p.id"),
            QStringLiteral("select * from sysobjects where name in ('v_sale', 'wide') order by id"),
            QStringLiteral("select * from sysobjects where name = 't_new'"),
            QStringLiteral("select * from sysobjects where name = 'stock_detail'"),
        };
        for (const QString &change : changes) {
            // Crosses 6 changes with 32 queries into 192 rows. A row's name holds the query's
            // position counted from 1, so inserting a query renumbers the ones after it.
            for (int q = 0; q < queries.size(); ++q)
                QTest::addRow("%s, query %d", qPrintable(change), q + 1) << change << queries.at(q);
        }
    }

    void sameRows()
    {
        QFETCH(QString, change);
        QFETCH(QString, query);
        applyChange(change);
        // The catalog is read before the reference, so nothing the reference query does can
        // refresh an outdated answer first.
        const QStringList rows = f->rows(query);
        QCOMPARE(rows, f->rows(referenceQuery(query)));
    }

    // With wide at rowid r, c100 gets r * 100 + 100, which equals (r + 1) * 100 + 0, the value for
    // column a of after_wide. Looking up that id must therefore return both defaults, 100 from
    // wide and 1 from after_wide, and not stop at the first match.
    void ambiguousDefaultIdsGiveEveryMatch()
    {
        // wide's column 100 and after_wide's column 0 share an id.
        const QVariant id = f->scalar(QStringLiteral("select cdefault from syscolumns where id = object_id('after_wide') "
                                                     "and name = 'a'"));
        QCOMPARE(f->rows(QStringLiteral("select text from syscomments where id = ?"), {id}),
                 (QStringList{QStringLiteral("(100)"), QStringLiteral("(1)")}));
    }
};

QTEST_GUILESS_MAIN(TstCatalogTables)
#include "tst_catalogtables.moc"

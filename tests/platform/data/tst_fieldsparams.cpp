// Fields (persistent and default, sizes, set-text) and query parameters.
#include "fixture.h"

#include "platform/data/tfield.h"
#include "platform/data/tparameters.h"

// Exercises the SQL marker parser, the parameter list of a query, and the field objects of a
// dataset. Each slot ending in _data fills a table, and QTest runs the slot of the same name
// without the suffix once per row. The parser test works on plain strings, while the others build
// their own Fixture and send their statements through its admin connection. Where a failure is
// expected, errorOf turns it into text, and an empty text means that nothing was thrown.
class TestFieldsParams : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseParameters_data();
    void parseParameters();
    void parameterValuesRoundTrip_data();
    void parameterValuesRoundTrip();
    void parametersFollowSqlText();
    void defaultFieldTypes();
    void persistentFields();
    void persistentMismatch_data();
    void persistentMismatch();
    void gbkSizeRefused_data();
    void gbkSizeRefused();
    void setTextRunsHandler();
};

void TestFieldsParams::parseParameters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("plain") << "select * from t where a=:a and b = :b_2" << "select * from t where a=? and b = ?"
                           << QStringList{"a", "b_2"};
    // The parser reports one name per marker, spelled as written, so x and X both appear. Folding
    // them into one parameter is left to the parameter list, as parameterValuesRoundTrip shows.
    QTest::newRow("repeated") << "where a=:x or b=:X" << "where a=? or b=?" << QStringList{"x", "X"};
    QTest::newRow("literal") << "where a=':no' and b=:yes" << "where a=':no' and b=?" << QStringList{"yes"};
    // The doubled quote stands for one quote inside the literal, so :no still lies within it and
    // stays as text.
    QTest::newRow("doubled quote") << "where a='it''s :no' and b=:yes" << "where a='it''s :no' and b=?"
                                   << QStringList{"yes"};
    // The comment ends at the line break, so the marker on the next line counts again.
    QTest::newRow("line comment") << "select 1 -- :no\nwhere b=:yes" << "select 1 -- :no\nwhere b=?"
                                  << QStringList{"yes"};
    QTest::newRow("block comment") << "select /* :no */ :yes" << "select /* :no */ ?" << QStringList{"yes"};
    QTest::newRow("bracketed name") << "select [a:no] from t" << "select [a:no] from t" << QStringList{};
    // The two colons before a function name are no marker, but :p in its argument list is one.
    QTest::newRow("double colon") << "select * from ::fn_x(:p)" << "select * from ::fn_x(?)" << QStringList{"p"};
    // A colon with no name after it stays in the text and adds nothing to the names.
    QTest::newRow("lone colon") << "select ': ' , : from t" << "select ': ' , : from t" << QStringList{};
    QTest::newRow("chinese name") << "where a=:组号" << "where a=?" << QStringList{"组号"};
    QTest::newRow("nested block comment") << "select /* a /* b */ :no */ :yes" << "select /* a /* b */ :no */ ?"
                                          << QStringList{"yes"};
    // A doubled ] is part of the bracketed name, which therefore runs on to the ] after :no.
    QTest::newRow("a doubled ] inside a name") << "select [a]]:no] from t where b=:yes"
                                               << "select [a]]:no] from t where b=?" << QStringList{"yes"};
}

void TestFieldsParams::parseParameters()
{
    QFETCH(QString, text);
    QFETCH(QString, sql);
    QFETCH(QStringList, names);
    // The two results go together by position: the first name belongs to the first question mark
    // that replaced a marker, and so on.
    const Data::ParsedSql parsed = Data::parseParameters(text);
    QCOMPARE(parsed.sql, sql);
    QCOMPARE(parsed.names, names);
}

void TestFieldsParams::parameterValuesRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("quote") << QStringLiteral("O'Brien's");
    QTest::newRow("semicolon and comment") << QStringLiteral("a; drop table pub_group; --");
    QTest::newRow("chinese") << QStringLiteral("总部复制管理");
    // A value that itself holds a marker, a question mark and a quote must come back unchanged, so
    // values may not be scanned for markers.
    QTest::newRow("marker text") << QStringLiteral(":group_no ? '");
}

// Stores the value with one statement and looks it up with another, so it passes through a
// parameter both as data and in a comparison.
void TestFieldsParams::parameterValuesRoundTrip()
{
    QFETCH(QString, value);
    Fixture fx;
    TADOQuery q;
    q.SetConnection(fx.admin.get());
    q.SQL().Add(QStringLiteral("insert into pub_group (group_no, group_name) values (:no, :name)"));
    q.Parameters().ParamByName(QStringLiteral("no"))->SetValue(QStringLiteral("GX"));
    q.Parameters().ParamByName(QStringLiteral("name"))->SetValue(value);
    q.ExecSQL();
    QCOMPARE(q.RowsAffected(), 1);

    q.SQL().Clear();
    q.SQL().Add(QStringLiteral("select group_no from pub_group where group_name=:name or group_name=:NAME"));
    // The new text has replaced the old list: no is gone, and :name and :NAME share one parameter,
    // since names are matched without regard to case. The single SetValue below fills both
    // markers.
    QCOMPARE(q.Parameters().Count(), 1);
    q.Parameters().ParamByName(QStringLiteral("name"))->SetValue(value);
    q.Open();
    QCOMPARE(q.RecordCount(), 1);
    QCOMPARE(q.FieldByName(QStringLiteral("group_no"))->AsString(), QStringLiteral("GX"));
    // Three rows from the fixture and the inserted one make 4. For the value with the drop
    // statement in it, this also shows that the table is still there.
    QCOMPARE(fx.rows(QStringLiteral("select count(*) from pub_group")), QStringList{QStringLiteral("4")});
}

void TestFieldsParams::parametersFollowSqlText()
{
    Fixture fx;
    TADOQuery q;
    q.SetConnection(fx.admin.get());
    q.SQL().SetText(QStringLiteral("select * from pub_group where group_no=:g"));
    // The parameter exists as soon as the text is set, before the query is opened, so values can
    // be given first.
    QVERIFY(q.Parameters().FindParam(QStringLiteral("g")));
    q.Parameters().ParamByName(QStringLiteral("g"))->SetValue(QStringLiteral("G2"));
    q.Open();
    QCOMPARE(q.FieldByName(QStringLiteral("group_name"))->AsString(), QStringLiteral("二组"));
    q.Close();
    q.SQL().Clear();
    q.SQL().Add(QStringLiteral("select * from pub_group where type=:t"));
    // The two lookups differ on an unknown name: FindParam returns null, while ParamByName throws.
    QVERIFY(!q.Parameters().FindParam(QStringLiteral("g")));
    QVERIFY(!errorOf([&] { q.Parameters().ParamByName(QStringLiteral("g")); }).isEmpty());
}

// With no fields declared, opening the query makes one field for each column and picks its class
// by the column type: varchar gives TStringField, bit TBooleanField and int TIntegerField.
void TestFieldsParams::defaultFieldTypes()
{
    Fixture fx;
    auto q = fx.query(fx.admin.get(), QStringLiteral("select * from pub_group order by group_no"));
    QCOMPARE(q->FieldCount(), 4);
    QVERIFY(qobject_cast<TStringField *>(q->FieldByName(QStringLiteral("group_no"))));
    QCOMPARE(q->FieldByName(QStringLiteral("group_no"))->Size(), 30);
    QVERIFY(qobject_cast<TBooleanField *>(q->FieldByName(QStringLiteral("status"))));
    QVERIFY(qobject_cast<TIntegerField *>(q->FieldByName(QStringLiteral("type"))));
    QCOMPARE(q->FieldByName(QStringLiteral("status"))->Value(), QVariant(true));
    QCOMPARE(q->FieldByName(QStringLiteral("type"))->Value(), QVariant(0));
    q->Close();
    // Closing takes the default fields out of the dataset, so pointers got from FieldByName should
    // not be used after it.
    QCOMPARE(q->FieldCount(), 0);
}

void TestFieldsParams::persistentFields()
{
    Fixture fx;
    TADOQuery q;
    q.SetConnection(fx.admin.get());
    // The fields are declared after the query, so they are destroyed before it, while the dataset
    // they are attached to still exists.
    TStringField groupNo(&q);
    groupNo.SetFieldName(QStringLiteral("group_no"));
    groupNo.SetSize(30);
    groupNo.SetDataSet(&q);
    TBooleanField status(&q);
    status.SetFieldName(QStringLiteral("status"));
    status.SetDataSet(&q);
    q.SQL().Add(QStringLiteral("select * from pub_group order by group_no"));
    q.Open();
    // Only the declared fields, in declaration order.
    QCOMPARE(q.FieldCount(), 2);
    QCOMPARE(q.Fields(0), &groupNo);
    QCOMPARE(status.Index(), 1);
    // The select returns this column too, but once fields are declared, a column without one
    // cannot be reached by name.
    QCOMPARE(q.FindField(QStringLiteral("group_name")), nullptr);
    QCOMPARE(groupNo.AsString(), QStringLiteral("G1"));
    QVERIFY(status.AsBoolean());
    q.Close();
    q.Open(); // the same fields bind again
    QCOMPARE(q.FieldByName(QStringLiteral("group_no")), &groupNo);
}

// Each row declares one field against pub_group. An empty error means that the query must open;
// otherwise it is the full message that opening must give.
void TestFieldsParams::persistentMismatch_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("error");
    QTest::newRow("string on bit") << "string" << "status" << 0 << "Type mismatch for field 'status', expecting: String actual: bit";
    QTest::newRow("boolean on int") << "boolean" << "type" << 0 << "Type mismatch for field 'type', expecting: Boolean actual: int";
    QTest::newRow("integer on varchar") << "integer" << "group_name" << 0 << "Type mismatch for field 'group_name', expecting: Integer actual: varchar";
    // The declared size must fit the column even when the type is right: 30 against varchar(80) is
    // refused, 80 against 80 opens.
    QTest::newRow("size 30 on varchar(80)") << "string" << "group_name" << 30 << "Size mismatch for field 'group_name', expecting: 30 actual: 80";
    QTest::newRow("missing column") << "string" << "nosuch" << 0 << "Field 'nosuch' not found";
    QTest::newRow("fitting field") << "string" << "group_name" << 80 << "";
}

void TestFieldsParams::persistentMismatch()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(QString, error);
    Fixture fx;
    TADOQuery q;
    q.SetConnection(fx.admin.get());
    std::unique_ptr<TField> field;
    if (kind == u"string")
        field = std::make_unique<TStringField>();
    else if (kind == u"boolean")
        field = std::make_unique<TBooleanField>();
    else
        field = std::make_unique<TIntegerField>();
    field->SetFieldName(name);
    field->SetSize(size);
    field->SetDataSet(&q);
    q.SQL().Add(QStringLiteral("select * from pub_group"));
    // Declaring a wrong field raises nothing by itself. The check comes with Open, when the actual
    // columns are known, and a refused Open leaves the query inactive.
    QCOMPARE(errorOf([&] { q.Open(); }), error);
    QCOMPARE(q.Active(), error.isEmpty());
}

// The column is varchar(30) and its length counts GBK bytes, one for an ASCII letter and two for a
// Chinese character. So 15 Chinese characters take 30 bytes and fit, and one more letter makes 31.
void TestFieldsParams::gbkSizeRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");
    QTest::newRow("30 ascii") << QString(30, u'a') << true;
    QTest::newRow("31 ascii") << QString(31, u'a') << false;
    QTest::newRow("15 chinese") << QString(15, u'组') << true;
    QTest::newRow("15 chinese and one ascii") << QString(15, u'组') + u'a' << false;
}

void TestFieldsParams::gbkSizeRefused()
{
    QFETCH(QString, text);
    QFETCH(bool, fits);
    Fixture fx;
    auto q = fx.query(fx.admin.get(), QStringLiteral("select * from pub_group order by group_no"));
    q->Edit();
    TField *field = q->FieldByName(QStringLiteral("group_no"));
    // The length is checked when the value is set, not at Post, so the error reaches whoever
    // assigns the value.
    const QString error = errorOf([&] { field->SetAsString(text); });
    QCOMPARE(error, fits ? QString() : QStringLiteral("字段[group_no]的值超过长度30"));
    QCOMPARE(field->AsString(), fits ? text : QStringLiteral("G1")); // never cut
    // Post must also work after a refused value. The row then still has G1, and the query below
    // finds exactly one row under whichever key is expected.
    q->Post();
    QCOMPARE(fx.rows(QStringLiteral("select count(*) from pub_group where group_no=%1")
                         .arg(fits ? QStringLiteral("'") + text + u'\'' : QStringLiteral("'G1'"))),
             QStringList{QStringLiteral("1")});
}

void TestFieldsParams::setTextRunsHandler()
{
    Fixture fx;
    auto q = fx.query(fx.admin.get(), QStringLiteral("select * from pub_group order by group_no"));
    TField *field = q->FieldByName(QStringLiteral("group_no"));
    // With a handler set, SetText leaves the work to it: the handler puts the dataset into edit
    // state and stores the text. It uses SetAsString because SetText would lead back into the
    // handler.
    field->OnSetText = [](TField *sender, const QString &text) {
        if (text == u"G2")
            Abort(); // refused silently: the field keeps its value
        sender->DataSet()->Edit();
        sender->SetAsString(text);
    };
    // errorOf reports an Abort as this fixed text, which tells a silent refusal from an error with
    // a message.
    QCOMPARE(errorOf([&] { field->SetText(QStringLiteral("G2")); }), QStringLiteral("<abort>"));
    QCOMPARE(field->Text(), QStringLiteral("G1"));
    field->SetText(QStringLiteral("G5"));
    QCOMPARE(q->State(), TDataSetState::dsEdit);
    QCOMPARE(field->Text(), QStringLiteral("G5"));
}

QTEST_GUILESS_MAIN(TestFieldsParams)
#include "tst_fieldsparams.moc"

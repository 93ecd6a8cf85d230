// The launchers of the table picker and the key-column picker.
#include "Uhq_copy.h"
#include "Uhq_copy_edit.h"
#include "uprimaryset.h"
#include "replication/core/groupsave.h"

#include "host/core/hostservices.h"

#include "host/core/tznadoquery.h"
#include "platform/core/tsql.h"
#include "platform/data/tfield.h"
#include "platform/ui/grid/tcxgriddbbandedtableview.h"
#include "platform/ui/grid/tcxgridtablecontroller.h"
#include "platform/ui/tcxlistbox.h"

#include <QScopedValueRollback>

#include <memory>


// Works in two passes over the chosen records: the first asks triggerNameRefusal about each name
// without touching zny_pub_table, the second writes the names that passed. If every name is
// refused, the table list stays as it was and only the messages appear.
void TFrmhq_copy::gtv_pub_tabletablenamePropertiesButtonClick(QObject *, int)
{
    std::unique_ptr<TFrmhq_copy_edit> dialog(TFrmMBase::Create<TFrmhq_copy_edit>(this));
    // Both passes read from this query of the dialog, so the dialog has to live until the last row
    // is copied.
    TZNAdoQuery *tables = dialog->zny_xzzd;
    tables->Close();
    tables->SQL().Clear();
    tables->SQL().Add(QStringLiteral(
        "select a.tablename,a.ctablename,a.description  from table_head a where 1=1 and tablename not in "
        "(select tablename from zndata.dbo.pub_table)"));
    tables->Open();
    if (dialog->ShowModal() != mrOk)
        return;

    const QList<int> selected = dialog->grd_xzzd->Controller()->SelectedRecordIndexes();
    const auto copyChoice = [this, tables] {
        strngfld_pub_tabletablename->SetAsString(tables->FieldByName(QStringLiteral("tablename"))->AsString());
        strngfld_pub_tabledescription->SetAsString(tables->FieldByName(QStringLiteral("description"))->AsString());
    };
    // A table whose trigger cannot get its name is not taken.
    QStringList refusals;
    QList<int> taken;
    for (const int record : selected) {
        // Record indexes count from 0 and SetRecNo from 1: index 4 is record 5.
        tables->SetRecNo(record + 1);
        const QString table = tables->FieldByName(QStringLiteral("tablename"))->AsString();
        if (const std::optional<QString> refusal = triggerNameRefusal(GConnect_data, table))
            refusals.append(*refusal);
        else
            taken.append(record);
    }
    // Both sizes count. One table chosen and accepted overwrites the current row; of two chosen
    // with one refused, the remaining one takes the branch below, which deletes the current row
    // and appends a new one.
    if (selected.size() == 1 && taken.size() == 1) {
        zny_pub_table->Edit();
        copyChoice();
    } else if (selected.size() > 1 && !taken.isEmpty()) {
        if (!zny_pub_table->IsEmpty())
            zny_pub_table->Delete();
        // Every chosen table becomes a row; their keys are chosen afterwards,
        // one row after the other, and the save names each row still
        // without keys.
        const QScopedValueRollback<bool> appending(m_pickerAppending, true);
        for (const int record : std::as_const(taken)) {
            tables->SetRecNo(record + 1);
            zny_pub_table->Append();
            // zny_pub_tableBeforePost skips its key check for bookmarks in this set, so a picked
            // row can still be posted without keys once m_pickerAppending has fallen back.
            m_pickedRows.insert(zny_pub_table->Bookmark());
            copyChoice();
        }
    }
    for (const QString &refusal : std::as_const(refusals))
        ZNMsginfo(refusal, QStringLiteral("提示"), ZNMsgInfo);
}

void TFrmhq_copy::gtv_pub_tableColumn1PropertiesButtonClick(QObject *, int)
{
    if (zny_pub_table->IsEmpty())
        return;
    const QString table = strngfld_pub_tabletablename->AsString();
    // The dictionary's not-nullable columns of the table that the table
    // really has (matched by column name).
    zny_field->Close();
    zny_field->SQL().Clear();
    zny_field->SQL().Add(QStringLiteral("select c.fieldname,c.cfieldname"));
    // A database name cannot be a parameter, so it is bracketed into the text; the table name is
    // bound below.
    zny_field->SQL().Add(" from syscolumns a,sysobjects b," + Tsql::bracketed(DictionaryDbName)
                         + ".dbo.table_detail c");
    zny_field->SQL().Add(QStringLiteral(
        " where a.id=b.id and b.name=c.tablename and a.name=c.fieldname and c.cannull=0 and b.name=:tablename"));
    // Columns that the joins return more than once become a single candidate.
    zny_field->SQL().Add(QStringLiteral(" group by c.fieldname,c.cfieldname"));
    zny_field->Parameters().ParamByName(QStringLiteral("tablename"))->SetValue(table);
    zny_field->Open();
    if (zny_field->IsEmpty())
        return;

    std::unique_ptr<TFrmprimaryset> dialog(TFrmMBase::Create<TFrmprimaryset>(this));
    dialog->candidates()->clear();
    for (zny_field->First(); !zny_field->Eof(); zny_field->Next()) {
        // Each candidate reads "fieldname|cfieldname", the column name before the bar.
        dialog->candidates()->addItem(zny_field->FieldByName(QStringLiteral("fieldname"))->AsString() + u'|'
                                      + zny_field->FieldByName(QStringLiteral("cfieldname"))->AsString());
    }
    if (dialog->ShowModal() != mrOk)
        return;
    // The row enters edit state only after OK, so a cancelled dialog leaves it unchanged. The
    // dialog's key list replaces the earlier one as a whole.
    zny_pub_table->Edit();
    strngfld_pub_tableisnullable->SetAsString(dialog->keyList());
}

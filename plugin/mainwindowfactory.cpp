#include "mainwindowfactory.h"

#include "framework/uM4Base.h"
#include "host/core/hostservices.h"
#include "host/core/tznadoquery.h"
#include "platform/data/tfield.h"

namespace {

// Stands in for the replication main window until it is built: a dialog
// base window with the main window's name and caption, an MDI child that
// reads the dictionary database name as the main window does.
class TFrmhq_copy_stub final : public TFrmM4Base
{
public:
    explicit TFrmhq_copy_stub(QObject *owner)
        : TFrmM4Base(owner)
    {
        SetFormStyle(TFormStyle::fsMDIChild);
    }

    void InitForm() override
    {
        TFrmM4Base::InitForm();
        GQry_temp_data->Close();
        GQry_temp_data->SQL().Clear();
        GQry_temp_data->SQL().Add(
            QStringLiteral("select strvalue from sys_config(nolock)  where syscode='zndata'"));
        GQry_temp_data->Open();
        DictionaryDbName = GQry_temp_data->IsEmpty()
                               ? QString()
                               : GQry_temp_data->FieldByName(QStringLiteral("strvalue"))->AsString();
        GQry_temp_data->Close();
    }

    QString DictionaryDbName;
};

} // namespace

TFrmMBase *createMainWindow(QObject *owner)
{
    return TFrmMBase::Create<TFrmhq_copy_stub>(owner, QStringLiteral("Frmhq_copy"),
                                               QStringLiteral("总部复制管理"));
}

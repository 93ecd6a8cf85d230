// The data clipboard: the grid rows of a view copied into the host's
// clipboard table under a topic.
#include "uMBase.h"
#include "platform/core/tsql.h"
#include "gridmenu_p.h"
#include "ucopytoclip.h"

#include "host/core/hostservices.h"
#include "host/core/tuser.h"
#include "host/core/tznadoquery.h"
#include "platform/core/exception.h"
#include "platform/core/text.h"
#include "platform/data/tadotransaction.h"
#include "platform/ui/grid/tcxgriddbbandedcolumn.h"
#include "platform/ui/grid/tcxgriddbbandedtableview.h"
#include "platform/ui/grid/tcxgriddbdatacontroller.h"

#include <QDateTime>

using namespace FrameworkInternal;

namespace {

const QString kInsertSql = QStringLiteral(
    "insert into clipboard (xh,filtrate,self_code,sp_code,sp_name,sp_sa_pri,sp_qty,cbs_code,work_peo,work_date) "
    "select :xh,:filtrate,:self_code,sp_code,sp_name,sp_sa_pri,1,cbs_code,:work_peo,:work_date "
    "from spzlk where self_code=:code ");

const Tuser &currentUser()
{
    if (!curruser)
        throw Exception(QStringLiteral("没有登录的用户"));
    return *curruser;
}

// The rows to copy: the selection in the order the view lists it, or the
// focused row alone.
QList<int> rowsToCopy(const TcxGridDBBandedTableView &view)
{
    const TcxGridDBDataController *controller = view.DataController();
    QList<int> rows;
    for (int i = 0; i < controller->GetSelectedCount(); ++i)
        rows.append(controller->GetSelectedRowIndex(i));
    if (rows.isEmpty()) {
        const int focused = controller->FocusedRecordIndex();
        const TDataSet *data = controller->DataSet();
        rows.append(focused >= 0 ? focused : data->currentRow());
    }
    rows.removeAll(-1);
    return rows;
}

// The largest number of the topic. Inside the copy's transaction: on the
// embedded server that transaction already holds the database's write lock;
// on SQL Server the update lock held to the end keeps other writers of the
// topic waiting until the copy commits.
int largestNumber(const QString &topic)
{
    return GetFieldValue(QStringLiteral("select max(xh) from clipboard with (updlock, holdlock) where filtrate=")
                             + Tsql::literal(topic),
                         0, 1)
        .toInt();
}

} // namespace

void TFrmMBase::CollectItemToClipboard(QObject *sender)
{
    TcxGridDBBandedTableView *view = clickedGridView(sender, false);
    if (!view)
        return;
    copyRowsToClipboard(view, QStringLiteral("数据采集[") + currentUser().UserName + u']',
                        QStringLiteral("数据采集完成"));
}

void TFrmMBase::CopyRowsToClipboard(QObject *sender)
{
    if (TcxGridDBBandedTableView *view = clickedGridView(sender, false))
        ShowCopyToClip(view);
}

bool TFrmMBase::copyRowsToClipboard(TcxGridDBBandedTableView *view, const QString &topic,
                                    const QString &doneMessage)
{
    QString codeField = QStringLiteral("self_code");
    if (!ResolveGridField(view, codeField))
        return false;
    const TcxGridDBBandedColumn *codeColumn = view->GetColumnByFieldName(codeField);
    const Tuser &user = currentUser();
    const QString date = user.GetServerDate().toString(QStringLiteral("yyyy-MM-dd"));
    const QList<int> rows = rowsToCopy(*view);

    // One transaction for the numbers and every row: numbers stay unique
    // within the topic against other users, and a failure leaves nothing.
    TADOTransaction transaction(GConnect_data, TTransactionLock::Write);
    int number = largestNumber(topic);
    TZNAdoQuery insert;
    insert.SetConnection(GConnect_data);
    insert.SQL().SetText(kInsertSql);
    TParameters &params = insert.Parameters();
    params.ParamByName(QStringLiteral("filtrate"))->SetValue(topic);
    params.ParamByName(QStringLiteral("work_peo"))->SetValue(user.UserName);
    params.ParamByName(QStringLiteral("work_date"))->SetValue(date);
    for (const int row : rows) {
        const QString code = codeColumn ? view->DataController()->Values(row, codeColumn->Index()).toString()
                                        : QString();
        params.ParamByName(QStringLiteral("xh"))->SetValue(++number);
        params.ParamByName(QStringLiteral("self_code"))->SetValue(code);
        params.ParamByName(QStringLiteral("code"))->SetValue(code);
        insert.ExecSQL();
    }
    transaction.Commit();
    SendMessageToMain(doneMessage);
    return true;
}

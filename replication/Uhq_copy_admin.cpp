// The preview of a save, the check of the installed triggers against the
// catalogue and its repair.
#include "Uhq_copy.h"
#include "ui_Uhq_copy.h"
#include "replication/core/groupsave.h"
#include "savepreview.h"
#include "replication/core/savestatements.h"
#include "replication/core/driftrepair.h"

#include "host/core/hostservices.h"
#include "host/core/tznadoquery.h"
#include "platform/core/exception.h"
#include "platform/core/sqlnames.h"
#include "platform/data/tfield.h"
#include "platform/ui/tcxpagecontrol.h"
#include "platform/ui/tcxtabsheet.h"
#include "platform/ui/tapplication.h"
#include "platform/ui/tdxbarbutton.h"

#include <QFutureWatcher>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString notice = QStringLiteral("提示");

// Holds a data set's controls and after-scroll handler for a scope: the
// preview walks the lists without repainting them or loading details.
class QuietWalk
{
public:
    explicit QuietWalk(TDataSet *dataSet) : m_dataSet(dataSet), m_suspended{dataSet} { m_dataSet->DisableControls(); }
    ~QuietWalk() { m_dataSet->EnableControls(); }
    QuietWalk(const QuietWalk &) = delete;
    QuietWalk &operator=(const QuietWalk &) = delete;

private:
    TDataSet *m_dataSet;
    TAfterScrollSuspension m_suspended;
};

QTableWidgetItem *cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

} // namespace

// ---------------------------------------------------------------- preview

void TFrmhq_copy::btnPreviewClick(QObject *)
{
    commitActiveEditor();
    dropUntouchedTableRow();
    if (zny_pub_table->IsEmpty()) {
        showPreview({}, QStringLiteral("发布表明细不能为空！"));
        return;
    }
    GroupSave save(GConnect_data, zny_pub_group, zny_pub_table);
    if (std::optional<QString> refusal = save.tableListRefusal()) {
        showPreview({}, refusal);
        return;
    }
    if (std::optional<QString> refusal = keylessTablesRefusal()) {
        showPreview({}, refusal);
        return;
    }
    SaveRecorder recorder;
    std::optional<QString> refusal;
    {
        // As in the save: posting the group row must not reload the list.
        const QuietWalk groups(zny_pub_group);
        const QuietWalk tables(zny_pub_table);
        save.postEdits();
        // What the save changes in the lists on its way (the group number
        // of every row, the posts) is undone: only 保存 makes it.
        const TDataSet::RowsKeeper keptGroups(zny_pub_group);
        const TDataSet::RowsKeeper keptTables(zny_pub_table);
        refusal = save.store(recorder);
    }
    showPreview(recorder.statements(), refusal);
}

void TFrmhq_copy::showPreview(const QList<SaveStatement> &statements, const std::optional<QString> &refusal)
{
    if (!m_preview)
        m_preview = new SavePreviewWindow(this);
    m_preview->setStatements(statements, refusal);
    m_preview->show();
    m_preview->raise();
}

// ---------------------------------------------------------------- drift

void TFrmhq_copy::createDriftPage()
{
    TcxTabSheet *page = ui->cxPageControl1->AddPage(QStringLiteral("触发器检查"));
    page->setObjectName(QStringLiteral("cxTabSheetDrift"));
    m_driftList = new QTableWidget(0, 4, page);
    m_driftList->setObjectName(QStringLiteral("grd_drift"));
    m_driftList->setHorizontalHeaderLabels(
        {QStringLiteral("表名"), QStringLiteral("问题"), QStringLiteral("组号"), QStringLiteral("说明")});
    m_driftList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_driftList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_driftList->verticalHeader()->hide();
    m_driftList->horizontalHeader()->setStretchLastSection(true);
    btnRepair = new QPushButton(QStringLiteral("修复触发器"), page);
    btnRepair->setObjectName(QStringLiteral("btnRepair"));
    connect(btnRepair, &QPushButton::clicked, this, [this] {
        Application->Guard([this] { btnRepairClick(btnRepair); });
    });
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(m_driftList);
    layout->addWidget(btnRepair, 0, Qt::AlignLeft);

    m_driftStatus = new QLabel(this);
    m_driftStatus->setObjectName(QStringLiteral("lblDriftStatus"));
    ui->Frmhq_copyLayout->addWidget(m_driftStatus);
}

void TFrmhq_copy::startDriftCheck()
{
    m_driftStatus->setText(QStringLiteral("正在检查触发器…"));
    const int generation = ++m_driftGeneration;
    m_driftCheck = std::make_unique<BackgroundDriftCheck>(GConnect_data->ConnectionString());
    // The watcher is the window's: once the window is gone, nothing reports.
    auto *watcher = new QFutureWatcher<DriftCheckResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        const DriftCheckResult result = watcher->result();
        // A later check, or one run at once since, decides what is shown.
        if (generation != m_driftGeneration || result.cancelled)
            return;
        m_driftCheck.reset();
        showDriftResult(result.drift, result.error);
    });
    watcher->setFuture(m_driftCheck->future());
}

void TFrmhq_copy::checkDrift()
{
    ++m_driftGeneration;
    m_driftCheck.reset();
    try {
        showDriftResult(checkTriggerDrift(GConnect_data), {});
    } catch (const Exception &error) {
        showDriftResult({}, error.Message());
    }
}

void TFrmhq_copy::showDriftResult(const QList<TriggerDrift> &drift, const QString &error)
{
    m_drift = drift;
    // The lists are loaded; only the check could not run.
    m_driftStatus->setText(error.isEmpty() ? driftSummary(m_drift) : QStringLiteral("触发器检查失败：") + error);
    showDrift();
}

void TFrmhq_copy::forgetDriftOf(const QStringList &tables)
{
    // A check still running read the triggers before they were settled.
    if (m_driftCheck) {
        startDriftCheck();
        return;
    }
    // A stored save checked each of its tables and its key, and created or
    // dropped its trigger: whatever was listed for them is settled.
    QSet<QString> saved;
    for (const QString &table : tables)
        saved.insert(Sql::nameKey(table));
    const auto settled = [&saved](const TriggerDrift &item) { return saved.contains(Sql::nameKey(item.table)); };
    // Refilling the list measures every row shown: only when it changed.
    if (m_drift.removeIf(settled) == 0)
        return;
    m_driftStatus->setText(driftSummary(m_drift));
    showDrift();
}

void TFrmhq_copy::showDrift()
{
    // A list a person reads: the first rows, and how many more there are
    // (the repair takes all of them).
    constexpr int shownAtMost = 1000;
    const int shown = int(std::min<qsizetype>(m_drift.size(), shownAtMost));
    const int more = int(m_drift.size()) - shown;
    m_driftList->setRowCount(shown + (more > 0 ? 1 : 0));
    if (more > 0)
        m_driftList->setItem(shown, 0, cell(QStringLiteral("另有 %1 处未列出").arg(more)));
    for (int row = 0; row < shown; ++row) {
        const TriggerDrift &item = m_drift.at(row);
        m_driftList->setItem(row, 0, cell(item.table));
        m_driftList->setItem(row, 1, cell(item.kindText()));
        m_driftList->setItem(row, 2, cell(item.groupNo));
        const QString detail = item.kind == TriggerDrift::Kind::KeyLost
            ? "主键[" + item.keys + "]中的列" + item.lostColumns.join(u',') + "已不存在，请修改主键后保存"
            : item.kind == TriggerDrift::Kind::Missing ? QStringLiteral("修复时创建") : QStringLiteral("修复时删除");
        m_driftList->setItem(row, 3, cell(detail));
    }
    m_driftList->resizeColumnsToContents();
    btnRepair->setEnabled(std::any_of(m_drift.cbegin(), m_drift.cend(),
                                      [](const TriggerDrift &item) { return item.repairable(); }));
}

void TFrmhq_copy::btnRepairClick(QObject *)
{
    const QList<TriggerDrift> shown = m_drift;
    const auto repairable = std::count_if(shown.cbegin(), shown.cend(),
                                          [](const TriggerDrift &item) { return item.repairable(); });
    if (repairable == 0)
        return;
    // Asked before the transaction opens: nobody waits on its locks.
    const QString question = QStringLiteral("确定要修复 %1 处触发器吗？（创建缺少的，删除多余的）").arg(repairable);
    if (ZNMsginfo(question, QStringLiteral("询问"), ZNMsgQuestion) != 1)
        return;
    int repaired = 0;
    try {
        repaired = repairTriggerDrift(GConnect_data, shown);
    } catch (const Exception &error) {
        checkDrift();
        ZNMsginfo(QStringLiteral("修复失败\n") + error.Message(), notice, ZNMsgError);
        return;
    }
    checkDrift();
    ZNMsginfo(QStringLiteral("已修复 %1 处触发器").arg(repaired), notice, ZNMsgInfo);
}

SavePreviewWindow *TFrmhq_copy::previewWindow() const
{
    return m_preview;
}

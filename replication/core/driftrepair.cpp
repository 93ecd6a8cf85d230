/*
 * Creates the capture triggers that a drift list shows as missing and drops the orphaned ones;
 * items of another kind are skipped and not counted. The check is repeated inside the write
 * transaction, so the list acted on still describes the database.
 */
#include "driftrepair.h"

#include "savestatements.h"

#include "capture/capturetrigger.h"
#include "capture/triggerstatements.h"

#include "platform/core/exception.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tadotransaction.h"

int repairTriggerDrift(TADOConnection *connection, const QList<TriggerDrift> &readEarlier)
{
    TADOTransaction transaction(connection, TTransactionLock::Write);
    if (checkTriggerDrift(connection) != readEarlier)
        throw EDatabaseError(QStringLiteral("触发器或发布配置已被其他用户修改，请刷新后重新检查"));
    SaveRunner server(connection);
    int repaired = 0;
    for (const TriggerDrift &item : readEarlier) {
        if (item.kind == TriggerDrift::Kind::Missing) {
            server.run({SaveStatement::Kind::CreateTrigger,
                        TriggerSql::createTriggerStatement(connection, item.table, item.keys), {}});
        } else if (item.kind == TriggerDrift::Kind::Orphaned) {
            server.run({SaveStatement::Kind::DropTrigger, TriggerSql::dropStatement(item.table), {}});
        } else {
            continue;
        }
        ++repaired;
    }
    // An exception from a statement above skips the commit, so the repairs are kept together or
    // not at all.
    transaction.Commit();
    return repaired;
}

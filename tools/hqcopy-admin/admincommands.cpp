#include "admincommands.h"

#include "replication/catalogueexport.h"
#include "capture/triggerdrift.h"

#include "platform/core/exception.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

namespace AdminCommands {

int exportCatalogue(TADOConnection *connection, const QString &file, QTextStream &out)
{
    const QString text = CatalogueFile::format(CatalogueFile::read(connection));
    QSaveFile target(file);
    if (!target.open(QIODevice::WriteOnly) || target.write(text.toUtf8()) < 0 || !target.commit())
        throw Exception(QStringLiteral("无法写入文件[%1]：%2").arg(file, target.errorString()));
    out << QStringLiteral("已导出 %1 行到 %2").arg(text.count(u'\n') - 1).arg(file) << Qt::endl;
    return 0;
}

int importCatalogue(TADOConnection *connection, const QString &file, bool dryRun, QTextStream &out)
{
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("无法读取文件[%1]：%2").arg(file, source.errorString()));
    const QByteArray bytes = source.readAll();
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        throw Exception(QStringLiteral("文件[%1]不是有效的 UTF-8 文本").arg(file));
    const CatalogueFile::Catalogue wanted = CatalogueFile::parse(text);
    const CatalogueFile::Catalogue current = CatalogueFile::read(connection);
    const QStringList changes = CatalogueFile::changes(current, wanted);
    for (const QString &line : changes)
        out << line << Qt::endl;
    if (dryRun) {
        out << QStringLiteral("导入将改变 %1 行（未执行）").arg(changes.size()) << Qt::endl;
        return 0;
    }
    if (!changes.isEmpty())
        CatalogueFile::import(connection, current, wanted);
    out << QStringLiteral("已导入，改变 %1 行").arg(changes.size()) << Qt::endl;
    return 0;
}

int verify(TADOConnection *connection, QTextStream &out)
{
    const QList<TriggerDrift> drift = checkTriggerDrift(connection);
    for (const TriggerDrift &item : drift)
        out << item.describe() << Qt::endl;
    out << driftSummary(drift) << Qt::endl;
    return drift.isEmpty() ? 0 : 1;
}

} // namespace AdminCommands

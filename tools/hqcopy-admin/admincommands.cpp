/*
 * Exports, imports and verifies the replication catalogue over a connection that the caller has
 * opened. Export turns the database's catalogue into text and writes it to a file; import parses
 * such a file, lists how it differs from the database and then hands both states to
 * CatalogueFile::import. Verify prints the trigger drift and turns it into the exit code.
 */
#include "admincommands.h"

#include "replication/core/catalogueexport.h"
#include "replication/core/catalogueimport.h"
#include "capture/triggerdrift.h"

#include "platform/core/exception.h"
#include "platform/core/filewrite.h"

#include <QFile>
#include <QTextStream>

namespace AdminCommands {

int exportCatalogue(TADOConnection *connection, const QString &file, QTextStream &out)
{
    // The whole text exists before the file is touched, so a failing database read leaves an
    // earlier export as it was.
    const QString text = CatalogueFile::format(CatalogueFile::read(connection));
    FileWrite::replaceFile(file, text.toUtf8());
    // One line is left out of the reported count: a text with 5 line breaks is reported as 4 rows.
    out << QStringLiteral("已导出 %1 行到 %2").arg(text.count(u'\n') - 1).arg(file) << Qt::endl;
    return 0;
}

namespace {

QString readCatalogueFile(const QString &file)
{
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("无法读取文件[%1]：%2").arg(file, source.errorString()));
    // Asking for one byte more than the limit reveals an oversized file without loading all of it:
    // 67108864 bytes pass, 67108865 do not.
    const QByteArray bytes = source.read(maxCatalogueFileBytes + 1);
    if (bytes.size() > maxCatalogueFileBytes)
        throw Exception(QStringLiteral("文件[%1]超过 %2 MB，不是发布配置的导出文件")
                            .arg(file)
                            .arg(maxCatalogueFileBytes / (1024 * 1024)));
    // A read that fails midway returns fewer bytes; without this check a truncated file would be
    // parsed as if it were complete.
    if (source.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("无法读取文件[%1]：%2").arg(file, source.errorString()));
    const QString text = QString::fromUtf8(bytes);
    // fromUtf8 replaces invalid bytes instead of failing, so damage shows only when the text is
    // encoded again and compared.
    if (text.toUtf8() != bytes)
        throw Exception(QStringLiteral("文件[%1]不是有效的 UTF-8 文本").arg(file));
    return text;
}

CatalogueFile::Catalogue parseCatalogueFile(const QString &file)
{
    try {
        return CatalogueFile::parse(readCatalogueFile(file));
    } catch (const Exception &error) {
        throw Exception(QStringLiteral("文件[%1]：\n%2").arg(file, error.Message()));
    }
}

} // namespace

int importCatalogue(TADOConnection *connection, const ImportRequest &request, QTextStream &out)
{
    // Parsed first, so a bad file ends the import before the database is read.
    const CatalogueFile::Catalogue wanted = parseCatalogueFile(request.file);
    const CatalogueFile::Catalogue current = CatalogueFile::read(connection);
    const QStringList changes = CatalogueFile::changes(current, wanted);
    // Printed before the import runs, so the user sees the intended changes even when the import
    // then throws.
    for (const QString &line : changes)
        out << line << Qt::endl;
    if (!wanted.sites.isEmpty() && wanted.sites != current.sites)
        out << QStringLiteral("站点行与数据库不同：站点不导入") << Qt::endl;
    CatalogueFile::ImportOptions options;
    options.dryRun = request.dryRun;
    options.allowEmpty = request.allowEmpty;
    try {
        // Called in a dry run as well, with the option set, so that errors it throws are reported
        // then too. It receives the same current state that the list was computed from.
        CatalogueFile::import(connection, current, wanted, options);
    } catch (const Exception &error) {
        throw Exception(QStringLiteral("文件[%1]未导入：\n%2").arg(request.file, error.Message()));
    }
    if (request.dryRun)
        out << QStringLiteral("导入将改变 %1 行（未执行）").arg(changes.size()) << Qt::endl;
    else
        out << QStringLiteral("已导入，改变 %1 行").arg(changes.size()) << Qt::endl;
    return 0;
}

int verify(TADOConnection *connection, QTextStream &out)
{
    const QList<TriggerDrift> drift = checkTriggerDrift(connection);
    for (const TriggerDrift &item : drift)
        out << item.describe() << Qt::endl;
    // The summary is written for an empty list too, so a run without drift still says something.
    out << driftSummary(drift) << Qt::endl;
    return drift.isEmpty() ? 0 : 1;
}

} // namespace AdminCommands

/*
 * Builds the plug-in list from the named files, then from the library folder. Both go through
 * tryLoad, which shares one set of canonical paths.
 */
#include "pluginscan.h"
#include "hostplugin.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

std::vector<std::unique_ptr<HostPlugin>> loadPlugins(const QStringList &files, const QString &libraryDir,
                                                     QStringList *errors)
{
    std::vector<std::unique_ptr<HostPlugin>> plugins;
    QSet<QString> seen;
    auto tryLoad = [&](const QString &file, bool listed) {
        const QString canonical = QFileInfo(file).canonicalFilePath();
        // A canonical path is empty when the file doesn't exist.
        if (canonical.isEmpty()) {
            if (listed && errors)
                errors->append(QStringLiteral("%1: file not found").arg(file));
            return;
        }
        if (seen.contains(canonical))
            return;
        // Recorded before loading, so a file that fails isn't tried or reported a second time.
        seen.insert(canonical);
        QString error;
        if (auto plugin = HostPlugin::load(canonical, &error))
            plugins.push_back(std::move(plugin));
        else if (listed && errors)
            errors->append(error);
    };
    for (const QString &file : files)
        tryLoad(file, true);
    // An empty name would make QDir search the current directory.
    if (!libraryDir.isEmpty()) {
        const QDir dir(libraryDir);
        for (const QString &name : dir.entryList({QStringLiteral("lib*.so")}, QDir::Files, QDir::Name))
            tryLoad(dir.filePath(name), false);
    }
    return plugins;
}

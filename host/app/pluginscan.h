#pragma once

#include <QStringList>

#include <memory>
#include <vector>

class HostPlugin;

// Loads the plug-ins: the files listed (in that order), then every lib*.so
// of libraryDir that exports GetDLLFuncList. A file is loaded once; files
// that are not plug-ins are skipped, listed files that cannot be loaded are
// reported in errors.
std::vector<std::unique_ptr<HostPlugin>> loadPlugins(const QStringList &files, const QString &libraryDir,
                                                     QStringList *errors = nullptr);

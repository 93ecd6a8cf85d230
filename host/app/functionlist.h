#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One entry of a plug-in's function list: the exported entry name and the
// caption the host offers it under.
struct PluginFunction
{
    QString name;
    QString caption;

    friend bool operator==(const PluginFunction &, const PluginFunction &) = default;
};

// Parses the GBK function list of GetDLLFuncList: a sequence of CR name TAB
// caption. Text before the first CR and entries without a name are skipped;
// an entry without TAB has an empty caption.
QList<PluginFunction> parseFunctionList(const QByteArray &list);

/*
 * Cuts the list at CR and each piece at its first TAB, then decodes the parts.
 */
#include "functionlist.h"

#include "platform/core/gbk.h"

QList<PluginFunction> parseFunctionList(const QByteArray &list)
{
    QList<PluginFunction> functions;
    const QList<QByteArray> entries = list.split('\r');
    // Starts at 1 because piece 0 precedes the first CR: "x\rA\tOne\rB" gives A with caption One,
    // then B without caption.
    for (qsizetype i = 1; i < entries.size(); ++i) {
        const QByteArray &entry = entries.at(i);
        const qsizetype tab = entry.indexOf('\t');
        const QString name = Gbk::decode(tab < 0 ? entry : entry.left(tab)).trimmed();
        if (name.isEmpty())
            continue;
        functions.append({name, tab < 0 ? QString() : Gbk::decode(entry.mid(tab + 1))});
    }
    return functions;
}

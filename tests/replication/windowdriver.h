#pragma once

#include "host/core/tznadoquery.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tadoquery.h"
#include "platform/data/tfield.h"
#include "platform/ui/tdxbarbutton.h"
#include "replication/Uhq_copy.h"

#include <QTest>

// Drives the main window as a user does: toolbar clicks, typed field text,
// rows of its lists.
class WindowDriver
{
public:
    explicit WindowDriver(TFrmhq_copy *window) : m_window(window) {}

    TFrmhq_copy *window() const { return m_window; }

    TdxBarButton *button(const char *name) const
    {
        auto *b = qobject_cast<TdxBarButton *>(m_window->FindComponent(QString::fromLatin1(name)));
        if (!b)
            qFatal("no button %s", name);
        return b;
    }
    void click(const char *name) const { button(name)->Click(); }

    TADOQuery *dataSet(const char *name) const
    {
        auto *q = m_window->findChild<TADOQuery *>(QString::fromLatin1(name));
        if (!q)
            qFatal("no data set %s", name);
        return q;
    }
    TADOQuery *groups() const { return dataSet("zny_pub_group"); }
    TADOQuery *tables() const { return dataSet("zny_pub_table"); }

    // What an editor does with typed text: edit state, then the field's text.
    void type(TADOQuery *dataSet, const char *field, const QString &text) const
    {
        if (dataSet->State() == TDataSetState::dsBrowse)
            dataSet->Edit();
        dataSet->FieldByName(QString::fromLatin1(field))->SetText(text);
    }

    // A new table row as the user enters it in the table grid.
    void addTable(const QString &table, const QString &keys, bool enabled = true) const
    {
        tables()->Append();
        tables()->FieldByName(QStringLiteral("tablename"))->SetText(table);
        tables()->FieldByName(QStringLiteral("isnullable"))->SetAsString(keys);
        tables()->FieldByName(QStringLiteral("enabled"))->SetAsBoolean(enabled);
    }

    QStringList column(TADOQuery *dataSet, const char *field) const
    {
        QStringList values;
        const QByteArray bookmark = dataSet->Bookmark();
        for (int row = 0; row < dataSet->RecordCount(); ++row)
            values.append(dataSet->valueAt(row, dataSet->FieldByName(QString::fromLatin1(field))->Index()).toString());
        Q_UNUSED(bookmark);
        return values;
    }

private:
    TFrmhq_copy *m_window;
};

#pragma once

#include "platform_ui_export.h"

#include <QString>

#include <functional>

// The field binding of a grid column: the name of the data set's field whose
// values the column shows and edits.
class PLATFORM_UI_EXPORT TcxGridItemDBDataBinding final
{
public:
    explicit TcxGridItemDBDataBinding(std::function<void()> changed = {});

    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &name);

private:
    std::function<void()> m_changed;
    QString m_fieldName;
};

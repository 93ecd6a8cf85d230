#pragma once

#include "hostcore_export.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tadoquery.h"

// The host's query component: the class of every query the plug-ins create.
class HOSTCORE_EXPORT TZNAdoQuery : public TADOQuery
{
    Q_OBJECT

public:
    explicit TZNAdoQuery(QObject *owner = nullptr);
    ~TZNAdoQuery() override;
};

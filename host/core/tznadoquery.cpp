/*
 * Passes the owner through to TADOQuery and adds no behaviour.
 */
#include "tznadoquery.h"

TZNAdoQuery::TZNAdoQuery(QObject *owner)
    : TADOQuery(owner)
{
}

TZNAdoQuery::~TZNAdoQuery() = default;

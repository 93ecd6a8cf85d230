#include "mainwindowfactory.h"

#include "replication/Uhq_copy.h"

TFrmMBase *createMainWindow(QObject *owner)
{
    // Neither name nor caption: the window keeps its designed "Frmhq_copy"
    // and "总部复制管理".
    return TFrmMBase::Create<TFrmhq_copy>(owner);
}

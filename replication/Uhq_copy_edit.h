#pragma once

#include "replication_export.h"
#include "framework/uM4Base.h"

#include <memory>

class TDataSource;
class TZNAdoQuery;
class TcxGridDBBandedTableView;

namespace Ui { class TFrmhq_copy_edit; }

// "选择表": the dictionary's tables that no group publishes yet; several
// may be chosen at once.
class REPLICATION_EXPORT TFrmhq_copy_edit : public TFrmM4Base
{
    Q_OBJECT

public:
    explicit TFrmhq_copy_edit(QObject *owner = nullptr);
    ~TFrmhq_copy_edit() override;

    void InitForm() override;

    void bbtnokClick(QObject *sender);
    void grd_xzzdDblClick(QObject *sender);

    TZNAdoQuery *zny_xzzd = nullptr;
    TDataSource *DataSource1 = nullptr;
    TcxGridDBBandedTableView *grd_xzzd = nullptr;
    TdxBarButton *bbtnok = nullptr;

private:
    std::unique_ptr<Ui::TFrmhq_copy_edit> ui;
};

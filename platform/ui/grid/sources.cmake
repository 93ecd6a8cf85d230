# Grid toolkit stand-ins, compiled into platform_ui (paths relative to platform/ui).
set(HQ_UI_GRID_SOURCES
  grid/tcxlookandfeel.h grid/tcxlookandfeel.cpp
  grid/tcxgriditemdbdatabinding.h grid/tcxgriditemdbdatabinding.cpp
  grid/tcxeditproperties.h grid/tcxeditproperties.cpp
  grid/tcxstyle.h grid/tcxstyle.cpp
  grid/tcxgridbandedtableviewstyles.h grid/tcxgridbandedtableviewstyles.cpp
  grid/tcxgridoptionsdata.h grid/tcxgridoptionsselection.h grid/tcxgridoptionsview.h
  grid/tcxgridoptions.cpp
  grid/tcxgriddbbandedcolumn.h grid/tcxgriddbbandedcolumn.cpp
  grid/tcxgriddbdatacontroller.h grid/tcxgriddbdatacontroller.cpp
  grid/tcxgridtablecontroller.h grid/tcxgridtablecontroller.cpp
  grid/tcxgridbandedtableview.h grid/tcxgridbandedtableview.cpp
  grid/tcxgriddbbandedtableview.h grid/tcxgriddbbandedtableview.cpp
  grid/tcxgridlevel.h grid/tcxgridlevel.cpp
  grid/tcxgrid.h grid/tcxgrid.cpp
  grid/griddatamodel.h grid/griddatamodel.cpp
  grid/griddelegate.h grid/griddelegate.cpp
  grid/gridviewprivate.h grid/gridviewprivate.cpp
  grid/gridheaderview.h grid/gridheaderview.cpp
)

-- Replication triggers of the demo's enabled published tables, installed the way the
-- headquarters copy window installs them.

use zndata
GO

exec cp_create_trigger 'spzlk','self_code',' a.self_code=b.self_code',' '' 1=1 ''+'' and ''+ ''self_code=''''''+replace(m.self_code,'''''''','''''''''''')+'''''''' '
GO
exec cp_create_trigger 'supplier','cbs_code',' a.cbs_code=b.cbs_code',' '' 1=1 ''+'' and ''+ ''cbs_code=''''''+replace(m.cbs_code,'''''''','''''''''''')+'''''''' '
GO
exec cp_create_trigger 'goods_class','class_code',' a.class_code=b.class_code',' '' 1=1 ''+'' and ''+ ''class_code=''''''+replace(m.class_code,'''''''','''''''''''')+'''''''' '
GO
exec cp_create_trigger 'price_change','bill_no,self_code',' a.bill_no=b.bill_no and a.self_code=b.self_code',' '' 1=1 ''+'' and ''+ ''bill_no=''''''+replace(m.bill_no,'''''''','''''''''''')+''''''''+'' and ''+ ''self_code=''''''+replace(m.self_code,'''''''','''''''''''')+'''''''' '
GO
exec cp_create_trigger 'sale_order','bill_no,shop_code',' a.bill_no=b.bill_no and a.shop_code=b.shop_code',' '' 1=1 ''+'' and ''+ ''bill_no=''+convert(varchar(40),m.bill_no)+'' and ''+ ''shop_code=''''''+replace(m.shop_code,'''''''','''''''''''')+'''''''' '
GO
exec cp_create_trigger 'sale_detail','bill_no,shop_code,self_code',' a.bill_no=b.bill_no and a.shop_code=b.shop_code and a.self_code=b.self_code',' '' 1=1 ''+'' and ''+ ''bill_no=''+convert(varchar(40),m.bill_no)+'' and ''+ ''shop_code=''''''+replace(m.shop_code,'''''''','''''''''''')+''''''''+'' and ''+ ''self_code=''''''+replace(m.self_code,'''''''','''''''''''')+'''''''' '
GO
exec cp_create_trigger_bmstock 'bmstock','bm_code,self_code',' a.bm_code=b.bm_code and a.self_code=b.self_code',' '' 1=1 ''+'' and ''+ ''bm_code=''''''+replace(m.bm_code,'''''''','''''''''''')+''''''''+'' and ''+ ''self_code=''''''+replace(m.self_code,'''''''','''''''''''')+'''''''' '
GO

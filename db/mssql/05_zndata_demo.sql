-- Demo data of the data database zndata: a headquarters and five branch sites.
-- Text in N'...' literals, so that it arrives whole whatever the code page of the
-- connection; date-times in the form yyyymmdd hh:mi, read the same under every
-- DATEFORMAT and language.

use zndata
GO

insert into sys_config (syscode, strvalue, remark) values (N'zndata', N'znsys', N'数据字典所在数据库')
GO

insert into shop (bm_code, bm_name, bm_type, address, phone) values (N'000', N'总部', 0, N'深圳市福田区深南大道1号', N'0755-80000000')
insert into shop (bm_code, bm_name, bm_type, address, phone) values (N'001', N'东门店', 1, N'深圳市罗湖区东门路8号', N'0755-81000001')
insert into shop (bm_code, bm_name, bm_type, address, phone) values (N'002', N'华强北店', 1, N'深圳市福田区华强北路18号', null)
insert into shop (bm_code, bm_name, bm_type, address, phone) values (N'003', N'南山店', 1, N'深圳市南山区南海大道66号', N'0755-83000003')
insert into shop (bm_code, bm_name, bm_type, address, phone) values (N'004', N'宝安店', 1, N'深圳市宝安区新安路9号', null)
insert into shop (bm_code, bm_name, bm_type, address, phone) values (N'005', N'龙岗店', 1, N'深圳市龙岗区龙城大道100号', N'0755-85000005')
GO

insert into goods_class (class_code, class_name, parent_code) values (N'01', N'食品', null)
insert into goods_class (class_code, class_name, parent_code) values (N'0101', N'饮料', N'01')
insert into goods_class (class_code, class_name, parent_code) values (N'0102', N'零食', N'01')
insert into goods_class (class_code, class_name, parent_code) values (N'02', N'日用品', null)
insert into goods_class (class_code, class_name, parent_code) values (N'0201', N'洗涤用品', N'02')
GO

insert into supplier (cbs_code, cbs_name, contact, phone) values (N'S001', N'深圳饮料有限公司', N'王经理', N'0755-26000001')
insert into supplier (cbs_code, cbs_name, contact, phone) values (N'S002', N'广州食品贸易公司', N'李小姐', null)
insert into supplier (cbs_code, cbs_name, contact, phone) values (N'S003', N'O''Neil日化', null, N'020-38000003')
GO

insert into spzlk (self_code, sp_code, sp_name, class_code, unit, sp_sa_pri, cbs_code) values (N'100001', N'6901234567890', N'矿泉水550ml', N'0101', N'瓶', 1.5, N'S001')
insert into spzlk (self_code, sp_code, sp_name, class_code, unit, sp_sa_pri, cbs_code) values (N'100002', N'6901234567891', N'绿茶500ml', N'0101', N'瓶', 3, N'S001')
insert into spzlk (self_code, sp_code, sp_name, class_code, unit, sp_sa_pri, cbs_code) values (N'100003', N'6902345678901', N'薯片原味', N'0102', N'袋', 6.5, N'S002')
insert into spzlk (self_code, sp_code, sp_name, class_code, unit, sp_sa_pri, cbs_code) values (N'100004', N'6902345678902', N'巧克力饼干', N'0102', N'盒', 12.8, N'S002')
insert into spzlk (self_code, sp_code, sp_name, class_code, unit, sp_sa_pri, cbs_code) values (N'200001', N'6903456789012', N'洗衣粉2kg', N'0201', N'袋', 25.9, N'S003')
insert into spzlk (self_code, sp_code, sp_name, class_code, unit, sp_sa_pri, cbs_code) values (N'200002', N'6903456789013', N'洗洁精1L', N'0201', N'瓶', 9.9, N'S003')
GO

insert into sale_order (bill_no, bill_date, shop_code, total, operator) values (1001, '20090501 08:30', N'001', 16.5, N'张三')
insert into sale_order (bill_no, bill_date, shop_code, total, operator) values (1002, '20090501 09:15', N'001', 25.9, N'张三')
insert into sale_order (bill_no, bill_date, shop_code, total, operator) values (1001, '20090501 10:05', N'002', 12.8, null)
insert into sale_order (bill_no, bill_date, shop_code, total, operator) values (1003, '20090502 14:20', N'003', 9.9, N'赵六')
GO

insert into sale_detail (bill_no, shop_code, self_code, qty, price, amount) values (1001, N'001', N'100001', 2, 1.5, 3)
insert into sale_detail (bill_no, shop_code, self_code, qty, price, amount) values (1001, N'001', N'100003', 1, 6.5, 6.5)
insert into sale_detail (bill_no, shop_code, self_code, qty, price, amount) values (1001, N'001', N'100002', 2, 3, null)
insert into sale_detail (bill_no, shop_code, self_code, qty, price, amount) values (1002, N'001', N'200001', 1, 25.9, 25.9)
insert into sale_detail (bill_no, shop_code, self_code, qty, price, amount) values (1001, N'002', N'100004', 1, 12.8, 12.8)
insert into sale_detail (bill_no, shop_code, self_code, qty, price, amount) values (1003, N'003', N'200002', 1, 9.9, 9.9)
GO

insert into bmstock (bm_code, self_code, qty, last_date) values (N'000', N'100001', 100, '20090501')
insert into bmstock (bm_code, self_code, qty, last_date) values (N'000', N'100002', 100, '20090501')
insert into bmstock (bm_code, self_code, qty, last_date) values (N'000', N'100003', 100, '20090501')
insert into bmstock (bm_code, self_code, qty, last_date) values (N'000', N'100004', 100, '20090501')
insert into bmstock (bm_code, self_code, qty, last_date) values (N'001', N'100001', 100, '20090501')
insert into bmstock (bm_code, self_code, qty, last_date) values (N'001', N'100002', 100, '20090501')
insert into bmstock (bm_code, self_code, qty, last_date) values (N'001', N'100003', 100, '20090501')
insert into bmstock (bm_code, self_code, qty, last_date) values (N'001', N'100004', 100, '20090501')
insert into bmstock (bm_code, self_code, qty, last_date) values (N'002', N'100001', 100, '20090501')
insert into bmstock (bm_code, self_code, qty, last_date) values (N'002', N'100002', 100, '20090501')
insert into bmstock (bm_code, self_code, qty, last_date) values (N'002', N'100003', 100, '20090501')
insert into bmstock (bm_code, self_code, qty, last_date) values (N'002', N'100004', 100, '20090501')
GO

insert into stock_detail (bm_code, bill_no, self_code, io_date, qty, remark) values (N'001', N'CG20090501001', N'100001', '20090501 07:00', 120, N'采购入库')
insert into stock_detail (bm_code, bill_no, self_code, io_date, qty, remark) values (N'001', N'XS1001', N'100001', '20090501 08:30', -2, null)
insert into stock_detail (bm_code, bill_no, self_code, io_date, qty, remark) values (N'002', N'XS1001', N'100004', '20090501 10:05', -1, null)
GO

insert into purchase_order (bill_no, bill_date, cbs_code, bm_code, status, remark) values (N'CG20090501001', '20090501 07:00', N'S001', N'001', 1, null)
insert into purchase_order (bill_no, bill_date, cbs_code, bm_code, status, remark) values (N'CG20090503001', '20090503 09:00', N'S003', N'000', 0, N'月初补货')
GO

insert into purchase_detail (bill_no, line_no, self_code, qty, price) values (N'CG20090501001', 1, N'100001', 120, 0.9)
insert into purchase_detail (bill_no, line_no, self_code, qty, price) values (N'CG20090501001', 2, N'100002', 60, 1.8)
insert into purchase_detail (bill_no, line_no, self_code, qty, price) values (N'CG20090503001', 1, N'200001', 30, 18.5)
GO

insert into price_change (bill_no, self_code, old_price, new_price, change_date) values (N'TJ20090501', N'100002', 2.8, 3, '20090501')
insert into price_change (bill_no, self_code, old_price, new_price, change_date) values (N'TJ20090501', N'200002', 10.5, 9.9, '20090501')
GO

insert into member_card (card_no, member_name, phone, points, issue_date) values (N'M0001', N'陈小红', N'13800000001', 120, '20081201')
insert into member_card (card_no, member_name, phone, points, issue_date) values (N'M0002', N'刘伟', null, 0, null)
GO

insert into pub_group (group_no, group_name, status, type) values (N'G01', N'总部下发资料', 1, 0)
insert into pub_group (group_no, group_name, status, type) values (N'G02', N'分店上传销售', 1, 1)
GO

insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable) values (N'spzlk', N'商品资料', 1, 1, N'G01', null, N'self_code')
insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable) values (N'supplier', N'供应商', 1, 1, N'G01', null, N'cbs_code')
insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable) values (N'goods_class', N'商品类别', 1, 1, N'G01', null, N'class_code')
insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable) values (N'price_change', N'调价单', 1, 1, N'G01', N'change_date>=''20090101''', N'bill_no,self_code')
insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable) values (N'sale_order', N'销售单', 1, 1, N'G02', null, N'bill_no,shop_code')
insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable) values (N'sale_detail', N'销售明细', 1, 1, N'G02', null, N'bill_no,shop_code,self_code')
insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable) values (N'bmstock', N'站点库存', 1, 1, N'G02', null, N'bm_code,self_code')
insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable) values (N'stock_detail', N'库存明细', 0, 1, N'G02', null, N'bm_code,bill_no,self_code')
GO

insert into sub_bm (bm_code, group_no) values (N'001', N'G01')
insert into sub_bm (bm_code, group_no) values (N'002', N'G01')
insert into sub_bm (bm_code, group_no) values (N'003', N'G01')
insert into sub_bm (bm_code, group_no) values (N'001', N'G02')
insert into sub_bm (bm_code, group_no) values (N'004', N'G02')
-- The demo's branch servers are embedded ones beside the demo folder; at a chain's sites each row
-- names the site's SQL Server (Provider=ODBC;…;PWD=${HQ_SITE_001_PWD}).
insert into sub_site (bm_code, bm_name, conn_str, enabled) values (N'001', N'东门店', N'Provider=Embedded;Data Source=sites/001;Initial Catalog=zndata', 1)
insert into sub_site (bm_code, bm_name, conn_str, enabled) values (N'002', N'华强北店', N'Provider=Embedded;Data Source=sites/002;Initial Catalog=zndata', 1)
insert into sub_site (bm_code, bm_name, conn_str, enabled) values (N'003', N'南山店', N'Provider=Embedded;Data Source=sites/003;Initial Catalog=zndata', 1)
insert into sub_site (bm_code, bm_name, conn_str, enabled) values (N'004', N'宝安店', N'Provider=Embedded;Data Source=sites/004;Initial Catalog=zndata', 1)
insert into sub_site (bm_code, bm_name, conn_str, enabled) values (N'005', N'龙岗店', N'Provider=Embedded;Data Source=sites/005;Initial Catalog=zndata', 1)
GO

insert into efield_cfield (efieldname, cfieldname) values (N'self_code', N'self_code')
insert into efield_cfield (efieldname, cfieldname) values (N'self_code', N'goods_code')
insert into efield_cfield (efieldname, cfieldname) values (N'cbs_code', N'supplier_code')
insert into efield_cfield (efieldname, cfieldname) values (N'bm_code', N'shop_code')
GO

insert into helpchm (formname, controlname, filename) values (N'Frmhq_copy', N'cxGrid1', N'hq_copy_group.html')
insert into helpchm (formname, controlname, filename) values (N'Frmhq_copy', N'cxGrid2', N'hq_copy_table.html')
insert into helpchm (formname, controlname, filename) values (N'Frmhq_copy', N'cxPageControl1', N'hq_copy.html')
GO

insert into group_other_power (id, user_group) values (N'output', N'admin')
insert into group_other_power (id, user_group) values (N'helpcontext', N'admin')
GO

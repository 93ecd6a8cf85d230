-- Demo data of the data database zndata: a headquarters and five branch sites.
-- T-SQL for SQL Server and for the embedded server; statements separated by GO lines.

use zndata
GO

insert into sys_config (syscode, strvalue, remark) values ('zndata', 'znsys', '数据字典所在数据库')
GO

insert into shop (bm_code, bm_name, bm_type, address, phone) values ('000', '总部', 0, '深圳市福田区深南大道1号', '0755-80000000')
insert into shop (bm_code, bm_name, bm_type, address, phone) values ('001', '东门店', 1, '深圳市罗湖区东门路8号', '0755-81000001')
insert into shop (bm_code, bm_name, bm_type, address, phone) values ('002', '华强北店', 1, '深圳市福田区华强北路18号', null)
insert into shop (bm_code, bm_name, bm_type, address, phone) values ('003', '南山店', 1, '深圳市南山区南海大道66号', '0755-83000003')
insert into shop (bm_code, bm_name, bm_type, address, phone) values ('004', '宝安店', 1, '深圳市宝安区新安路9号', null)
insert into shop (bm_code, bm_name, bm_type, address, phone) values ('005', '龙岗店', 1, '深圳市龙岗区龙城大道100号', '0755-85000005')
GO

insert into goods_class (class_code, class_name, parent_code) values ('01', '食品', null)
insert into goods_class (class_code, class_name, parent_code) values ('0101', '饮料', '01')
insert into goods_class (class_code, class_name, parent_code) values ('0102', '零食', '01')
insert into goods_class (class_code, class_name, parent_code) values ('02', '日用品', null)
insert into goods_class (class_code, class_name, parent_code) values ('0201', '洗涤用品', '02')
GO

insert into supplier (cbs_code, cbs_name, contact, phone) values ('S001', '深圳饮料有限公司', '王经理', '0755-26000001')
insert into supplier (cbs_code, cbs_name, contact, phone) values ('S002', '广州食品贸易公司', '李小姐', null)
insert into supplier (cbs_code, cbs_name, contact, phone) values ('S003', 'O''Neil日化', null, '020-38000003')
GO

insert into spzlk (self_code, sp_code, sp_name, class_code, unit, sp_sa_pri, cbs_code) values ('100001', '6901234567890', '矿泉水550ml', '0101', '瓶', 1.5, 'S001')
insert into spzlk (self_code, sp_code, sp_name, class_code, unit, sp_sa_pri, cbs_code) values ('100002', '6901234567891', '绿茶500ml', '0101', '瓶', 3, 'S001')
insert into spzlk (self_code, sp_code, sp_name, class_code, unit, sp_sa_pri, cbs_code) values ('100003', '6902345678901', '薯片原味', '0102', '袋', 6.5, 'S002')
insert into spzlk (self_code, sp_code, sp_name, class_code, unit, sp_sa_pri, cbs_code) values ('100004', '6902345678902', '巧克力饼干', '0102', '盒', 12.8, 'S002')
insert into spzlk (self_code, sp_code, sp_name, class_code, unit, sp_sa_pri, cbs_code) values ('200001', '6903456789012', '洗衣粉2kg', '0201', '袋', 25.9, 'S003')
insert into spzlk (self_code, sp_code, sp_name, class_code, unit, sp_sa_pri, cbs_code) values ('200002', '6903456789013', '洗洁精1L', '0201', '瓶', 9.9, 'S003')
GO

insert into sale_order (bill_no, bill_date, shop_code, total, operator) values (1001, '2009-05-01 08:30:00.000', '001', 16.5, '张三')
insert into sale_order (bill_no, bill_date, shop_code, total, operator) values (1002, '2009-05-01 09:15:00.000', '001', 25.9, '张三')
insert into sale_order (bill_no, bill_date, shop_code, total, operator) values (1001, '2009-05-01 10:05:00.000', '002', 12.8, null)
insert into sale_order (bill_no, bill_date, shop_code, total, operator) values (1003, '2009-05-02 14:20:00.000', '003', 9.9, '赵六')
GO

insert into sale_detail (bill_no, shop_code, self_code, qty, price, amount) values (1001, '001', '100001', 2, 1.5, 3)
insert into sale_detail (bill_no, shop_code, self_code, qty, price, amount) values (1001, '001', '100003', 1, 6.5, 6.5)
insert into sale_detail (bill_no, shop_code, self_code, qty, price, amount) values (1001, '001', '100002', 2, 3, null)
insert into sale_detail (bill_no, shop_code, self_code, qty, price, amount) values (1002, '001', '200001', 1, 25.9, 25.9)
insert into sale_detail (bill_no, shop_code, self_code, qty, price, amount) values (1001, '002', '100004', 1, 12.8, 12.8)
insert into sale_detail (bill_no, shop_code, self_code, qty, price, amount) values (1003, '003', '200002', 1, 9.9, 9.9)
GO

insert into bmstock (bm_code, self_code, qty, last_date) values ('000', '100001', 100, '2009-05-01 00:00:00.000')
insert into bmstock (bm_code, self_code, qty, last_date) values ('000', '100002', 100, '2009-05-01 00:00:00.000')
insert into bmstock (bm_code, self_code, qty, last_date) values ('000', '100003', 100, '2009-05-01 00:00:00.000')
insert into bmstock (bm_code, self_code, qty, last_date) values ('000', '100004', 100, '2009-05-01 00:00:00.000')
insert into bmstock (bm_code, self_code, qty, last_date) values ('001', '100001', 100, '2009-05-01 00:00:00.000')
insert into bmstock (bm_code, self_code, qty, last_date) values ('001', '100002', 100, '2009-05-01 00:00:00.000')
insert into bmstock (bm_code, self_code, qty, last_date) values ('001', '100003', 100, '2009-05-01 00:00:00.000')
insert into bmstock (bm_code, self_code, qty, last_date) values ('001', '100004', 100, '2009-05-01 00:00:00.000')
insert into bmstock (bm_code, self_code, qty, last_date) values ('002', '100001', 100, '2009-05-01 00:00:00.000')
insert into bmstock (bm_code, self_code, qty, last_date) values ('002', '100002', 100, '2009-05-01 00:00:00.000')
insert into bmstock (bm_code, self_code, qty, last_date) values ('002', '100003', 100, '2009-05-01 00:00:00.000')
insert into bmstock (bm_code, self_code, qty, last_date) values ('002', '100004', 100, '2009-05-01 00:00:00.000')
GO

insert into stock_detail (bm_code, bill_no, self_code, io_date, qty, remark) values ('001', 'CG20090501001', '100001', '2009-05-01 07:00:00.000', 120, '采购入库')
insert into stock_detail (bm_code, bill_no, self_code, io_date, qty, remark) values ('001', 'XS1001', '100001', '2009-05-01 08:30:00.000', -2, null)
insert into stock_detail (bm_code, bill_no, self_code, io_date, qty, remark) values ('002', 'XS1001', '100004', '2009-05-01 10:05:00.000', -1, null)
GO

insert into purchase_order (bill_no, bill_date, cbs_code, bm_code, status, remark) values ('CG20090501001', '2009-05-01 07:00:00.000', 'S001', '001', 1, null)
insert into purchase_order (bill_no, bill_date, cbs_code, bm_code, status, remark) values ('CG20090503001', '2009-05-03 09:00:00.000', 'S003', '000', 0, '月初补货')
GO

insert into purchase_detail (bill_no, line_no, self_code, qty, price) values ('CG20090501001', 1, '100001', 120, 0.9)
insert into purchase_detail (bill_no, line_no, self_code, qty, price) values ('CG20090501001', 2, '100002', 60, 1.8)
insert into purchase_detail (bill_no, line_no, self_code, qty, price) values ('CG20090503001', 1, '200001', 30, 18.5)
GO

insert into price_change (bill_no, self_code, old_price, new_price, change_date) values ('TJ20090501', '100002', 2.8, 3, '2009-05-01 00:00:00.000')
insert into price_change (bill_no, self_code, old_price, new_price, change_date) values ('TJ20090501', '200002', 10.5, 9.9, '2009-05-01 00:00:00.000')
GO

insert into member_card (card_no, member_name, phone, points, issue_date) values ('M0001', N'陈小红', '13800000001', 120, '2008-12-01 00:00:00.000')
insert into member_card (card_no, member_name, phone, points, issue_date) values ('M0002', N'刘伟', null, 0, null)
GO

insert into pub_group (group_no, group_name, status, type) values ('G01', '总部下发资料', 1, 0)
insert into pub_group (group_no, group_name, status, type) values ('G02', '分店上传销售', 1, 1)
GO

insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable) values ('spzlk', '商品资料', 1, 1, 'G01', null, 'self_code')
insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable) values ('supplier', '供应商', 1, 1, 'G01', null, 'cbs_code')
insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable) values ('goods_class', '商品类别', 1, 1, 'G01', null, 'class_code')
insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable) values ('price_change', '调价单', 1, 1, 'G01', 'change_date>=''20090101''', 'bill_no,self_code')
insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable) values ('sale_order', '销售单', 1, 1, 'G02', null, 'bill_no,shop_code')
insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable) values ('sale_detail', '销售明细', 1, 1, 'G02', null, 'bill_no,shop_code,self_code')
insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable) values ('bmstock', '站点库存', 1, 1, 'G02', null, 'bm_code,self_code')
insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable) values ('stock_detail', '库存明细', 0, 1, 'G02', null, 'bm_code,bill_no,self_code')
GO

insert into sub_bm (bm_code, group_no) values ('001', 'G01')
insert into sub_bm (bm_code, group_no) values ('002', 'G01')
insert into sub_bm (bm_code, group_no) values ('003', 'G01')
insert into sub_bm (bm_code, group_no) values ('001', 'G02')
insert into sub_bm (bm_code, group_no) values ('004', 'G02')
GO

insert into group_other_power (id, user_group) values ('output', 'admin')
insert into group_other_power (id, user_group) values ('helpcontext', 'admin')
insert into sub_site (bm_code, bm_name, conn_str, enabled) values ('001', '东门店', 'Provider=Embedded;Data Source=sites/001;Initial Catalog=zndata', 1)
insert into sub_site (bm_code, bm_name, conn_str, enabled) values ('002', '华强北店', 'Provider=Embedded;Data Source=sites/002;Initial Catalog=zndata', 1)
insert into sub_site (bm_code, bm_name, conn_str, enabled) values ('003', '南山店', 'Provider=Embedded;Data Source=sites/003;Initial Catalog=zndata', 1)
insert into sub_site (bm_code, bm_name, conn_str, enabled) values ('004', '宝安店', 'Provider=Embedded;Data Source=sites/004;Initial Catalog=zndata', 1)
insert into sub_site (bm_code, bm_name, conn_str, enabled) values ('005', '龙岗店', 'Provider=Embedded;Data Source=sites/005;Initial Catalog=zndata', 1)
GO

insert into efield_cfield (efieldname, cfieldname) values ('self_code', 'self_code')
insert into efield_cfield (efieldname, cfieldname) values ('self_code', 'goods_code')
insert into efield_cfield (efieldname, cfieldname) values ('cbs_code', 'supplier_code')
insert into efield_cfield (efieldname, cfieldname) values ('bm_code', 'shop_code')
GO

insert into helpchm (formname, controlname, filename) values ('Frmhq_copy', 'cxGrid1', 'hq_copy_group.html')
insert into helpchm (formname, controlname, filename) values ('Frmhq_copy', 'cxGrid2', 'hq_copy_table.html')
insert into helpchm (formname, controlname, filename) values ('Frmhq_copy', 'cxPageControl1', 'hq_copy.html')
GO


IF OBJECT_ID('dbo.tr_sale_order') IS NOT NULL BEGIN 
 DROP TRIGGER dbo.tr_sale_order end

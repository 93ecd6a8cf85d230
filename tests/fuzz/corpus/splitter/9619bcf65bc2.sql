IF OBJECT_ID('dbo.tr_t_sale') IS NOT NULL BEGIN 
 DROP TRIGGER dbo.tr_t_sale end

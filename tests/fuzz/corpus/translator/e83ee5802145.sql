IF OBJECT_ID('dbo.tr_t_goods') IS NOT NULL BEGIN 
 DROP TRIGGER dbo.tr_t_goods end

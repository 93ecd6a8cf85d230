IF OBJECT_ID('dbo.[tr_no such table; drop table pub_group]') IS NOT NULL BEGIN 
 DROP TRIGGER dbo.[tr_no such table; drop table pub_group] end

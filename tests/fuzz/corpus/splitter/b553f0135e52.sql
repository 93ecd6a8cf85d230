drop trigger dbo.tr_none

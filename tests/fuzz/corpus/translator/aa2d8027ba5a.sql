begin tran alter table c add b int null select * from c rollback

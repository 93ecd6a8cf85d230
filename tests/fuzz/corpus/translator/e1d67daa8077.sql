alter table c add b int null

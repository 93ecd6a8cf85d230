insert into pub_group (group_no, group_name) values ('G01', N'总部下发'); insert into pub_group (group_no, group_name, type) values ('G02', 'select; go', 1)

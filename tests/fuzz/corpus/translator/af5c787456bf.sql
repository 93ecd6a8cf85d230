create table t (id int identity(1,1), code varchar(10) primary key)

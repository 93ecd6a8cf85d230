create table t (a geography)

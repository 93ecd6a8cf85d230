select convert(varchar(2), 123)

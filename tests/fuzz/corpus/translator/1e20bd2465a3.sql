select convert(varchar(19), convert(datetime, '2009-05-01 08:30'), 120)

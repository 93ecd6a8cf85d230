insert into [pub_table] ([tablename],[enabled],[allfield],[group_no],[isnullable]) values (?,?,?,?,?),(?,?,?,?,?)

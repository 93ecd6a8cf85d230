select c.name, COLUMNPROPERTY(c.id, c.name, 'IsIdentity') from syscolumns c where c.id = object_id('stock_detail') order by c.colid

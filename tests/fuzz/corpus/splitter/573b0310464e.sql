select t.name, c.length, c.isnullable from syscolumns c join sysobjects o on o.id = c.id join systypes t on t.xtype = c.xtype where o.name = 'sale_order' and c.name = ? and t.name not like '%sys%'

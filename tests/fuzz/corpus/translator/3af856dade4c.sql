SELECT syscolumns.name, systypes.name AS fieldtype, syscolumns.length AS fieldlength 
 FROM sysobjects LEFT JOIN syscolumns ON sysobjects.id = syscolumns.id LEFT JOIN 
 sysproperties ON syscolumns.id = sysproperties.id AND syscolumns.colid = sysproperties.smallid LEFT OUTER JOIN 
 syscomments ON syscolumns.cdefault = syscomments.id LEFT JOIN systypes ON systypes.xtype=syscolumns.xtype 
 WHERE (sysobjects.name = ?) AND systypes.name NOT LIKE '%sys%' and COLUMNPROPERTY( syscolumns.id,syscolumns.name,'IsIdentity')<>1 
 and syscolumns.name in ()

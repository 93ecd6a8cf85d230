IF OBJECT_ID('dbo.nothing') IS NOT NULL select 'a' ELSE select 'b'

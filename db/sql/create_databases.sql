-- Creates the two databases of the demo on a real SQL Server (the embedded server
-- creates them as files; hqdemo does not run this script).

create database zndata
GO
create database znsys
GO

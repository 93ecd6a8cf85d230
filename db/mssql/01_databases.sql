-- The two databases of the host family on SQL Server 2008 and later: zndata (data,
-- replication catalogue, procedures) and znsys (data dictionary). Both use the
-- Chinese collation, so that varchar columns and literals keep Chinese text (code
-- page 936) and compare names without letter case, as the library expects.
-- A database that exists already is kept; one of another collation stops the script.

use master
GO

IF DB_ID(N'zndata') IS NULL
    CREATE DATABASE zndata COLLATE Chinese_PRC_CI_AS
GO
IF DB_ID(N'znsys') IS NULL
    CREATE DATABASE znsys COLLATE Chinese_PRC_CI_AS
GO

IF CONVERT(nvarchar(128), DATABASEPROPERTYEX(N'zndata', 'Collation')) <> N'Chinese_PRC_CI_AS'
    OR CONVERT(nvarchar(128), DATABASEPROPERTYEX(N'znsys', 'Collation')) <> N'Chinese_PRC_CI_AS'
    RAISERROR(N'zndata and znsys must use the collation Chinese_PRC_CI_AS.', 16, 1)
GO

-- Schema of the dictionary database znsys (named by sys_config row zndata).
-- T-SQL for SQL Server and for the embedded server; statements separated by GO lines.

use znsys

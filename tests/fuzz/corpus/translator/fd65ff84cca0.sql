-- Demo data of the data database zndata: a headquarters and five branch sites.
-- T-SQL for SQL Server and for the embedded server; statements separated by GO lines.

use zndata

-- Replication triggers of the demo's enabled published tables, installed the way the
-- headquarters copy window installs them (the procedures are the server's).

use zndata

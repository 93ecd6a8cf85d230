select count(*) from zndata..pub_group

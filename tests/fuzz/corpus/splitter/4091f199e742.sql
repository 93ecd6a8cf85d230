select count(*) from pub_group with (nolock, rowlock)

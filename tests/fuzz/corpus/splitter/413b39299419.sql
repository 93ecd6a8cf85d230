select top 1 group_no from pub_group order by group_no desc

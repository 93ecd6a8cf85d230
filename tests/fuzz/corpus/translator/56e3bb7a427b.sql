update pub_group set group_name = group_name + '*' where group_no = 'G01'; select group_name from pub_group where group_no = 'G01'

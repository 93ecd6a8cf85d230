delete from [pub_group] where [group_no]=?

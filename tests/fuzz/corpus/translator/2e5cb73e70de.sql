select case when exists (select 1 from pub_group where group_no = 'g01') then 'yes' else 'no' end

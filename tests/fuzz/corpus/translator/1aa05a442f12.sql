select case when 1=1 then 'a' + 'b' else 'c' end

IF 1=1 BEGIN select 1; select 2 END select 3

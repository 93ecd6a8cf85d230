if object_id('dbo.pub_group') is not null begin select 'there' end

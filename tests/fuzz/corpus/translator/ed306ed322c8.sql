select isnull(null, 'x')

select '[zndata].dbo.x (nolock) N''y'''

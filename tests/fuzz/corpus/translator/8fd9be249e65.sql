select getdate()

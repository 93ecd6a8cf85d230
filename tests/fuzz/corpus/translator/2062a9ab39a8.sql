use znsys

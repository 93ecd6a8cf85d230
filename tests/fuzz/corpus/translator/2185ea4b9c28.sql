select cast('7' as int) + 1

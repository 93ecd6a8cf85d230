GO
select usercode, username, usergroup from users where usercode = ?

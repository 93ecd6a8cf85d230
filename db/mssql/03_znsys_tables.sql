-- The dictionary database znsys (named by the sys_config row zndata): the data
-- dictionary, hot keys, grid menu commands and users, all read on the system connection.

use znsys
GO

create table table_head (
    tablename varchar(30) not null,
    ctablename varchar(50) null,
    description varchar(50) null,
    primary key (tablename)
)
GO

create table table_detail (
    tablename varchar(30) not null,
    fieldname varchar(30) not null,
    cfieldname varchar(50) null,
    cannull int not null default 1,
    primary key (tablename, fieldname)
)
GO

create table shortcut (
    funcid varchar(50) not null,
    hotkey varchar(30) null,
    primary key (funcid)
)
GO

create table popupmenu (
    id int not null,
    subitem int not null default 0,
    menu_name varchar(50) not null,
    code varchar(50) null,
    havefield bit not null default 0,
    barcode bit not null default 0,
    shortcut varchar(30) null,
    modelno varchar(30) null,
    dll_name varchar(50) null,
    formshow varchar(30) null,
    primary key (id)
)
GO

create table users (
    usercode varchar(20) not null,
    username varchar(50) not null,
    usergroup varchar(20) null,
    primary key (usercode)
)
GO

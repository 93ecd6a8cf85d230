-- The data database zndata: the replication catalogue, the host tables read on the
-- data connection (sys_config, efield_cfield, group_other_power, clipboard, helpchm),
-- the log and change tables and the demo's business tables.
-- Every table that the host or the library reads without a database name on the
-- data connection is here.

use zndata
GO

create table pub_group (
    group_no varchar(30) not null,
    group_name varchar(80) null,
    status bit not null default 1,
    type int not null default 0,
    primary key (group_no)
)
GO

create table pub_table (
    tablename varchar(30) not null,
    description varchar(50) null,
    enabled bit not null default 1,
    allfield bit not null default 1,
    group_no varchar(30) null,
    wheres varchar(2000) null,
    isnullable varchar(1000) null,
    primary key (tablename)
)
GO

create table sub_bm (
    id int identity(1,1) not null primary key,
    bm_code varchar(20) null,
    group_no varchar(30) null
)
GO

-- The copy window reads a group's tables and subscribers on every move in
-- the group list, and its site list and a site's groups by site code.
create index ix_pub_table_group_no on pub_table (group_no)
GO

create index ix_sub_bm_group_no on sub_bm (group_no)
GO

create index ix_sub_bm_bm_code on sub_bm (bm_code)
GO

-- How the delivery agent hqsync reaches each site code of sub_bm. A password
-- never stands here: conn_str names an environment variable for it
-- (PWD=${HQ_SITE_001_PWD}), resolved when the agent connects.
create table sub_site (
    bm_code varchar(20) not null,
    bm_name nvarchar(50) null,
    conn_str varchar(500) not null,
    enabled bit not null default 1,
    primary key (bm_code)
)
GO

create table sys_config (
    syscode varchar(30) not null,
    strvalue varchar(200) null,
    remark varchar(100) null,
    primary key (syscode)
)
GO

create table efield_cfield (
    efieldname varchar(50) not null,
    cfieldname varchar(50) not null,
    primary key (efieldname, cfieldname)
)
GO

create table clipboard (
    id int identity(1,1) not null primary key,
    xh int not null,
    filtrate varchar(100) not null,
    self_code varchar(20) null,
    sp_code varchar(20) null,
    sp_name varchar(60) null,
    sp_sa_pri money null,
    sp_qty decimal(12,3) null,
    cbs_code varchar(20) null,
    work_peo varchar(50) null,
    work_date varchar(10) null
)
GO

create table helpchm (
    formname varchar(50) not null,
    controlname varchar(50) not null,
    filename varchar(100) null,
    primary key (formname, controlname)
)
GO

create table sys_log (
    id int identity(1,1) not null primary key,
    usercode varchar(20) null,
    username varchar(50) null,
    caption varchar(100) null,
    action varchar(50) null,
    computer varchar(50) null,
    log_time datetime not null
)
GO

create table sys_change (
    id int identity(1,1) not null primary key,
    tablename varchar(128) not null,
    operation char(1) not null,
    keywhere varchar(2000) null,
    change_time datetime not null
)
GO

create table shop (
    bm_code varchar(20) not null,
    bm_name varchar(50) not null,
    bm_type int not null default 1,
    address varchar(100) null,
    phone varchar(30) null,
    primary key (bm_code)
)
GO

create table goods_class (
    class_code varchar(10) not null,
    class_name varchar(50) not null,
    parent_code varchar(10) null,
    primary key (class_code)
)
GO

create table supplier (
    cbs_code varchar(20) not null,
    cbs_name varchar(60) not null,
    contact varchar(30) null,
    phone varchar(30) null,
    primary key (cbs_code)
)
GO

create table spzlk (
    self_code varchar(20) not null,
    sp_code varchar(20) null,
    sp_name varchar(60) not null,
    class_code varchar(10) null,
    unit varchar(10) null,
    sp_sa_pri money null,
    cbs_code varchar(20) null,
    primary key (self_code)
)
GO

create table sale_order (
    bill_no int not null,
    bill_date datetime not null,
    shop_code varchar(10) not null,
    total money null,
    operator varchar(20) null,
    primary key (bill_no, shop_code)
)
GO

create table sale_detail (
    bill_no int not null,
    shop_code varchar(10) not null,
    self_code varchar(20) not null,
    qty decimal(12,3) not null,
    price money not null,
    amount money null,
    primary key (bill_no, shop_code, self_code)
)
GO

create table bmstock (
    bm_code varchar(20) not null,
    self_code varchar(20) not null,
    qty decimal(12,3) not null default 0,
    last_date datetime null,
    primary key (bm_code, self_code)
)
GO

create table stock_detail (
    id int identity(1,1) not null primary key,
    bm_code varchar(20) not null,
    bill_no varchar(30) not null,
    self_code varchar(20) not null,
    io_date datetime not null,
    qty decimal(12,3) not null,
    remark varchar(100) null
)
GO

create table purchase_order (
    bill_no varchar(30) not null,
    bill_date datetime not null,
    cbs_code varchar(20) not null,
    bm_code varchar(20) not null,
    status int not null default 0,
    remark varchar(100) null,
    primary key (bill_no)
)
GO

create table purchase_detail (
    bill_no varchar(30) not null,
    line_no int not null,
    self_code varchar(20) not null,
    qty decimal(12,3) not null,
    price money null,
    primary key (bill_no, line_no)
)
GO

create table price_change (
    bill_no varchar(30) not null,
    self_code varchar(20) not null,
    old_price money null,
    new_price money not null,
    change_date datetime not null,
    primary key (bill_no, self_code)
)
GO

create table member_card (
    card_no varchar(20) not null,
    member_name nvarchar(30) null,
    phone varchar(30) null,
    points int not null default 0,
    issue_date datetime null,
    primary key (card_no)
)
GO

create table group_other_power (
    id varchar(30) not null,
    user_group varchar(20) not null,
    primary key (id, user_group)
)
GO

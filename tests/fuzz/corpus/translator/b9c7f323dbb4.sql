create view v_sale as select bill_no from sale_order

// Node's tedious against a running hqserver (HQ_PORT, HQ_USER, HQ_PASSWORD):
// with or without TLS (HQ_ENCRYPT=1), parameters of several types both ways, a transaction rolled back, and a
// cancel of a long statement after which the connection goes on. Prints one
// line per check and exits 1 on the first failure.
'use strict';
const { Connection, Request, TYPES } = require('tedious');

const config = {
  server: '127.0.0.1',
  // HQ_ENCRYPT=1: TLS for the whole session, the server's own certificate trusted.
  options: { port: Number(process.env.HQ_PORT), database: 'zndata', encrypt: process.env.HQ_ENCRYPT === '1',
             trustServerCertificate: true,
             connectTimeout: 15000, requestTimeout: 30000 },
  authentication: { type: 'default', options: { userName: process.env.HQ_USER, password: process.env.HQ_PASSWORD } },
};

function fail(what, error) {
  console.log(`FAIL ${what}: ${error && error.message ? error.message : error}`);
  process.exit(1);
}

function query(connection, sql, params = []) {
  return new Promise((resolve, reject) => {
    const rows = [];
    const request = new Request(sql, (error, count) => (error ? reject(error) : resolve({ rows, count })));
    for (const [name, type, value] of params) request.addParameter(name, type, value);
    request.on('row', (columns) => rows.push(columns.map((c) => c.value)));
    connection.execSql(request);
  });
}

function transaction(connection, verb) {
  return new Promise((resolve, reject) =>
    connection[verb]((error) => (error ? reject(error) : resolve())));
}

async function main() {
  const connection = new Connection(config);
  await new Promise((resolve, reject) => {
    connection.on('connect', (error) => (error ? reject(error) : resolve()));
    connection.connect();
  }).catch((e) => fail('connect', e));
  console.log('ok connect');

  const typed = await query(connection,
    'select sp_name, price from spzlk where self_code = @code and price > @least',
    [['code', TYPES.VarChar, '100001'], ['least', TYPES.Money, 1.25]]).catch((e) => fail('parameters', e));
  if (typed.rows.length !== 1 || typed.rows[0][0] !== '矿泉水550ml' || typed.rows[0][1] !== 1.5)
    fail('parameters', JSON.stringify(typed.rows));
  console.log('ok parameters');

  await query(connection, 'insert into spzlk (self_code, sp_name, made) values (@code, @name, @made)',
    [['code', TYPES.NVarChar, 'N1'], ['name', TYPES.NVarChar, '中文 \'引号\' [括号]'],
     ['made', TYPES.DateTime, new Date(Date.UTC(2024, 1, 29, 12, 30, 15, 500))]]).catch((e) => fail('insert', e));
  const back = await query(connection, "select sp_name, made from spzlk where self_code = 'N1'").catch((e) => fail('read back', e));
  if (back.rows[0][0] !== '中文 \'引号\' [括号]') fail('text round trip', back.rows[0][0]);
  console.log('ok text and datetime parameters');

  await transaction(connection, 'beginTransaction').catch((e) => fail('begin', e));
  await query(connection, "insert into spzlk (self_code) values ('T1')").catch((e) => fail('insert in transaction', e));
  await transaction(connection, 'rollbackTransaction').catch((e) => fail('rollback', e));
  const after = await query(connection, "select count(*) from spzlk where self_code = 'T1'").catch((e) => fail('after rollback', e));
  if (after.rows[0][0] !== 0) fail('rolled back', after.rows[0][0]);
  console.log('ok transaction rolled back');

  const values = Array.from({ length: 500 }, (_, i) => `(${i})`).join(',');
  await query(connection, `create table nums (n int not null primary key)\ninsert into nums (n) values ${values}`)
    .catch((e) => fail('numbers', e));
  const started = Date.now();
  const cancelled = new Promise((resolve) => {
    const request = new Request('select count(*) from nums a, nums b, nums c, nums d', (error) => resolve(error));
    connection.execSql(request);
    setTimeout(() => request.cancel(), 300);
  });
  const error = await cancelled;
  if (!error || error.code !== 'ECANCEL') fail('cancel', error || 'the statement finished');
  if (Date.now() - started > 20000) fail('cancel', 'took too long');
  const still = await query(connection, 'select 1').catch((e) => fail('after cancel', e));
  if (still.rows[0][0] !== 1) fail('after cancel', JSON.stringify(still.rows));
  console.log('ok cancel');

  connection.close();
}

main().catch((e) => fail('unexpected', e));

// Tests of the parse check itself: batches, placeholders, failures.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const { batches, withVariables, parseErrors } = require('./parse.js');

test('batches end at GO lines, in any case, and keep their first line', () => {
  const found = batches('select 1\nGO\n\n-- only a comment\ngo\nselect 2\n  Go  \nselect 3');
  assert.deepStrictEqual(found.map((b) => [b.line, b.text.trim()]), [[1, 'select 1'], [6, 'select 2'], [8, 'select 3']]);
});

test('placeholders become @p outside literals, names and comments', () => {
  const cases = [
    ['select * from t where a = ? and b = :name', 'select * from t where a = @p and b = @p'],
    ["select '?', ':x', [a?], \"b:c\" from t", "select '?', ':x', [a?], \"b:c\" from t"],
    ["select 1 -- ? :x\n, 'it''s ?'", "select 1 -- ? :x\n, 'it''s ?'"],
    ['select /* :x ? */ 1', 'select /* :x ? */ 1'],
    ['select convert(varchar(8), getdate(), 108)', 'select convert(varchar(8), getdate(), 108)'],
  ];
  for (const [sql, expected] of cases) assert.strictEqual(withVariables(sql), expected);
});

test('statements the library sends parse; broken ones do not', () => {
  const good = [
    "exec cp_create_trigger 'spzlk','self_code',' a.self_code=b.self_code',' '' 1=1 '' '",
    "IF OBJECT_ID('dbo.tr_spzlk') IS NOT NULL BEGIN \r DROP TRIGGER dbo.tr_spzlk end",
    'select * from pub_group(nolock) where 1=1',
    'select * from t where a = @p',
  ];
  for (const sql of good) assert.deepStrictEqual(parseErrors(sql), [], sql);
  for (const sql of ['select from where', "select 'unclosed", 'select * from t where a in ()']) {
    assert.notStrictEqual(parseErrors(sql).length, 0, sql);
  }
});

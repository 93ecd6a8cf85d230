#!/usr/bin/env node
// Parses T-SQL files with the ANTLR T-SQL grammar, batch by batch (batches
// end at lines that hold only GO), and names every batch that fails: file,
// line, the parser's message and the batch's first line. Exit status 1 when
// any batch fails, 2 on a usage or read error.
//
//   node parse.js [--unique] FILE...
//
// --unique checks each distinct batch once (for the server's statement
// trace, which repeats the same statements many times).
//
// The placeholders of the data layer (? and :name, outside literals,
// quoted names and comments) are parsed as the variable @p.
'use strict';

const fs = require('fs');
const { antlr4tsSQL, SQLDialect } = require('antlr4ts-sql');

// Splits a script into batches at GO lines, with the line each starts on.
function batches(text) {
  const lines = text.replace(/^\uFEFF/, '').split(/\r?\n/);
  const result = [];
  let current = [];
  let start = 1;
  lines.forEach((line, index) => {
    if (/^\s*go\s*(--.*)?$/i.test(line)) {
      result.push({ line: start, text: current.join('\n') });
      current = [];
      start = index + 2;
    } else {
      current.push(line);
    }
  });
  result.push({ line: start, text: current.join('\n') });
  return result.filter((b) => b.text.replace(/--.*$/gm, '').trim() !== '');
}

// Rewrites ? and :name as @p wherever they stand as placeholders.
function withVariables(sql) {
  let out = '';
  let i = 0;
  const copyDelimited = (close) => {
    const start = i;
    i += 1;
    while (i < sql.length) {
      if (sql[i] === close) {
        if (sql[i + 1] === close) { i += 2; continue; }
        i += 1;
        break;
      }
      i += 1;
    }
    out += sql.slice(start, i);
  };
  while (i < sql.length) {
    const c = sql[i];
    if (c === "'") { copyDelimited("'"); continue; }
    if (c === '[') { copyDelimited(']'); continue; }
    if (c === '"') { copyDelimited('"'); continue; }
    if (c === '-' && sql[i + 1] === '-') {
      const end = sql.indexOf('\n', i);
      const stop = end < 0 ? sql.length : end;
      out += sql.slice(i, stop);
      i = stop;
      continue;
    }
    if (c === '/' && sql[i + 1] === '*') {
      const end = sql.indexOf('*/', i + 2);
      const stop = end < 0 ? sql.length : end + 2;
      out += sql.slice(i, stop);
      i = stop;
      continue;
    }
    if (c === '?') { out += '@p'; i += 1; continue; }
    const named = /^:[A-Za-z_][A-Za-z0-9_]*/.exec(sql.slice(i));
    if (named && !/[A-Za-z0-9_:]/.test(sql[i - 1] || '')) {
      out += '@p';
      i += named[0].length;
      continue;
    }
    out += c;
    i += 1;
  }
  return out;
}

// The syntax errors of one batch, as "line:column message".
function parseErrors(sql) {
  const errors = [];
  const listener = {
    syntaxError(recognizer, offendingSymbol, line, column, message) {
      errors.push({ line, column, message });
    },
  };
  const grammar = new antlr4tsSQL(SQLDialect.TSQL);
  const parser = grammar.getParser(grammar.getTokens(sql, [listener]), [listener]);
  grammar.getParseTree(parser);
  return errors;
}

function checkFile(path, seen) {
  const text = fs.readFileSync(path, 'utf8');
  let failed = 0;
  const all = batches(text).filter((b) => {
    if (!seen) return true;
    if (seen.has(b.text)) return false;
    seen.add(b.text);
    return true;
  });
  for (const batch of all) {
    const errors = parseErrors(withVariables(batch.text));
    if (errors.length === 0) continue;
    failed += 1;
    const first = errors[0];
    const head = (batch.text.split('\n').find((l) => l.trim() !== '' && !l.trim().startsWith('--')) || '').trim().slice(0, 100);
    console.log(`${path}:${batch.line + first.line - 1}:${first.column + 1}: ${first.message}`);
    console.log(`    in the batch starting at line ${batch.line}: ${head}`);
  }
  return { batches: all.length, failed };
}

function main(args) {
  const unique = args[0] === '--unique';
  const files = unique ? args.slice(1) : args;
  const seen = unique ? new Set() : null;
  if (files.length === 0) {
    console.error('usage: node parse.js [--unique] FILE...');
    return 2;
  }
  let batchCount = 0;
  let failed = 0;
  for (const file of files) {
    let result;
    try {
      result = checkFile(file, seen);
    } catch (error) {
      console.error(`${file}: ${error.message}`);
      return 2;
    }
    batchCount += result.batches;
    failed += result.failed;
  }
  console.log(`T-SQL parse check of ${files.length} files: ${batchCount - failed} of ${batchCount} batches parse`);
  console.log(`tsql: ${batchCount - failed} passed, ${failed} failed`);
  return failed === 0 ? 0 : 1;
}

if (require.main === module) process.exit(main(process.argv.slice(2)));

module.exports = { batches, withVariables, parseErrors };

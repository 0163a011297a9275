// Writes help.js for the page's help panel: the key tables of the README
// (the window's keys, torvane's and vesk's), so that the keys are written
// down once.
//   node help_tables.mjs README.md OUT.js
import { readFileSync, writeFileSync, renameSync } from 'node:fs';

const [readme, out] = process.argv.slice(2);
if (!readme || !out) {
  console.error('usage: node help_tables.mjs README.md OUT.js');
  process.exit(2);
}
const lines = readFileSync(readme, 'utf8').split('\n');

// The rows of the first table after the line that starts with `after`.
function tableAfter(after) {
  const start = lines.findIndex((l) => l.startsWith(after));
  if (start < 0) throw new Error(`no line starting with "${after}" in ${readme}`);
  let i = start + 1;
  while (i < lines.length && !lines[i].startsWith('|')) {
    if (lines[i].startsWith('#')) throw new Error(`no table after "${after}" in ${readme}`);
    ++i;
  }
  const rows = [];
  for (; i < lines.length && lines[i].startsWith('|'); ++i) {
    const cells = lines[i].split('|').slice(1, -1).map((c) => c.trim());
    if (cells.every((c) => /^-+$/.test(c))) continue;  // the rule under the header
    rows.push(cells);
  }
  const [header, ...body] = rows;
  if (!header || header.length !== 2 || body.length === 0) throw new Error(`the table after "${after}" is not a key table`);
  return body;
}

const help = {
  window: tableAfter('Keys of the window'),
  torvane: tableAfter('### torvane keys'),
  vesk: tableAfter('### vesk keys'),
};
const text = '// Made from the README by help_tables.mjs: the keys of the window (and the\n' +
  '// page) and of each demo, as [key, action] in Markdown.\n' +
  `window.demoHelp = ${JSON.stringify(help)};\n`;
writeFileSync(out + '.part', text);
renameSync(out + '.part', out);

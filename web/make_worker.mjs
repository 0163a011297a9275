// Writes SITE/sw.js from the service worker's template: the list of the
// site's files (its folders' too, such as the SIMD build's) and a version
// made from their contents, so that a new build replaces the cache of the
// one before. The file is rewritten only when it changes.
//   node make_worker.mjs TEMPLATE SITE
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, renameSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [template, site] = process.argv.slice(2);
if (!template || !site) {
  console.error('usage: node make_worker.mjs TEMPLATE SITE');
  process.exit(2);
}
function listed(dir, prefix) {
  return readdirSync(dir).sort().flatMap((f) => {
    const path = join(dir, f);
    if (statSync(path).isDirectory()) return listed(path, `${prefix}${f}/`);
    return f === 'sw.js' || f.endsWith('.part') ? [] : [`${prefix}${f}`];
  });
}
const files = listed(site, '');
const hash = createHash('sha256');
for (const f of files) hash.update(f + '\0').update(readFileSync(join(site, f)));
const version = hash.digest('hex').slice(0, 16);
const list = files;
const text = readFileSync(template, 'utf8')
  .replace('@VERSION@', version)
  .replace('@FILES@', JSON.stringify(list));
const target = join(site, 'sw.js');
if (!existsSync(target) || readFileSync(target, 'utf8') !== text) {
  writeFileSync(`${target}.part`, text);
  renameSync(`${target}.part`, target);
}

// Writes SITE/sw.js from the service worker's template: the list of the
// site's files and a version made from their contents, so that a new
// build replaces the cache of the one before.
//   node make_worker.mjs TEMPLATE SITE
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, renameSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [template, site] = process.argv.slice(2);
if (!template || !site) {
  console.error('usage: node make_worker.mjs TEMPLATE SITE');
  process.exit(2);
}
const files = readdirSync(site)
  .filter((f) => f !== 'sw.js' && !f.endsWith('.part') && statSync(join(site, f)).isFile())
  .sort();
const hash = createHash('sha256');
for (const f of files) hash.update(f + '\0').update(readFileSync(join(site, f)));
const version = hash.digest('hex').slice(0, 16);
const list = files;
const text = readFileSync(template, 'utf8')
  .replace('@VERSION@', version)
  .replace('@FILES@', JSON.stringify(list));
writeFileSync(join(site, 'sw.js.part'), text);
renameSync(join(site, 'sw.js.part'), join(site, 'sw.js'));

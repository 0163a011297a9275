// The capture tool built for node against the native one: the same
// arguments must give the same dump (every frame's screen and DAC) and
// the same closing text screen, byte for byte.
//   node capture_compare.mjs NATIVE_CAPTURE WASM_CAPTURE_JS WORK_DIR
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';

const [nativeCapture, wasmCapture, workDir] = process.argv.slice(2);
if (!nativeCapture || !wasmCapture || !workDir) {
  console.error('usage: node capture_compare.mjs NATIVE_CAPTURE WASM_CAPTURE_JS WORK_DIR');
  process.exit(2);
}

const keys = (...list) => list.flatMap((k) => ['--key', k]);
const cases = [
  ['torvane plain', ['torvane', '--frames', '60']],
  ['torvane landscapes', ['torvane', '--frames', '45', ...keys('4:Enter', '12:+', '13:+', '25:-', '33:Enter')]],
  ['torvane light', ['torvane', '--frames', '50', ...keys('3:p', '4:p', '9:l', '12:o', '16:k', '20:i', '21:i', '30:j')]],
  ['torvane toggles', ['torvane', '--frames', '70', ...keys('5:c', '12:f', '20:Tab', '30:s', '35:c', '45:Tab', '50:f')]],
  ['torvane text speed', ['torvane', '--frames', '50', ...keys('2:9', '20:1', '30:5')]],
  ['torvane many keys in a frame', ['torvane', '--frames', '30', ...keys('6:p', '6:Enter', '6:c', '15:x', '15:o')]],
  ['torvane readout, own frame time', ['torvane', '--frames', '40', '--frame-ms', '3.5', ...keys('2:f')]],
  ['torvane Esc', ['torvane', '--frames', '40', ...keys('18:Esc')]],
  ['vesk plain', ['vesk', '--frames', '60']],
  ['vesk sliders', ['vesk', '--frames', '50', ...keys('3:Up', '4:Right', '5:Right', '9:Down', '10:Down', '11:Left', '20:Up')]],
  ['vesk random and wandering', ['vesk', '--frames', '60', ...keys('3:Space', '10:R', '15:A', '40:Enter')]],
  ['vesk window, water, base', ['vesk', '--frames', '50', ...keys('3:+', '6:+', '10:-', '12:W', '20:C', '30:W')]],
  ['vesk palette, title, smoothing', ['vesk', '--frames', '50', ...keys('3:P', '8:T', '12:S', '25:S', '30:T', '35:p')]],
  ['vesk help and back', ['vesk', '--frames', '40', '--answer', 'Enter', '--answer', 'x', ...keys('8:?')]],
  ['vesk clock before midnight', ['vesk', '--frames', '40', '--clock', '23:59:59.99']],
  ['vesk clock in the morning', ['vesk', '--frames', '40', '--clock', '07:30:15.42', ...keys('5:Space')]],
];

mkdirSync(workDir, { recursive: true });
let passed = 0, failed = 0;

function run(command, args, dump, text) {
  const full = [...args, '--dump', dump, '--text', text];
  const r = spawnSync(command[0], [...command.slice(1), ...full], { encoding: 'utf8', timeout: 120000 });
  return { code: r.status, stderr: r.stderr || String(r.error || '') };
}

function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}

for (const [name, args] of cases) {
  const nd = join(workDir, 'native.dump'), wd = join(workDir, 'wasm.dump');
  const nt = join(workDir, 'native.txt'), wt = join(workDir, 'wasm.txt');
  for (const f of [nd, wd, nt, wt]) rmSync(f, { force: true });
  const native = run([nativeCapture], args, nd, nt);
  const wasm = run([process.execPath, wasmCapture], args, wd, wt);
  const problems = [];
  if (native.code !== 0) problems.push(`native capture exit ${native.code}: ${native.stderr.trim()}`);
  if (wasm.code !== native.code) problems.push(`exit codes differ: native ${native.code}, wasm ${wasm.code}: ${wasm.stderr.trim()}`);
  if (problems.length === 0) {
    const a = readFileSync(nd), b = readFileSync(wd);
    const frameBytes = 64000 + 768;
    if (a.length === 0) problems.push('empty native dump');
    const at = firstDifference(a, b);
    if (at >= 0) {
      problems.push(`dumps differ (native ${a.length} bytes, wasm ${b.length}) first at byte ${at}: ` +
        `frame ${Math.floor(at / frameBytes) + 1}, offset ${at % frameBytes}`);
    }
    if (!readFileSync(nt).equals(readFileSync(wt))) problems.push('closing text screens differ');
    if (problems.length === 0) {
      console.log(`ok   ${name}: ${a.length / frameBytes} frames alike`);
      ++passed;
      continue;
    }
  }
  console.log(`FAIL ${name}: ${problems.join('; ')}`);
  ++failed;
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);

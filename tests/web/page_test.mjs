// The page in headless Chromium: loads a demo, checks its help screen, the
// pace of its frames, what its keys and the platform's keys do, Esc, the
// closing text in the page against the native capture's, and that nothing
// was logged as an error. Prints the load time, the .wasm size and the
// frames and presents per second it measured.
//   node page_test.mjs --demo torvane|vesk --site DIR --modules DIR --capture NATIVE_CAPTURE
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';

const options = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const { demo, site, modules, capture } = options;
if (!demo || !site || !modules || !capture) {
  console.error('usage: node page_test.mjs --demo torvane|vesk --site DIR --modules DIR --capture NATIVE_CAPTURE');
  process.exit(2);
}
const browserPath = process.env.DEMOS_CHROMIUM || '/usr/lib/chromium/chromium-headless-shell';
const require = createRequire(join(modules, 'package.json'));
const puppeteer = require('puppeteer-core');

// ---- a static server for the site
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
const requests = [];
const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  requests.push(path);
  const file = normalize(join(site, path.endsWith('/') ? path + 'index.html' : path));
  try {
    if (!file.startsWith(normalize(site))) throw new Error('outside');
    const body = readFileSync(file);
    res.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream' });
    res.end(body);
  } catch {
    res.writeHead(404);
    res.end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}/`;

let passed = 0, failed = 0;
function check(ok, what, detail = '') {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${demo}: ${what}${detail ? ' (' + detail + ')' : ''}`);
  if (ok) ++passed; else ++failed;
  return ok;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const profile = mkdtempSync(join(tmpdir(), 'demos-chromium-'));
const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', `--user-data-dir=${profile}`, '--window-size=1024,820'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: browserPath, headless: 'shell', args,
  defaultViewport: { width: 1024, height: 820, deviceScaleFactor: 1 } });

const errors = [];
const outside = [];
async function openPage(query, viewport = null) {
  const page = await browser.newPage();
  if (viewport) await page.setViewport(viewport);
  page.on('console', (m) => { if (m.type() === 'error') errors.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => errors.push(`page: ${e.message}`));
  page.on('requestfailed', (r) => errors.push(`request failed: ${r.url()}`));
  page.on('request', (r) => { if (!r.url().startsWith(base)) outside.push(r.url()); });
  await page.goto(base + 'index.html' + query, { waitUntil: 'load' });
  return page;
}
const stats = (page) => page.evaluate(() => {
  const s = window.demoStats;
  return { frames: s.frames, presents: s.presents, lastFrameAt: s.lastFrameAt, now: performance.now(),
    runtimeReadyAt: s.runtimeReadyAt, firstPresentAt: s.firstPresentAt, finished: s.finished,
    exitCode: s.exitCode, title: s.title, mode: s.mode() };
});
const screenText = (page) => page.evaluate(() => window.demoStats.screenText());
async function waitFor(page, predicate, timeoutMs, what) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const s = await stats(page);
    if (predicate(s)) return s;
    if (Date.now() > until) {
      check(false, `waiting for ${what}`, JSON.stringify(s));
      return null;
    }
    await sleep(20);
  }
}
// frames and presents per second over a stretch of time
async function rates(page, ms) {
  const a = await stats(page);
  await sleep(ms);
  const b = await stats(page);
  const seconds = (b.now - a.now) / 1000;
  return { frames: (b.frames - a.frames) / seconds, presents: (b.presents - a.presents) / seconds };
}
// the mean colour of a rectangle of the 320x200 picture, from the canvas
const meanColour = (page, x, y, w, h) => page.evaluate((x, y, w, h) => {
  const c = document.getElementById('screen');
  const sx = c.width / 320, sy = c.height / 200;
  const d = c.getContext('2d').getImageData(Math.floor(x * sx), Math.floor(y * sy),
    Math.max(1, Math.floor(w * sx)), Math.max(1, Math.floor(h * sy))).data;
  let r = 0, g = 0, b = 0;
  for (let i = 0; i < d.length; i += 4) { r += d[i]; g += d[i + 1]; b += d[i + 2]; }
  const n = d.length / 4;
  return [r / n, g / n, b / n];
}, x, y, w, h);
const brightness = (c) => c[0] + c[1] + c[2];
async function pressWith(page, modifier, key) {
  await page.keyboard.down(modifier);
  await page.keyboard.press(key);
  await page.keyboard.up(modifier);
}

// The closing text screen of a native run, trailing blank lines dropped.
function nativeClosingText() {
  const file = join(profile, 'closing.txt');
  const r = spawnSync(capture, [demo, '--frames', '5', '--text', file], { encoding: 'utf8' });
  if (r.status !== 0) return null;
  return readFileSync(file, 'utf8').replace(/\n+$/, '');
}

async function checkEnd(page) {
  // vesk takes one key a frame and drops the rest: Esc in a frame of its own
  await sleep(150);
  await page.keyboard.press('Escape');
  const end = await waitFor(page, (s) => s.finished, 5000, 'the end after Esc');
  if (!end) return;
  check(end.exitCode === 0 && end.mode === 3, 'Esc ends the program in text mode', `exit ${end.exitCode}`);
  const shown = await page.evaluate(() => {
    const pre = document.getElementById('closing');
    return pre.hidden ? null : pre.textContent;
  });
  const expected = nativeClosingText();
  const trimmed = shown === null ? null : shown.replace(/\n+$/, '');
  check(expected !== null && trimmed === expected, 'the closing text in the page is the native closing screen',
    trimmed === null ? 'none shown' : `${trimmed.split('\n').length} lines` +
    (trimmed === expected ? '' : `: ${JSON.stringify(trimmed).slice(0, 200)} against ${JSON.stringify(expected).slice(0, 200)}`));
  await sleep(100);
  const text = brightness(await meanColour(page, 0, 0, 320, 200));
  check(text > 3, 'the closing text screen stays on the canvas', `mean ${text.toFixed(1)}`);
}

const wasmBytes = statSync(join(site, `${demo}.wasm`)).size;
const jsBytes = statSync(join(site, `${demo}.js`)).size;

try {
  // ---- period speed
  const page = await openPage(`?demo=${demo}`);
  const shown = await waitFor(page, (s) => s.firstPresentAt > 0, 10000, 'the first picture');
  if (shown) {
    console.log(`info ${demo}: runtime ready at ${shown.runtimeReadyAt.toFixed(0)} ms, first picture at ` +
      `${shown.firstPresentAt.toFixed(0)} ms after navigation; ${demo}.wasm ${wasmBytes} bytes, ${demo}.js ${jsBytes} bytes`);
  }
  const focused = await page.evaluate(() => document.activeElement && document.activeElement.id);
  check(focused === 'screen', 'the canvas has the keyboard focus on load', `focus on ${focused}`);
  const size = await page.evaluate(() => { const c = document.getElementById('screen'); return [c.width, c.height]; });
  check(Math.abs(size[0] * 3 - size[1] * 4) <= 4, 'the canvas is 4:3 at its device-pixel size', size.join('x'));

  const help = await screenText(page);
  const helpWords = demo === 'torvane' ? ['Torvane 10/98', 'return  new landscape'] : ['Hit any key to start'];
  check(helpWords.every((w) => help.includes(w)), 'the help screen is shown', helpWords.join(', '));
  check(brightness(await meanColour(page, 0, 0, 320, 200)) > 3, 'the help screen is drawn on the canvas');

  // full screen: the button, and Alt+Enter as in the window
  const screenState = () => page.evaluate(() => {
    const c = document.getElementById('screen');
    return { full: document.fullscreenElement === c, focus: document.activeElement === c, size: [c.width, c.height] };
  });
  await page.click('#fullscreen');
  await sleep(300);
  const full = await screenState();
  check(full.full && full.focus && full.size[0] === 1024 && full.size[1] === 820,
    'the button puts the canvas in full screen, the keys still going to it', JSON.stringify(full));
  await pressWith(page, 'Alt', 'Enter');
  await sleep(300);
  const windowed = await screenState();
  check(!windowed.full && windowed.size[0] === size[0], 'Alt+Enter leaves full screen', JSON.stringify(windowed));

  if (demo === 'torvane') {
    // the help stays 150 retraces, then the landscape
    const t0 = (await stats(page)).now;
    const graphics = await waitFor(page, (s) => s.mode === 0x13, 6000, 'graphics mode');
    if (graphics) {
      const helpMs = graphics.now - shown.runtimeReadyAt;
      check(helpMs > 1500 && helpMs < 3500, 'the help screen stays about 2.1 s', `${helpMs.toFixed(0)} ms, waited ${(graphics.now - t0).toFixed(0)}`);
    }
  } else {
    // the prompt waits; only the cursor blinks, every 8 retraces
    const seen = new Set();
    for (let i = 0; i < 16; ++i) {
      seen.add(brightness(await meanColour(page, 0, 0, 320, 200)).toFixed(4));
      await sleep(45);
    }
    check((await stats(page)).mode === 3, 'the start prompt waits for a key');
    check(seen.size === 2, 'the cursor blinks on the canvas', `${seen.size} pictures`);
    await page.keyboard.press('Space');
    await waitFor(page, (s) => s.mode === 0x13 && s.frames > 0, 3000, 'the fire after a key');
  }
  await sleep(300);
  const period = await rates(page, 2000);
  console.log(`info ${demo}: period speed: ${period.frames.toFixed(1)} frames/s, ${period.presents.toFixed(1)} presents/s`);
  check(period.frames > 62 && period.frames < 76, 'frames advance at about 70 a second', period.frames.toFixed(1));
  check(period.presents > 20, 'the canvas is redrawn while the program runs', period.presents.toFixed(1));

  // the platform's keys: Ctrl+F12 doubles the speed, Ctrl+F11 halves it; Pause holds
  await pressWith(page, 'Control', 'F12');
  await sleep(300);
  const fast = await rates(page, 1500);
  const fastTitle = (await stats(page)).title;
  console.log(`info ${demo}: after Ctrl+F12: ${fast.frames.toFixed(1)} frames/s, title "${fastTitle}"`);
  check(fast.frames > 120 && fast.frames < 152 && fastTitle === `${demo} - speed 140.172/s`,
    'Ctrl+F12 doubles the speed', fast.frames.toFixed(1));
  await pressWith(page, 'Control', 'F11');
  await sleep(300);
  const back = await rates(page, 1000);
  check(back.frames > 60 && back.frames < 78 && (await stats(page)).title === demo, 'Ctrl+F11 halves it again',
    back.frames.toFixed(1));
  await page.keyboard.press('Pause');
  await sleep(200);
  const paused = await rates(page, 600);
  check(paused.frames === 0 && (await stats(page)).title.includes('paused'), 'Pause holds the program',
    paused.frames.toFixed(1));
  await page.keyboard.press('KeyQ');
  await sleep(200);
  check((await rates(page, 500)).frames > 50, 'the next key goes on');
  // Ctrl+F5: a screenshot of the canvas, not the browser's reload
  const framesBefore = (await stats(page)).frames;
  await pressWith(page, 'Control', 'F5');
  await sleep(400);
  const shot = await page.evaluate(() => window.demoStats.screenshots || 0);
  check(shot === 1 && (await stats(page)).frames > framesBefore, 'Ctrl+F5 takes a screenshot and the page goes on',
    `${shot} screenshots`);

  if (demo === 'torvane') {
    // c: the palette strip in row 198, the four ramps dark to bright
    const strip = async () => {
      const samples = [];
      for (let ramp = 0; ramp < 4; ++ramp)
        for (let i = 0; i < 8; ++i) samples.push(brightness(await meanColour(page, 32 + ramp * 64 + 4 + i * 8, 198.2, 1, 0.6)));
      let rising = 0;
      for (let ramp = 0; ramp < 4; ++ramp) {
        const s = samples.slice(ramp * 8, ramp * 8 + 8);
        if (s.every((v, i) => i === 0 || v >= s[i - 1]) && s[7] > s[0] + 60) ++rising;
      }
      return rising;
    };
    await page.keyboard.press('c');
    await sleep(200);
    const on = await strip();
    check(on === 4, 'c shows the palette strip', `${on} of 4 ramps rising`);
    await page.keyboard.press('c');
    await sleep(200);
    const off = await strip();
    check(off < 4, 'c again hides it', `${off} of 4 ramps rising`);
    // Tab stops the colour cycling: a still light on a still palette
    await page.keyboard.press('Tab');
    await page.keyboard.press('i');
    check((await page.evaluate(() => window.scrollY)) === 0, 'Tab and arrows do not move the page');
  } else {
    // ?: the help in text mode; any key returns to the fire
    await page.keyboard.press('?');
    const helpAgain = await waitFor(page, (s) => s.mode === 3, 2000, 'the help after ?');
    if (helpAgain) check((await screenText(page)).includes('Hit any key'), '? shows the help');
    await page.keyboard.press('Enter');
    check(!!(await waitFor(page, (s) => s.mode === 0x13, 2000, 'the fire again')), 'a key returns to the fire');
    // the cursor keys edit the slider bars above the fire: rows 6, 9 ... 33,
    // columns 100 on, the selected one brighter
    const bars = () => page.evaluate(() => {
      const c = document.getElementById('screen');
      const sx = c.width / 320, sy = c.height / 200;
      const ctx = c.getContext('2d');
      const out = [];
      for (let i = 1; i <= 10; ++i) {
        const y = Math.floor((3 * (i + 1) + 0.5) * sy);
        const d = ctx.getImageData(0, y, c.width, 1).data;
        let length = 0, level = 0;
        for (let x = 100; x < 220; ++x) {
          const at = Math.floor((x + 0.5) * sx) * 4;
          const v = d[at] + d[at + 1] + d[at + 2];
          if (v > 30) { ++length; level = Math.max(level, v); }
        }
        out.push({ length, level });
      }
      return out;
    });
    const selected = (b) => b.reduce((best, bar, i) => (bar.level > b[best].level ? i : best), 0) + 1;
    const press = async (key, times = 1) => {
      for (let i = 0; i < times; ++i) { await page.keyboard.press(key); await sleep(60); }
      await sleep(100);
    };
    // (the bars are drawn at the first slider key; slider 1 is selected at start)
    await press('ArrowDown');
    const moved = await bars();
    const target = 2;
    check(selected(moved) === target && moved[0].length > 0, 'cursor down selects the next slider',
      `slider ${selected(moved)} of bars ${moved.map((b) => b.length).join(' ')}`);
    const start = moved[target - 1].length;
    await press(start > 60 ? 'ArrowLeft' : 'ArrowRight', 2);
    const changed = (await bars())[target - 1].length;
    const step = start > 60 ? start - changed : changed - start;
    check(step >= 11 && step <= 12, 'two cursor steps change its bar by two twentieths', `${start} to ${changed}`);
    await press(start > 60 ? 'ArrowRight' : 'ArrowLeft', 2);
    check((await bars())[target - 1].length === start, 'two back restore it');
    await press('ArrowUp');
    check(selected(await bars()) === 1, 'cursor up selects the one before');
    for (const key of ['ArrowUp', 'ArrowRight', 'ArrowDown', 'Tab', 'Space']) await page.keyboard.press(key);
    check((await page.evaluate(() => window.scrollY)) === 0, 'arrows, Tab and space do not move the page');
  }
  await checkEnd(page);
  await page.close();

  // ---- flat out: the page still gets its turns
  const max = await openPage(`?demo=${demo}&speed=max`);
  await waitFor(max, (s) => s.firstPresentAt > 0, 10000, 'the first picture at speed=max');
  if (demo === 'vesk') await max.keyboard.press('Space');
  await waitFor(max, (s) => s.mode === 0x13 && s.frames > 0, 6000, 'graphics mode at speed=max');
  await sleep(300);
  const flat = await rates(max, 2000);
  console.log(`info ${demo}: speed=max: ${flat.frames.toFixed(1)} frames/s, ${flat.presents.toFixed(1)} presents/s`);
  check(flat.frames > 100, 'speed=max runs flat out', flat.frames.toFixed(1));
  check(flat.presents > 20, 'flat out the page still redraws', flat.presents.toFixed(1));
  const t = Date.now();
  await max.evaluate(() => 1);
  check(Date.now() - t < 500, 'flat out the page answers at once', `${Date.now() - t} ms`);
  if (demo === 'torvane') {
    // s: wait for the retrace every frame, which paces even flat out
    await max.keyboard.press('s');
    await sleep(300);
    const synced = await rates(max, 1500);
    check(synced.frames > 62 && synced.frames < 76, 's waits for the retrace every frame', synced.frames.toFixed(1));
  }
  await checkEnd(max);
  await max.close();

  // ---- a bad speed: one line, no program
  const bad = await openPage(`?demo=${demo}&speed=fast`);
  const badEnd = await waitFor(bad, (s) => s.finished, 5000, 'the end after a bad speed');
  if (badEnd) {
    const text = await bad.evaluate(() => document.getElementById('closing').textContent);
    check(badEnd.exitCode === 2 && text.includes("bad speed 'fast'"), 'a bad speed is one line in the page', text.split('\n')[0]);
  }
  await bad.close();

  // ---- a display with two device pixels to the CSS pixel: the canvas at
  // its size in device pixels, still at pace
  const hidpi = await openPage(`?demo=${demo}`, { width: 1024, height: 820, deviceScaleFactor: 2 });
  await waitFor(hidpi, (s) => s.firstPresentAt > 0, 10000, 'the first picture at 2 device pixels a pixel');
  if (demo === 'vesk') await hidpi.keyboard.press('Space');
  await waitFor(hidpi, (s) => s.mode === 0x13 && s.frames > 0, 6000, 'graphics mode at 2 device pixels a pixel');
  const sizes = await hidpi.evaluate(() => {
    const c = document.getElementById('screen');
    const box = c.getBoundingClientRect();
    return [c.width, c.height, box.width * devicePixelRatio, box.height * devicePixelRatio];
  });
  check(Math.abs(sizes[0] - sizes[2]) <= 1 && Math.abs(sizes[1] - sizes[3]) <= 1,
    'the canvas has one pixel per device pixel', sizes.map((v) => Math.round(v)).join(', '));
  await sleep(300);
  const big = await rates(hidpi, 1500);
  console.log(`info ${demo}: at ${sizes[0]}x${sizes[1]} device pixels: ${big.frames.toFixed(1)} frames/s, ${big.presents.toFixed(1)} presents/s`);
  check(big.frames > 62 && big.frames < 76, 'still about 70 frames a second', big.frames.toFixed(1));
  await hidpi.close();

  check(errors.length === 0, 'no errors in the console', errors.join(' | '));
  check(outside.length === 0 && requests.length > 0, 'nothing but the site was fetched', outside.join(' '));
} catch (err) {
  check(false, 'the page test ran through', String(err && err.stack || err));
} finally {
  await browser.close().catch(() => {});
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);

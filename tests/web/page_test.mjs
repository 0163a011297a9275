// The page in headless Chromium: loads a demo, checks its help screen, the
// pace of its frames, what its keys and the platform's keys do, Esc, the
// closing text in the page against the native capture's, run again, the
// help panel, the touch strip, the sharpness of the scaled text, the
// downloaded screenshots and recordings against the native capture, a bad
// address, the page offline, and that nothing was logged as an error.
// Prints the load time, the .wasm size, the frames and presents per second
// and the main-thread time per picture it measured.
//   node page_test.mjs --demo torvane|vesk --site DIR --modules DIR --capture NATIVE_CAPTURE
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { inflateSync } from 'node:zlib';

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
const { PNG } = require('pngjs');
const { GifReader } = require('omggif');

// ---- a static server for the site
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml', '.webmanifest': 'application/manifest+json', '.md': 'text/markdown' };
const requests = [];
// (cross-origin isolated, so that performance.now() counts in microseconds)
const isolation = { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' };
const sockets = new Set();
let offline = false;
const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  requests.push(path);
  if (offline) {
    res.destroy();
    return;
  }
  const file = normalize(join(site, path.endsWith('/') ? path + 'index.html' : path));
  try {
    if (!file.startsWith(normalize(site))) throw new Error('outside');
    const body = readFileSync(file);
    res.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream', ...isolation });
    res.end(body);
  } catch {
    res.writeHead(404);
    res.end();
  }
});
server.on('connection', (socket) => { sockets.add(socket); socket.on('close', () => sockets.delete(socket)); });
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
// (WebGL and the compositor on SwiftShader, as on a machine with a GPU)
const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-first-run', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', `--user-data-dir=${profile}`, '--window-size=1024,820'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: browserPath, headless: 'shell', args,
  defaultViewport: { width: 1024, height: 820, deviceScaleFactor: 1 } });

const errors = [];
const outside = [];
async function openPage(query, viewport = null, scaler = null) {
  const page = await browser.newPage();
  if (viewport) await page.setViewport(viewport);
  if (scaler) await page.evaluateOnNewDocument((name) => { window.demoScaler = name; }, scaler);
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
    exitCode: s.exitCode, title: s.title, mode: s.mode(), runs: s.runs, screenshots: s.screenshots,
    recordings: s.recordings };
});
// the message over the picture: waits until these words stand, then until
// they have gone; whether they did
const overlayOf = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.demoStats.overlay)));
async function messageCame(page, test, timeoutMs = 4000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const o = await overlayOf(page);
    if (o.text && test(o.words)) return o;
    if (Date.now() > until) return null;
    await sleep(20);
  }
}
async function messageWent(page, test) {
  if (!(await messageCame(page, test))) return false;
  const until = Date.now() + 8000;
  while ((await overlayOf(page)).text !== null) {
    if (Date.now() > until) return false;
    await sleep(50);
  }
  return true;
}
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
  const d = window.demoStats.pixels(Math.floor(x * sx), Math.floor(y * sy),
    Math.max(1, Math.floor(w * sx)), Math.max(1, Math.floor(h * sy)));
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

// torvane's palette strip in row 198: how many of the four ramps rise
// from dark to bright
async function paletteStrip(page) {
  const samples = [];
  for (let ramp = 0; ramp < 4; ++ramp)
    for (let i = 0; i < 8; ++i) samples.push(brightness(await meanColour(page, 32 + ramp * 64 + 4 + i * 8, 198.2, 1, 0.6)));
  let rising = 0;
  for (let ramp = 0; ramp < 4; ++ramp) {
    const s = samples.slice(ramp * 8, ramp * 8 + 8);
    if (s.every((v, i) => i === 0 || v >= s[i - 1]) && s[7] > s[0] + 60) ++rising;
  }
  return rising;
}

// ---- files: the page's downloads, PNG and GIF read back, native runs
const downloads = mkdtempSync(join(tmpdir(), 'demos-downloads-'));
const browserSession = await browser.target().createCDPSession();
let downloadDir = downloads;
// the downloads from now on into a folder of their own
async function downloadInto(name) {
  downloadDir = join(downloads, name);
  mkdirSync(downloadDir, { recursive: true });
  await browserSession.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloadDir });
}
await downloadInto('first');
async function downloaded(name, timeoutMs = 10000) {
  const file = join(downloadDir, name);
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    if (existsSync(file) && !readdirSync(downloadDir).some((f) => f.endsWith('.crdownload'))) {
      await sleep(100);
      return readFileSync(file);
    }
    await sleep(50);
  }
  return null;
}
const dacTo8Bit = (v) => Math.floor(((v & 63) * 255 + 31) / 63);
// A PNG's header, palette and unfiltered rows (bytes per pixel: 1 indexed, 3 RGB).
function readPng(buffer) {
  const signature = [137, 80, 78, 71, 13, 10, 26, 10];
  if (!buffer || !signature.every((b, i) => buffer[i] === b)) return null;
  let at = 8, width = 0, height = 0, type = 0, palette = null;
  const data = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at);
    const name = buffer.toString('latin1', at + 4, at + 8);
    const body = buffer.subarray(at + 8, at + 8 + length);
    if (name === 'IHDR') { width = body.readUInt32BE(0); height = body.readUInt32BE(4); type = body[9]; }
    if (name === 'PLTE') palette = Uint8Array.from(body);
    if (name === 'IDAT') data.push(body);
    at += 12 + length;
  }
  const bpp = type === 3 ? 1 : 3;
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * bpp;
  const pixels = new Uint8Array(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= bpp ? pixels[y * stride + x - bpp] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= bpp && y > 0 ? pixels[(y - 1) * stride + x - bpp] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      pixels[y * stride + x] = (line[x] + predictor) & 255;
    }
  }
  return { width, height, type, palette, pixels };
}
// A native run of the demo with the capture tool; the files it wrote.
function nativeCapture(frames, extra) {
  const r = spawnSync(capture, [demo, '--frames', String(frames), ...extra], { encoding: 'utf8' });
  return r.status === 0;
}
// Of the lit pixels of a text screen, the share that are none of the 16
// text colours: blends of two colours at the edges of scaled pixels.
const textColours = [[0, 0, 0], [0, 0, 42], [0, 42, 0], [0, 42, 42], [42, 0, 0], [42, 0, 42], [42, 21, 0],
  [42, 42, 42], [21, 21, 21], [21, 21, 63], [21, 63, 21], [21, 63, 63], [63, 21, 21], [63, 21, 63], [63, 63, 21],
  [63, 63, 63]];
const pureColours = new Set(textColours.map((c) => c.map(dacTo8Bit).join(',')));
function blendShare(png) {
  let lit = 0, blends = 0;
  for (let i = 0; i < png.data.length; i += 4) {
    const r = png.data[i], g = png.data[i + 1], b = png.data[i + 2];
    if (r === 0 && g === 0 && b === 0) continue;
    ++lit;
    if (!pureColours.has(`${r},${g},${b}`)) ++blends;
  }
  return lit ? blends / lit : 1;
}
async function canvasShot(page) {
  const box = await page.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });
  return PNG.sync.read(Buffer.from(await page.screenshot({ clip: box })));
}
// The main-thread time of the pictures drawn, in ms, at the canvas's size now.
async function presentCosts(page) {
  return page.evaluate(() => {
    const c = document.getElementById('screen');
    return window.demoStats.presentCosts.filter((e) => e[1] === c.width && e[2] === c.height).map((e) => e[0]);
  });
}
function summary(values) {
  const v = [...values].sort((a, b) => a - b);
  const at = (q) => v[Math.min(v.length - 1, Math.floor(q * v.length))];
  const mean = v.reduce((a, b) => a + b, 0) / (v.length || 1);
  return `median ${at(0.5).toFixed(3)} ms, mean ${mean.toFixed(3)} ms, 90% ${at(0.9).toFixed(3)} ms over ${v.length}`;
}
async function tap(page, selector) {
  const box = await (await page.$(selector)).boundingBox();
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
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
  const target = await page.evaluate(() => [document.getElementById('target').textContent, window.demoStats.target,
    window.demoStats.simd]);
  check(target[0] === target[1] && target[0] === 'wasm simd128' && target[2] === true,
    'the browser\'s wasm SIMD is found, the SIMD build runs and the status line names it', target.join(', '));
  {
    const plain = await openPage(`?demo=${demo}&kernels=scalar`);
    await waitFor(plain, (s) => s.firstPresentAt > 0, 10000, 'the first picture of the scalar build');
    const named = await plain.evaluate(() => [document.getElementById('target').textContent, window.demoStats.target]);
    check(named[0] === 'wasm scalar' && named[1] === 'wasm scalar', '&kernels=scalar runs the scalar build',
      named.join(', '));
    await plain.close();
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
  const shot = await waitFor(page, (s) => s.screenshots === 1, 5000, 'a screenshot');
  check(!!shot && shot.runs === 1 && (await stats(page)).frames > framesBefore,
    'Ctrl+F5 takes a screenshot and the page goes on');

  if (demo === 'torvane') {
    // c: the palette strip in row 198, the four ramps dark to bright
    const strip = () => paletteStrip(page);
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
      const out = [];
      for (let i = 1; i <= 10; ++i) {
        const y = Math.floor((3 * (i + 1) + 0.5) * sy);
        const d = window.demoStats.pixels(0, y, c.width, 1);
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

  // ---- a bad address: told in the address's words, with the values that
  // work, and no program started
  const addresses = [
    [`?demo=${demo}&speed=fast`, ['&speed=fast', '&speed=max', '&speed=N', '1 to 100000']],
    [`?demo=${demo}&speed=0`, ['&speed=0', '&speed=max', '1 to 100000']],
    [`?demo=${demo}&speed=100001`, ['&speed=100001', '1 to 100000']],
    ['?demo=fire', ['?demo=fire', '?demo=torvane', '?demo=vesk']],
    [`?demo=${demo}&kernels=avx2`, ['&kernels=avx2', '&kernels=simd', '&kernels=scalar']],
    [`?demo=${demo}&osd=no`, ['&osd=no', '&osd=off', '&osd=on']],
  ];
  for (const [query, words] of addresses) {
    const bad = await openPage(query);
    await sleep(300);
    const told = await bad.evaluate(() => {
      const m = document.getElementById('message');
      return { text: m.hidden ? '' : m.firstChild.textContent, runs: window.demoStats.runs,
        choice: !document.getElementById('choice').hidden,
        ways: [...m.querySelectorAll('a')].map((a) => a.getAttribute('href')) };
    });
    check(words.every((w) => told.text.includes(w)) && !/--window|--capture-dir|usage/.test(told.text) &&
      told.runs === 0 && told.choice === query.startsWith('?demo=fire') &&
      told.ways.join(' ') === (told.choice ? '' : `?demo=${demo} ?demo=${demo}&speed=max`),
    `a bad address (${query}) is told in its own words`, told.text);
    await bad.close();
  }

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


  // ---- the help panel from the README's tables; run again after the end
  const hp = await openPage(`?demo=${demo}`);
  await waitFor(hp, (s) => s.firstPresentAt > 0, 10000, 'the first picture (help panel)');
  const hiddenAtFirst = await hp.evaluate(() => document.getElementById('help').hidden);
  await hp.click('#keys');
  const panel = await hp.evaluate(() => {
    const rows = (id) => [...document.querySelectorAll(`#${id} tr`)].map((tr) => [...tr.cells].map((c) => c.textContent));
    return { shown: !document.getElementById('help').hidden, demo: rows('demo-keys'), window: rows('window-keys'),
      focus: document.activeElement && document.activeElement.id };
  });
  const has = (rows, key, start) => rows.some((r) => r[0] === key && r[1].startsWith(start));
  const demoRows = demo === 'torvane'
    ? [['Enter', 'new landscape'], ['1 … 9', 'scroll text speed'], ['Tab', 'colour cycling on/off'], ['Esc', 'quit']]
    : [['cursor up / down', 'select a slider'], ['W', 'pour water into the fire'], ['?', 'help (any key returns)'],
      ['Esc', 'quit']];
  check(hiddenAtFirst && panel.shown && panel.demo.length === (demo === 'torvane' ? 11 : 12) &&
    demoRows.every(([k, a]) => has(panel.demo, k, a)), 'the keys button shows the demo\'s keys',
  `${panel.demo.length} rows`);
  check(panel.window.length >= 5 && has(panel.window, 'Pause', 'everything stands still') &&
    has(panel.window, 'Ctrl+F9', 'while paused, run exactly one iteration') &&
    has(panel.window, 'Ctrl+F5', 'screenshot NAME-NNNN.png') && has(panel.window, 'Alt+Enter', 'full screen'),
  'and the window\'s keys', `${panel.window.length} rows`);
  check(panel.focus === 'screen', 'the keys still go to the demo after the button', `focus on ${panel.focus}`);
  await hp.screenshot({ path: join(downloads, `help-panel-${demo}.png`), fullPage: true });
  await hp.click('#keys');
  check(await hp.evaluate(() => document.getElementById('help').hidden), 'the button hides the panel again');
  if (demo === 'vesk') await hp.keyboard.press('Space');
  await waitFor(hp, (s) => s.mode === 0x13 && s.frames > 5, 6000, 'graphics mode (help panel)');
  await sleep(150);
  await hp.keyboard.press('Escape');
  await waitFor(hp, (s) => s.finished, 5000, 'the end (run again)');
  const ended = await hp.evaluate(() => ({ again: !document.getElementById('again').hidden,
    closing: !document.getElementById('closing').hidden }));
  check(ended.again && ended.closing, 'after the end: the closing text and a run again button');
  const wasmFetches = () => hp.evaluate(() => performance.getEntriesByType('resource')
    .filter((e) => e.name.endsWith('.wasm')).length);
  const fetchedBefore = await wasmFetches();
  await hp.click('#again');
  const rerun = await waitFor(hp, (s) => s.runs === 2 && !s.finished && s.mode === 3 && s.runtimeReadyAt > 0,
    8000, 'the demo again');
  const words = demo === 'torvane' ? 'Torvane 10/98' : 'Hit any key to start';
  const until = Date.now() + 3000;
  while (rerun && !(await screenText(hp)).includes(words) && Date.now() < until) await sleep(20);
  if (rerun) {
    const text = await screenText(hp);
    const after = await hp.evaluate(() => ({ again: !document.getElementById('again').hidden,
      closing: !document.getElementById('closing').hidden, focus: document.activeElement.id }));
    check(text.includes(words) && !after.again && !after.closing && after.focus === 'screen',
      'run again starts the demo from its help', JSON.stringify(after));
    const fetchedAfter = await wasmFetches();
    check(fetchedBefore === 1 && fetchedAfter === 1, 'with the module compiled at the first start',
      `${fetchedBefore} and ${fetchedAfter} fetches of the .wasm`);
    if (demo === 'vesk') await hp.keyboard.press('Space');
    const going = await waitFor(hp, (s) => s.mode === 0x13 && s.frames > 10, 6000, 'frames of the run again');
    check(!!going, 'and it runs');
    await checkEnd(hp);
  }
  await hp.close();

  // ---- the touch strip: hidden until a touch, then the demo's keys
  const tp = await openPage(`?demo=${demo}`);
  await waitFor(tp, (s) => s.firstPresentAt > 0, 10000, 'the first picture (touch)');
  check(await tp.evaluate(() => document.getElementById('touch').hidden), 'no touch strip before a touch');
  const touchSession = await tp.createCDPSession();
  await touchSession.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
  await tap(tp, '#screen');
  await sleep(200);
  const labels = await tp.evaluate(() => (document.getElementById('touch').hidden ? null
    : [...document.querySelectorAll('#touch button')].map((b) => b.textContent)));
  const expectedLabels = demo === 'torvane'
    ? ['Enter', '+', '-', 'p', 'l', 'o', 'k', 'i', 'j', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'c', 'f', 's', 'Tab', 'Esc']
    : ['\u2191', '\u2193', '\u2190', '\u2192', 'space', 'A', '+', '-', 'W', 'C', 'P', 'T', 'S', '?', 'Esc'];
  check(labels !== null && labels.join(' ') === expectedLabels.join(' '), 'a touch shows the strip of the demo\'s keys',
    labels ? labels.join(' ') : 'hidden');
  const fits = await tp.evaluate(() => {
    const c = document.getElementById('screen').getBoundingClientRect();
    const t = document.getElementById('touch').getBoundingClientRect();
    return t.bottom <= innerHeight + 1 && c.bottom <= t.top + 1;
  });
  check(fits, 'the picture and the strip fit the screen together');
  await tp.screenshot({ path: join(downloads, `touch-${demo}.png`) });
  if (demo === 'torvane') {
    await waitFor(tp, (s) => s.mode === 0x13 && s.frames > 5, 6000, 'graphics mode (touch)');
    await tap(tp, '#touch button[data-code="KeyC"]');
    await sleep(250);
    const on = await paletteStrip(tp);
    check(on === 4, 'the strip\'s c shows the palette strip', `${on} of 4 ramps rising`);
  } else {
    await tap(tp, '#touch button[data-code="Space"]');
    check(!!(await waitFor(tp, (s) => s.mode === 0x13 && s.frames > 5, 4000, 'the fire after the strip\'s space')),
      'the strip\'s space starts the fire');
    await sleep(150);
    await tap(tp, '#touch button[data-code="Slash"]');
    check(!!(await waitFor(tp, (s) => s.mode === 3, 3000, 'the help after the strip\'s ?')), 'the strip\'s ? shows the help');
    await tap(tp, '#touch button[data-code="Space"]');
    await waitFor(tp, (s) => s.mode === 0x13, 3000, 'the fire again (touch)');
  }
  await sleep(150);
  await tap(tp, '#touch button[data-code="Escape"]');
  const touchEnd = await waitFor(tp, (s) => s.finished, 4000, 'the end after the strip\'s Esc');
  check(!!touchEnd && touchEnd.exitCode === 0, 'the strip\'s Esc ends the demo');
  await tp.close();
  // where touch is the only pointer, the strip shows from the start
  const phone = await openPage(`?demo=${demo}`, { width: 800, height: 700, deviceScaleFactor: 1, hasTouch: true, isMobile: true });
  await waitFor(phone, (s) => s.firstPresentAt > 0, 10000, 'the first picture (touch screen)');
  check(await phone.evaluate(() => !document.getElementById('touch').hidden), 'on a touch screen the strip shows at once');
  await phone.close();

  // ---- the scaled text as sharp as the window's: few blended pixels on
  // the help screen; the main-thread time of each picture
  for (const [scaler, w, h, limit] of [['webgl', 1440, 1080, 0.25], ['webgl', 960, 720, 0.55],
    ['canvas', 1440, 1080, 0.25], ['canvas', 960, 720, 0.55]]) {
    const sp = await openPage(`?demo=${demo}`, { width: w + 30, height: h + 120, deviceScaleFactor: 1 }, scaler);
    await waitFor(sp, (s) => s.firstPresentAt > 0, 10000, `the first picture (${scaler} ${w}x${h})`);
    const used = await sp.evaluate(() => [window.demoStats.scaler, document.getElementById('screen').width,
      document.getElementById('screen').height]);
    check(used.join(' ') === `${scaler} ${w} ${h}`, `the ${scaler} scaler draws ${w}x${h}`, used.join(' '));
    if (demo === 'vesk') {
      await sleep(500);
      const share = blendShare(await canvasShot(sp));
      console.log(`info ${demo}: ${scaler} at ${w}x${h}: ${(100 * share).toFixed(1)}% of the lit text pixels are blends`);
      check(share <= limit, `the ${scaler} scaler's text at ${w}x${h} is sharp`, `${(100 * share).toFixed(1)}% blends, at most ${100 * limit}%`);
      if (scaler === 'webgl') {
        // the GPU's picture is the window's scaler's, to a rounding
        const against = await sp.evaluate(() => window.demoStats.againstWindowScaler());
        check(against.compared > w * h / 2 && against.most <= 1 && against.differ <= against.compared / 50,
          `at ${w}x${h} the GPU draws what the window's scaler draws`, JSON.stringify(against));
      }
      if (scaler === 'webgl' && w === 1440) {
        // the GPU context lost and given back: the text screen, which is
        // handed over only where it changes, comes back whole
        const before = brightness(await meanColour(sp, 0, 0, 320, 200));
        const restored = await sp.evaluate(() => new Promise((resolve) => {
          const c = document.getElementById('screen');
          const lose = c.getContext('webgl').getExtension('WEBGL_lose_context');
          c.addEventListener('webglcontextrestored', () => setTimeout(() => resolve(window.demoStats.contextsRestored), 300));
          lose.loseContext();
          setTimeout(() => lose.restoreContext(), 100);
        }));
        const after = brightness(await meanColour(sp, 0, 0, 320, 200));
        check(restored === 1 && before > 3 && Math.abs(after - before) < 0.05 * before,
          'after the GPU context is lost and restored the text screen is drawn again whole',
          `mean ${before.toFixed(2)} before, ${after.toFixed(2)} after`);
      }
      const textCosts = await presentCosts(sp);
      await sp.keyboard.press('Space');
      if (textCosts.length) console.log(`info ${demo}: ${scaler} at ${w}x${h}, text screen: ${summary(textCosts)}`);
    }
    await waitFor(sp, (s) => s.mode === 0x13 && s.frames > 0, 6000, `graphics mode (${scaler} ${w}x${h})`);
    if (demo === 'torvane' && scaler === 'webgl') {
      // the picture held still by Pause
      await sp.keyboard.press('Pause');
      await sleep(300);
      // (and without the message over it)
      await messageWent(sp, (w) => w.startsWith('paused'));
      const against = await sp.evaluate(() => window.demoStats.againstWindowScaler());
      // (a blend rounded once on the GPU, twice on the CPU: one step apart at most)
      check(against.compared === w * h && against.most <= 1 && against.differ <= against.compared / 50,
        `at ${w}x${h} the GPU draws what the window's scaler draws`, JSON.stringify(against));
      await sp.keyboard.press('KeyQ');
    }
    await sp.evaluate(() => { window.demoStats.presentCosts.length = 0; });
    await sleep(2500);
    const costs = await presentCosts(sp);
    const isolated = await sp.evaluate(() => window.crossOriginIsolated);
    // the yardstick in the same page: a copy of 64000 bytes, median of 201 runs of 50
    const copyMs = await sp.evaluate(() => {
      const a = new Uint8Array(64000).fill(7), b = new Uint8Array(64000), times = [];
      for (let r = 0; r < 201; ++r) {
        const t = performance.now();
        for (let i = 0; i < 50; ++i) { a[i] = i; b.set(a); }
        times.push((performance.now() - t) / 50);
      }
      times.sort((x, y) => x - y);
      return times[100];
    });
    const median = [...costs].sort((a, b) => a - b)[Math.floor(costs.length / 2)] || 0;
    console.log(`info ${demo}: ${scaler} at ${w}x${h}, the picture: ${summary(costs)} on the main thread` +
      `${isolated ? '' : ' (timer in 0.1 ms steps)'}; a 64000-byte copy ${(copyMs * 1000).toFixed(2)} µs, ` +
      `the median picture ${(median / copyMs).toFixed(1)} times that`);
    check(costs.length > 50, `the ${scaler} scaler presents`, `${costs.length} pictures`);
    await sp.close();
  }

  // a WebGL that cannot build the scaler: the page draws on a 2D canvas instead
  const broken = await browser.newPage();
  broken.on('pageerror', (e) => errors.push(`page: ${e.message}`));
  await broken.evaluateOnNewDocument(() => {
    WebGLRenderingContext.prototype.getShaderParameter = () => false;
    WebGLRenderingContext.prototype.getShaderInfoLog = () => 'no shaders here';
  });
  await broken.goto(base + `index.html?demo=${demo}`, { waitUntil: 'load' });
  await waitFor(broken, (s) => s.firstPresentAt > 0, 10000, 'the first picture without a WebGL scaler');
  const fallback = await broken.evaluate(() => [window.demoStats.scaler, document.activeElement.id,
    document.querySelectorAll('canvas#screen').length]);
  const drawn = brightness(await meanColour(broken, 0, 0, 320, 200));
  check(fallback.join(' ') === 'canvas screen 1' && drawn > 3,
    'where WebGL cannot build the scaler the canvas path draws', `${fallback.join(' ')}, mean ${drawn.toFixed(1)}`);
  await broken.close();

  // ---- screenshots and recordings, downloaded as the window saves them
  await downloadInto('files');
  if (demo === 'torvane') {
    const fp = await openPage('?demo=torvane');
    await waitFor(fp, (s) => s.mode === 0x13 && s.frames > 20, 8000, 'graphics mode (files)');
    await pressWith(fp, 'Control', 'F5');
    await waitFor(fp, (s) => s.screenshots === 1, 5000, 'the screenshot');
    const shotFrame = await fp.evaluate(() => window.demoStats.shotFrames[0]);
    const big = readPng(await downloaded('torvane-0001.png'));
    const raw = readPng(await downloaded('torvane-0001-raw.png'));
    const nativeFile = join(downloads, 'native.png');
    const native = nativeCapture(shotFrame, ['--png', nativeFile]) ? readPng(readFileSync(nativeFile)) : null;
    check(!!big && !!raw && big.width === 1600 && big.height === 1200 && raw.width === 320 && raw.height === 200 &&
      big.type === 3 && raw.type === 3, 'Ctrl+F5 downloads the 1600x1200 picture and the 320x200 one, indexed',
    big && raw ? `${big.width}x${big.height}, ${raw.width}x${raw.height}` : 'missing');
    if (big && raw && native) {
      check(Buffer.compare(Buffer.from(raw.pixels), Buffer.from(native.pixels)) === 0 &&
        Buffer.compare(Buffer.from(raw.palette), Buffer.from(native.palette)) === 0,
      'the raw picture is the native capture\'s frame, index for index, with its palette', `frame ${shotFrame}`);
      let replicated = Buffer.compare(Buffer.from(big.palette), Buffer.from(raw.palette)) === 0;
      for (let y = 0; y < 1200 && replicated; ++y)
        for (let x = 0; x < 1600; ++x)
          if (big.pixels[y * 1600 + x] !== raw.pixels[Math.floor(y / 6) * 320 + Math.floor(x / 5)]) { replicated = false; break; }
      check(replicated, 'the 4:3 picture is the raw one with each pixel 5x6');
    }
    // a recording: every frame kept is the native frame, in its colours;
    // whole centiseconds, at least 2, adding up to the time recorded
    await fp.keyboard.down('Control');
    await fp.keyboard.down('Shift');
    await fp.keyboard.press('F5');
    const started = Date.now();
    await fp.keyboard.up('Shift');
    await fp.keyboard.up('Control');
    await sleep(300);
    check((await fp.evaluate(() => document.getElementById('status').textContent)).includes('recording'),
      'the status line says recording');
    await sleep(1200);
    await fp.keyboard.down('Control');
    await fp.keyboard.down('Shift');
    await fp.keyboard.press('F5');
    const seconds = (Date.now() - started) / 1000;
    await fp.keyboard.up('Shift');
    await fp.keyboard.up('Control');
    await waitFor(fp, (s) => s.recordings === 1, 5000, 'the recording');
    const kept = await fp.evaluate(() => window.demoStats.recordedFrames[0]);
    const span = await fp.evaluate(() => window.demoStats.recordedSpans[0]);
    const gifBytes = await downloaded('torvane-0001.gif');
    const reader = gifBytes ? new GifReader(new Uint8Array(gifBytes)) : null;
    check(!!reader && reader.width === 320 && reader.height === 200 && reader.numFrames() === kept.length &&
      reader.loopCount() === 0, 'Ctrl+Shift+F5 twice downloads a looping GIF of the frames kept',
    reader ? `${reader.numFrames()} frames, ${kept.length} kept` : 'missing');
    const dumpFile = join(downloads, 'native.dump');
    if (reader && kept.length && nativeCapture(kept[kept.length - 1], ['--dump', dumpFile])) {
      const dump = readFileSync(dumpFile);
      let total = 0, delaysOk = true, same = true;
      const rgba = new Uint8Array(320 * 200 * 4);
      for (let i = 0; i < reader.numFrames(); ++i) {
        const info = reader.frameInfo(i);
        total += info.delay;
        if (!(info.delay >= 2)) delaysOk = false;
        reader.decodeAndBlitFrameRGBA(i, rgba);
        const frame = dump.subarray((kept[i] - 1) * 64768, kept[i] * 64768);
        for (let p = 0; p < 64000 && same; ++p) {
          const index = frame[p];
          for (let c = 0; c < 3; ++c)
            if (rgba[4 * p + c] !== dacTo8Bit(frame[64000 + 3 * index + c])) { same = false; break; }
        }
        if (!same) break;
      }
      const gaps = kept.slice(1).map((k, i) => k - kept[i]);
      const encoding = await fp.evaluate(() => window.demoStats.encodeMs);
      console.log(`info ${demo}: recorded ${kept.length} of ${kept[kept.length - 1] - kept[0] + 1} frames, ` +
        `${total} cs against ${seconds.toFixed(2)} s of keys; encoding ${(encoding / kept.length).toFixed(2)} ms a frame`);
      check(same, 'every frame of the GIF is the native frame it was taken from');
      const last = reader.frameInfo(reader.numFrames() - 1).delay;
      check(delaysOk && (total === span[1] - span[0] || (last === 2 && total > span[1] - span[0])),
        'the delays are at least 2 cs and add up to the time recorded', `${total} cs from ${span[0]} to ${span[1]} cs`);
      check(gaps.every((g) => g >= 1) && gaps.some((g) => g >= 2),
        'at 70 frames a second, frames that would stand less than 2 cs are left out', gaps.slice(0, 20).join(' '));
    }
    await fp.close();
    // Pause, then Ctrl+F9 three times: exactly three frames, held at the
    // end of each; Ctrl+F5 while paused keeps the pause and saves the
    // frame the native capture makes
    await downloadInto('steps');
    const st = await openPage('?demo=torvane');
    await waitFor(st, (s) => s.mode === 0x13 && s.frames > 10, 8000, 'graphics mode (steps)');
    await st.keyboard.press('Pause');
    const held = await waitFor(st, (s) => s.title.includes('paused at frame'), 3000, 'the pause at the end of a frame');
    if (held) {
      const heldAt = held.frames;
      for (let i = 0; i < 3; ++i) {
        await pressWith(st, 'Control', 'F9');
        await sleep(80);
      }
      const stepped = await waitFor(st, (s) => s.frames >= heldAt + 3, 3000, 'three steps');
      await sleep(300);
      const after = await stats(st);
      check(!!stepped && after.frames === heldAt + 3 && after.title === `torvane - paused at frame ${heldAt + 3} ` +
        '(Ctrl+F9 the next, any key goes on)', 'Ctrl+F9 runs one frame at a time while paused',
      `${heldAt} then ${after.frames}, "${after.title}"`);
      await pressWith(st, 'Control', 'F5');
      await waitFor(st, (s) => s.screenshots === 1, 5000, 'a screenshot while paused');
      const still = await stats(st);
      const shotRaw = readPng(await downloaded('torvane-0001-raw.png'));
      const nativeFile = join(downloads, 'native-steps.png');
      const native = nativeCapture(heldAt + 3, ['--png', nativeFile]) ? readPng(readFileSync(nativeFile)) : null;
      check(still.frames === heldAt + 3 && still.title.includes('paused') && !!shotRaw && !!native &&
        Buffer.compare(Buffer.from(shotRaw.pixels), Buffer.from(native.pixels)) === 0 &&
        Buffer.compare(Buffer.from(shotRaw.palette), Buffer.from(native.palette)) === 0,
      'Ctrl+F5 while paused keeps the pause and saves the native capture\'s frame', `frame ${heldAt + 3}`);
      await st.keyboard.press('KeyQ');
      check(!!(await waitFor(st, (s) => s.frames > heldAt + 20 && !s.title.includes('paused'), 3000, 'running again')),
        'any other key ends the pause');
    }
    await st.close();
    // without workers the page encodes the recording itself
    await downloadInto('no-workers');
    const nw = await browser.newPage();
    nw.on('pageerror', (e) => errors.push(`page: ${e.message}`));
    await nw.evaluateOnNewDocument(() => { delete window.Worker; });
    await nw.goto(base + 'index.html?demo=torvane', { waitUntil: 'load' });
    await waitFor(nw, (s) => s.mode === 0x13 && s.frames > 5, 8000, 'graphics mode (no workers)');
    for (let i = 0; i < 2; ++i) {
      await nw.keyboard.down('Control');
      await nw.keyboard.down('Shift');
      await nw.keyboard.press('F5');
      await nw.keyboard.up('Shift');
      await nw.keyboard.up('Control');
      await sleep(600);
    }
    await waitFor(nw, (s) => s.recordings === 1, 5000, 'the recording without workers');
    const nwKept = await nw.evaluate(() => window.demoStats.recordedFrames[0]);
    const nwGif = await downloaded('torvane-0001.gif');
    const nwReader = nwGif ? new GifReader(new Uint8Array(nwGif)) : null;
    check(!!nwReader && nwKept.length > 5 && nwReader.numFrames() === nwKept.length,
      'without workers the page records on its own thread', nwReader ? `${nwReader.numFrames()} frames` : 'missing');
    await nw.close();
  } else {
    // the text screen at 1440x1080, sharp, as the window saves it
    const fp = await openPage('?demo=vesk');
    await waitFor(fp, (s) => s.firstPresentAt > 0, 10000, 'the first picture (files)');
    await pressWith(fp, 'Control', 'F5');
    await waitFor(fp, (s) => s.screenshots === 1, 5000, 'the screenshot');
    const file = await downloaded('vesk-0001.png');
    const shot = file ? PNG.sync.read(file) : null;
    const share = shot ? blendShare(shot) : 1;
    check(!!shot && shot.width === 1440 && shot.height === 1080 && share <= 0.25,
      'Ctrl+F5 on the text screen downloads it at 1440x1080, sharp',
    shot ? `${shot.width}x${shot.height}, ${(100 * share).toFixed(1)}% blends` : 'missing');
    await sleep(300);
    check(readdirSync(downloadDir).join(' ') === 'vesk-0001.png', 'and no raw picture of a text screen',
      readdirSync(downloadDir).join(' '));
    await fp.close();
  }

  // ---- messages over the picture: drawn in the canvas in the ROM font,
  // light grey on black, at the top left over the picture's corner (the
  // canvas is 4:3), gone after two seconds, never in the files
  if (demo === 'torvane') {
    const afterTwoFrames = (page) => page.evaluate(() => new Promise((resolve) =>
      requestAnimationFrame(() => requestAnimationFrame(() => resolve(window.demoStats.overlays)))));
    const region = (page, r) => page.evaluate((r) => window.demoStats.pixels(r.x, r.y, r.w, r.h), r);
    const sameBytes = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
    await downloadInto('messages');
    for (const scaler of ['webgl', 'canvas']) {
      const mp = await openPage('?demo=torvane', null, scaler === 'canvas' ? 'canvas' : null);
      await waitFor(mp, (s) => s.mode === 0x13 && s.frames > 10, 8000, `graphics mode (messages, ${scaler})`);
      const size = await mp.evaluate(() => [document.getElementById('screen').width,
        document.getElementById('screen').height, window.demoStats.scaler]);
      // the pause message, then a still picture without it
      await mp.keyboard.press('Pause');
      const pauseShown = await messageCame(mp, (w) => w.startsWith('paused'));
      const pauseWords = pauseShown ? pauseShown.words : '';
      check(await messageWent(mp, (w) => w === pauseWords), `${scaler}: the pause message stands, then goes`);
      const scale = Math.max(1, Math.floor(size[1] / 360));
      // the place of a message of n characters, worked out from the canvas size
      const placeFor = (n) => ({ x: 2 * scale, y: 2 * scale, w: (n * 8 + 4) * scale, h: 12 * scale });
      const probe = placeFor(20);
      const before = await region(mp, probe);
      await pressWith(mp, 'Control', 'F12');
      const shown = (await messageCame(mp, (w) => w.startsWith('speed '))) || { words: '', text: null };
      const place = placeFor(shown.words.length);
      const during = await region(mp, place);
      let ink = 0, paper = 0, other = 0;
      for (let i = 0; i < during.length; i += 4) {
        const c = `${during[i]},${during[i + 1]},${during[i + 2]}`;
        if (c === '224,224,224') ++ink; else if (c === '0,0,0') ++paper; else ++other;
      }
      // the border: the bitmap's first two rows are paper
      const border = (await region(mp, { x: place.x, y: place.y, w: place.w, h: 2 * scale })).every((v, i) =>
        i % 4 === 3 || v === 0);
      check(size[2] === scaler && pauseWords === 'paused: Ctrl+F9 steps a frame, any key goes on' &&
        /^speed ([0-9.]+\/s|max)$/.test(shown.words) && JSON.stringify(shown.text) === JSON.stringify(place) &&
        ink > 20 * scale * scale && other === 0 && border && !sameBytes(before, await region(mp, probe)),
      `${scaler}: Ctrl+F12 shows the speed over the picture's corner in the ROM font at ${scale}x`,
      `"${pauseWords}", "${shown.words}" at ${JSON.stringify(shown.text)}, ${ink} ink, ${paper} paper, ${other} other`);
      // it times out, and the picture there is back as it was
      const went = await messageWent(mp, (w) => w === shown.words);
      await afterTwoFrames(mp);
      check(went && sameBytes(before, await region(mp, probe)), `${scaler}: after two seconds the picture is back`);
      if (scaler === 'webgl') {
        // a screenshot while paused: the message names the file; the files
        // are the native frame, without it
        const held = await stats(mp);
        await pressWith(mp, 'Control', 'F5');
        await waitFor(mp, (s) => s.screenshots === 1, 5000, 'the screenshot (messages)');
        const saved = (await messageCame(mp, (w) => w.startsWith('saved '))) || { words: '' };
        const big = readPng(await downloaded('torvane-0001.png'));
        const raw = readPng(await downloaded('torvane-0001-raw.png'));
        const nativeFile = join(downloads, 'native-messages.png');
        const native = nativeCapture(held.frames, ['--png', nativeFile]) ? readPng(readFileSync(nativeFile)) : null;
        let clean = !!big && !!raw && !!native && Buffer.compare(Buffer.from(raw.pixels), Buffer.from(native.pixels)) === 0;
        for (let y = 0; y < 60 && clean; ++y)
          for (let x = 0; x < 1600; ++x)
            if (big.pixels[y * 1600 + x] !== raw.pixels[Math.floor(y / 6) * 320 + Math.floor(x / 5)]) { clean = false; break; }
        check(saved.words === 'saved torvane-0001.png' && clean,
          'Ctrl+F5 says "saved torvane-0001.png" over the picture, and the files are the frame without it',
          `"${saved.words}", frame ${held.frames}`);
        // a recording: the mark at the top right while it runs
        await mp.keyboard.down('Control');
        await mp.keyboard.down('Shift');
        await mp.keyboard.press('F5');
        await mp.keyboard.up('Shift');
        await mp.keyboard.up('Control');
        const until5 = Date.now() + 5000;
        let rec = await overlayOf(mp);
        while (!rec.mark && Date.now() < until5) { await sleep(20); rec = await overlayOf(mp); }
        const markPlace = { x: size[0] - 2 * scale - 36 * scale, y: 2 * scale, w: 36 * scale, h: 12 * scale };
        const markPixels = rec.mark ? await region(mp, markPlace) : [];
        let red = 0;
        for (let i = 0; i < markPixels.length; i += 4)
          if (markPixels[i] === 255 && markPixels[i + 1] === 48 && markPixels[i + 2] === 48) ++red;
        check(rec.words === 'recording (the same key stops it)' && JSON.stringify(rec.mark) ===
          JSON.stringify(markPlace) && red > 10 * scale * scale, 'a recording shows its mark at the top right',
        `"${rec.words}" ${JSON.stringify(rec.mark)}, ${red} red`);
        // a screenshot while it runs leaves the mark standing
        await pressWith(mp, 'Control', 'F5');
        const savedAgain = await messageCame(mp, (w) => w === 'saved torvane-0002.png');
        check(!!savedAgain && JSON.stringify(savedAgain.mark) === JSON.stringify(markPlace),
          'a screenshot during a recording keeps the mark', JSON.stringify(savedAgain));
      }
      await mp.close();
    }
    // in full screen: over the picture's corner beside the side bars
    const fs = await openPage('?demo=torvane');
    await waitFor(fs, (s) => s.mode === 0x13 && s.frames > 10, 8000, 'graphics mode (messages in full screen)');
    await pressWith(fs, 'Alt', 'Enter');
    const full = async () => fs.evaluate(() => !!document.fullscreenElement &&
      document.getElementById('screen').width === window.innerWidth);
    const untilFull = Date.now() + 5000;
    while (!(await full()) && Date.now() < untilFull) await sleep(50);
    await pressWith(fs, 'Control', 'F12');
    const fsShown = await messageCame(fs, (w) => w.startsWith('speed '));
    const fsPixels = fsShown ? await region(fs, fsShown.text) : [];
    let fsInk = 0;
    for (let i = 0; i < fsPixels.length; i += 4) if (fsPixels[i] === 224 && fsPixels[i + 2] === 224) ++fsInk;
    check(await full() && !!fsShown && fsInk > 20, 'in full screen the message stands over the picture',
      fsShown ? `${JSON.stringify(fsShown.text)}, ${fsInk} ink` : 'none');
    await fs.close();
    // &osd=off: no message at all
    const off = await openPage('?demo=torvane&osd=off');
    await waitFor(off, (s) => s.mode === 0x13 && s.frames > 10, 8000, 'graphics mode (&osd=off)');
    await off.keyboard.press('Pause');
    await waitFor(off, (s) => s.title.includes('paused at frame'), 3000, 'the pause (&osd=off)');
    await afterTwoFrames(off);
    const offSize = await off.evaluate(() => document.getElementById('screen').height);
    const offScale = Math.max(1, Math.floor(offSize / 360));
    const offPlace = { x: 2 * offScale, y: 2 * offScale, w: 400 * offScale, h: 12 * offScale };
    const offBefore = await region(off, offPlace);
    await pressWith(off, 'Control', 'F12');
    await pressWith(off, 'Control', 'F5');
    await waitFor(off, (s) => s.screenshots === 1, 5000, 'the screenshot (&osd=off)');
    const offCount = await afterTwoFrames(off);
    check(offCount === 0 && sameBytes(offBefore, await region(off, offPlace)),
      '&osd=off: no message over the picture on a pause, a speed change or a screenshot', `${offCount} shown`);
    await off.close();
  }

  // ---- offline: after the first load the page runs with no network
  const op = await openPage(`?demo=${demo}`);
  const controlled = await op.evaluate(() => new Promise((resolve) => {
    const until = Date.now() + 10000;
    (function look() {
      if (navigator.serviceWorker.controller) resolve(true);
      else if (Date.now() > until) resolve(false);
      else setTimeout(look, 50);
    })();
  }));
  check(controlled, 'the service worker takes the page');
  const pageSession = await op.createCDPSession();
  const manifest = await pageSession.send('Page.getAppManifest');
  const installable = await pageSession.send('Page.getInstallabilityErrors');
  check(manifest.errors.length === 0 && /manifest\.webmanifest$/.test(manifest.url) &&
    installable.installabilityErrors.length === 0, 'the page has a web app manifest and can be installed',
  JSON.stringify([manifest.errors, installable.installabilityErrors]));
  await op.setOfflineMode(true);
  offline = true;
  for (const socket of sockets) socket.destroy();
  const before = requests.length;
  await op.reload({ waitUntil: 'load' });
  const loaded = await waitFor(op, (s) => s.firstPresentAt > 0, 10000, 'the first picture offline');
  if (demo === 'vesk') await op.keyboard.press('Space');
  const runs = await waitFor(op, (s) => s.mode === 0x13 && s.frames > 30, 8000, 'frames offline');
  // (the browser looks for a new sw.js itself, and finds none offline)
  const reached = requests.slice(before).filter((r) => r !== '/sw.js');
  check(!!loaded && !!runs && reached.length === 0, 'offline, the page loads again and the demo runs',
    reached.length ? `asked the server for ${reached.join(' ')}` : '');
  await op.close();

  check(errors.length === 0, 'no errors in the console', errors.join(' | '));
  check(outside.length === 0 && requests.length > 0, 'nothing but the site was fetched', outside.join(' '));
} catch (err) {
  check(false, 'the page test ran through', String(err && err.stack || err));
} finally {
  await browser.close().catch(() => {});
  server.close();
  rmSync(profile, { recursive: true, force: true });
  if (process.env.DEMOS_KEEP_DOWNLOADS) console.log(`info ${demo}: downloads kept in ${downloads}`);
  else rmSync(downloads, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);

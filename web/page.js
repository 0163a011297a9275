// The page around the two demos: ?demo=torvane or ?demo=vesk runs one
// (&speed=max or &speed=N as on the command line), without a parameter
// the page offers the choice. Once per animation frame the program hands
// over its latest picture as colours (the 320x200 picture, or the text
// screen in its cells), and the page scales it on the GPU to the canvas's
// size in device pixels, with the window's sharp scaling. Keys go to the
// program's queue; a touch strip sends the demo's keys on touch screens.
// Ctrl+F5 and Ctrl+Shift+F5 download screenshots and recordings as the
// window saves them. The platform's messages (speed, pause, files saved)
// and the recording mark are drawn over the picture in the canvas, never
// into the files; &osd=off turns them off. A service worker keeps the
// site for offline use.
'use strict';

(function () {
  var demos = {
    torvane: { factory: 'createTorvane' },
    vesk: { factory: 'createVesk' },
  };
  var params = new URLSearchParams(location.search);
  var demo = params.get('demo');
  var canvas = document.getElementById('screen');
  var message = document.getElementById('message');
  var closing = document.getElementById('closing');
  var statusLine = document.getElementById('status');
  var notice = document.getElementById('notice');
  var again = document.getElementById('again');
  var module = null;
  var config = null;
  var stats = {
    demo: demo,
    target: '',
    scaler: '',
    loadStart: performance.now(),
    runtimeReadyAt: 0,
    firstFrameAt: 0,
    firstPresentAt: 0,
    lastFrameAt: 0,
    frames: 0,
    presents: 0,
    runs: 0,
    // main-thread time of each of the last pictures drawn: [ms, width, height]
    presentCosts: [],
    screenshots: 0,
    shotFrames: [],
    recordings: 0,
    recordedFrames: [],
    // for each recording the centiseconds of its first frame and of its end
    recordedSpans: [],
    encodeMs: 0,
    downloads: [],
    title: '',
    finished: false,
    exitCode: null,
    addressProblem: '',
    // what stands over the picture: { words, text: place or null, mark: place or null },
    // a place { x, y, w, h } in canvas pixels; and how often it changed
    overlay: { words: '', text: null, mark: null },
    overlays: 0,
    errors: [],
    mode: function () { return module ? module._webVideoMode() : 0; },
    screenText: function () { return module ? module.UTF8ToString(module._webScreenText()) : ''; },
    // the canvas's pixels as shown (RGBA), whatever draws them
    pixels: function (x, y, w, h) {
      var scratch = document.createElement('canvas');
      scratch.width = w;
      scratch.height = h;
      var ctx = scratch.getContext('2d');
      ctx.drawImage(canvas, x, y, w, h, 0, 0, w, h);
      return Array.from(ctx.getImageData(0, 0, w, h).data);
    },
    // the canvas against the picture scaled by the window's scaler (on the
    // CPU, as screenshots are), outside the text cursor's row: how many
    // pixels differ, and by at most how much
    againstWindowScaler: function () {
      var w = canvas.width, h = canvas.height, r = letterbox(w, h);
      var scratch = document.createElement('canvas');
      scratch.width = w;
      scratch.height = h;
      var ctx = scratch.getContext('2d');
      ctx.drawImage(canvas, 0, 0);
      var shown = ctx.getImageData(r.x, r.y, r.w, r.h).data;
      var pointer = module._webScaledPicture(r.w, r.h, module._webTextCellWidth(w, h));
      var expected = module.HEAPU8.subarray(pointer, pointer + r.w * r.h * 4);
      var cursorRow = module._webPictureMode() === 0x13 ? -9 : module._webCursorRow();
      var top = Math.floor(cursorRow * 16 * r.h / 400) - 2, bottom = Math.ceil((cursorRow + 1) * 16 * r.h / 400) + 2;
      var differ = 0, most = 0, compared = 0;
      for (var y = 0; y < r.h; ++y) {
        if (y >= top && y < bottom) continue;
        for (var x = 0, i = y * r.w * 4; x < r.w; ++x, i += 4) {
          ++compared;
          var d = Math.max(Math.abs(shown[i] - expected[i]), Math.abs(shown[i + 1] - expected[i + 1]),
            Math.abs(shown[i + 2] - expected[i + 2]));
          if (d > 0) ++differ;
          if (d > most) most = d;
        }
      }
      return { compared: compared, differ: differ, most: most };
    },
  };
  window.demoStats = stats;

  function showMessage(text) {
    message.textContent = text;
    message.hidden = false;
  }
  function hasOwn(o, k) { return Object.prototype.hasOwnProperty.call(o, k); }

  // ---- the service worker keeps the site for offline use (not from file:)
  if ('serviceWorker' in navigator && /^https?:$/.test(location.protocol)) {
    navigator.serviceWorker.register('sw.js').catch(function (err) {
      console.warn('no offline copy: ' + err);
    });
  }

  // the browser's wasm SIMD: a module whose one function uses a 128-bit
  // vector instruction validates
  var simdProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8,
    0, 65, 0, 253, 15, 253, 98, 11]);
  function browserHasSimd() {
    try { return typeof WebAssembly === 'object' && WebAssembly.validate(simdProbe); } catch (err) { return false; }
  }

  // ---- what the address asks for, told in the address's own words
  function addressProblem() {
    if (!hasOwn(demos, demo)) {
      return 'The address asks for ?demo=' + demo + ', which is not one of the demos here: ' +
        'use ?demo=torvane or ?demo=vesk, or choose one above.';
    }
    var speed = params.get('speed');
    if (speed !== null && speed !== 'max' && !(/^[0-9]+$/.test(speed) && +speed >= 1 && +speed <= 100000)) {
      return 'The address asks for &speed=' + speed + ', which is not a speed: use &speed=max to run flat out, ' +
        'or &speed=N for N frames a second, a whole number from 1 to 100000; without &speed the demo runs at ' +
        '70.086 frames a second, as on the PC.';
    }
    var kernels = params.get('kernels');
    if (kernels !== null && kernels !== 'scalar' && kernels !== 'simd') {
      return 'The address asks for &kernels=' + kernels + ', which is not a build here: use &kernels=simd for the ' +
        'wasm SIMD build (where the browser has wasm SIMD) or &kernels=scalar for the plain one; without &kernels ' +
        'the page takes the SIMD build where the browser can run it.';
    }
    var osd = params.get('osd');
    if (osd !== null && osd !== 'on' && osd !== 'off') {
      return 'The address asks for &osd=' + osd + ', which is not a choice here: use &osd=off for no messages over ' +
        'the picture, or &osd=on (as without &osd) for them.';
    }
    if (kernels === 'simd' && !browserHasSimd()) {
      return 'The address asks for &kernels=simd, but this browser cannot run wasm SIMD: use &kernels=scalar, ' +
        'or leave &kernels out.';
    }
    return '';
  }

  if (!demo) return;
  var problem = addressProblem();
  if (problem) {
    stats.addressProblem = problem;
    showMessage(problem);
    if (hasOwn(demos, demo)) {
      // the same demo at the speeds that work
      document.getElementById('choice').hidden = true;
      var links = document.createElement('span');
      links.className = 'ways';
      [['?demo=' + demo, demo + ' at 70.086 frames a second'], ['?demo=' + demo + '&speed=max', demo + ' flat out']]
        .forEach(function (l) {
          var a = document.createElement('a');
          a.href = l[0];
          a.textContent = l[1];
          links.appendChild(a);
        });
      message.appendChild(links);
    }
    return;
  }
  if (typeof WebAssembly !== 'object') {
    showMessage('This browser cannot run WebAssembly.');
    return;
  }

  // ---- which build of the program runs: the wasm SIMD build where the
  // browser takes SIMD and the site has one, else the scalar build. A
  // build is DIR + PROGRAM.js with its .wasm beside it (the SIMD build's
  // folder is simd/); `target` names it in the status line.
  var builds = {
    scalar: { dir: '', target: 'wasm scalar' },
    simd: { dir: 'simd/', target: 'wasm simd128' },
  };
  function chooseBuild() {
    var asked = params.get('kernels');
    if (asked === 'scalar') return builds.scalar;
    if (builds.simd && browserHasSimd()) return builds.simd;
    return builds.scalar;
  }
  var build = chooseBuild();
  stats.target = build.target;
  stats.simd = browserHasSimd();

  document.getElementById('choice').hidden = true;
  document.getElementById('bar').hidden = false;
  document.getElementById('name').textContent = demo;
  document.getElementById('target').textContent = build.target;
  document.title = demo;
  canvas.hidden = false;
  canvas.focus();

  var queue = [];
  var args = [];
  if (params.get('speed') !== null) args.push('--speed', params.get('speed'));
  if (params.get('osd') === 'off') args.push('--no-osd');
  var errorLines = [];

  // ---- the picture on the canvas
  // The window's sharp scaling: each source pixel covers its share of the
  // picture exactly and its edges are smoothed over half an output pixel
  // (downscaling blends the two nearest); black around the 4:3 picture.
  function letterbox(w, h) {
    var r = { x: 0, y: 0, w: w, h: h };
    if (w * 3 > h * 4) {
      r.w = Math.floor((h * 4 + 1) / 3);
      r.x = Math.floor((w - r.w) / 2);
    } else {
      r.h = Math.floor((w * 3 + 2) / 4);
      r.y = Math.floor((h - r.h) / 2);
    }
    return r;
  }

  var vertexShader =
    'attribute vec2 corner;\n' +
    'void main() { gl_Position = vec4(corner, 0.0, 1.0); }\n';
  var fragmentShader = [
    'precision highp float;',
    'uniform sampler2D picture;',
    'uniform vec2 sourceSize;',
    'uniform vec2 outputSize;',
    'uniform vec2 origin;',
    '// one axis: the source pixel and the weight of the next one',
    'vec2 sharpAxis(float o, float source, float size) {',
    '  float ratio = source / size;',
    '  float centre = (o + 0.5) * ratio;',
    '  float index = clamp(floor(centre), 0.0, source - 1.0);',
    '  float weight = 0.0;',
    '  if (size >= source) {',
    '    float edge = floor(centre + 0.5);',
    '    if (edge > 0.0 && edge < source) {',
    '      float offset = (o + 0.5) - edge / ratio;',
    '      if (abs(offset) < 0.25) {',
    '        index = edge - 1.0;',
    '        weight = floor((offset / 0.5 + 0.5) * 256.0 + 0.5);',
    '      }',
    '    }',
    '  } else {',
    '    float p = centre - 0.5;',
    '    float i = floor(p);',
    '    if (i < 0.0) index = 0.0;',
    '    else if (i >= source - 1.0) index = source - 1.0;',
    '    else { index = i; weight = floor((p - i) * 256.0 + 0.5); }',
    '  }',
    '  if (weight >= 256.0) { index += 1.0; weight = 0.0; }',
    '  return vec2(index, weight / 256.0);',
    '}',
    'vec4 texel(float x, float y) { return texture2D(picture, (vec2(x, y) + 0.5) / sourceSize); }',
    'void main() {',
    '  float ox = floor(gl_FragCoord.x - origin.x);',
    '  float oy = outputSize.y - 1.0 - floor(gl_FragCoord.y - origin.y);',
    '  vec2 ax = sharpAxis(ox, sourceSize.x, outputSize.x);',
    '  vec2 ay = sharpAxis(oy, sourceSize.y, outputSize.y);',
    '  float x1 = min(ax.x + 1.0, sourceSize.x - 1.0);',
    '  float y1 = min(ay.x + 1.0, sourceSize.y - 1.0);',
    '  vec4 top = mix(texel(ax.x, ay.x), texel(x1, ay.x), ax.y);',
    '  vec4 bottom = mix(texel(ax.x, y1), texel(x1, y1), ax.y);',
    '  gl_FragColor = vec4(mix(top, bottom, ay.y).rgb, 1.0);',
    '}',
  ].join('\n');

  // ---- what stands over the picture: the message and the recording mark,
  // each null or { rgba, w, h, x, y, scale, canvas } (a bitmap drawn at x,
  // y with each pixel a scale x scale block); `version` counts the changes
  var overlay = { text: null, mark: null, version: 0 };
  function overlayParts() { return [overlay.text, overlay.mark].filter(function (p) { return p; }); }
  function placeOf(p) { return p ? { x: p.x, y: p.y, w: p.w * p.scale, h: p.h * p.scale } : null; }
  function showOverlay(text, mark, words) {
    [text, mark].forEach(function (p) {
      if (!p) return;
      p.canvas = document.createElement('canvas');
      p.canvas.width = p.w;
      p.canvas.height = p.h;
      p.canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(p.rgba.buffer), p.w, p.h), 0, 0);
    });
    overlay.text = text;
    overlay.mark = mark;
    overlay.version++;
    stats.overlay = { words: words, text: placeOf(text), mark: placeOf(mark) };
    stats.overlays++;
  }

  var overlayVertexShader = vertexShader;
  var overlayFragmentShader = [
    'precision highp float;',
    'uniform sampler2D bitmap;',
    'uniform vec2 size;',
    'uniform vec2 origin;',
    'uniform float scale;',
    'void main() {',
    '  float x = floor((gl_FragCoord.x - origin.x) / scale);',
    '  float y = size.y - 1.0 - floor((gl_FragCoord.y - origin.y) / scale);',
    '  gl_FragColor = vec4(texture2D(bitmap, (vec2(x, y) + 0.5) / size).rgb, 1.0);',
    '}',
  ].join('\n');

  var webglTaken = false;
  // WebGL: the colours go into a texture, a shader scales them. When the
  // browser takes the context away (a lost GPU, a phone saving power), it
  // is made again and the program hands over the whole picture again.
  function glPresenter() {
    var gl = null;
    try {
      gl = canvas.getContext('webgl', { alpha: false, antialias: false, depth: false, stencil: false,
        premultipliedAlpha: false, preserveDrawingBuffer: true });
    } catch (err) {
      gl = null;
    }
    if (!gl) return null;
    webglTaken = true;
    function shader(type, source) {
      var s = gl.createShader(type);
      gl.shaderSource(s, source);
      gl.compileShader(s);
      if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
      return s;
    }
    var where = null;
    var textureWidth = 0, textureHeight = 0;
    var program = null, texture = null;
    // the overlay's program and a texture for each of its bitmaps
    var overlayProgram = null, overlayWhere = null, overlayTextures = [], uploaded = -1;
    function link(vertex, fragment) {
      var p = gl.createProgram();
      gl.attachShader(p, shader(gl.VERTEX_SHADER, vertex));
      gl.attachShader(p, shader(gl.FRAGMENT_SHADER, fragment));
      gl.bindAttribLocation(p, 0, 'corner');
      gl.linkProgram(p);
      if (!gl.getProgramParameter(p, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(p));
      return p;
    }
    function nearestTexture() {
      var t = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, t);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      return t;
    }
    function setUp() {
      overlayProgram = link(overlayVertexShader, overlayFragmentShader);
      overlayWhere = {
        size: gl.getUniformLocation(overlayProgram, 'size'),
        origin: gl.getUniformLocation(overlayProgram, 'origin'),
        scale: gl.getUniformLocation(overlayProgram, 'scale'),
      };
      gl.useProgram(overlayProgram);
      gl.uniform1i(gl.getUniformLocation(overlayProgram, 'bitmap'), 0);
      overlayTextures = [nearestTexture(), nearestTexture()];
      uploaded = -1;
      program = link(vertexShader, fragmentShader);
      gl.useProgram(program);
      gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
      var corner = gl.getAttribLocation(program, 'corner');
      gl.enableVertexAttribArray(corner);
      gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
      gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
      texture = nearestTexture();
      gl.uniform1i(gl.getUniformLocation(program, 'picture'), 0);
      where = {
        sourceSize: gl.getUniformLocation(program, 'sourceSize'),
        outputSize: gl.getUniformLocation(program, 'outputSize'),
        origin: gl.getUniformLocation(program, 'origin'),
      };
      textureWidth = textureHeight = 0;
      gl.clearColor(0, 0, 0, 1);
    }
    try {
      setUp();
    } catch (err) {
      console.warn('the WebGL scaler could not start: ' + err.message);
      return null;
    }
    var lost = false;
    canvas.addEventListener('webglcontextlost', function (e) {
      e.preventDefault();
      lost = true;
    });
    canvas.addEventListener('webglcontextrestored', function () {
      try {
        setUp();
        lost = false;
        stats.contextsRestored = (stats.contextsRestored || 0) + 1;
        if (module) module._webHandOverAgain();
      } catch (err) {
        console.warn('the WebGL scaler could not start again: ' + err.message);
      }
    });
    return {
      name: 'webgl',
      draw: function (rgba, w, h, firstLine, lines) {
        if (lost) return;
        gl.useProgram(program);
        gl.bindTexture(gl.TEXTURE_2D, texture);
        if (w !== textureWidth || h !== textureHeight) {
          gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
          textureWidth = w;
          textureHeight = h;
        }
        if (lines > 0) gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, firstLine, w, lines, gl.RGBA, gl.UNSIGNED_BYTE, rgba);
        var cw = canvas.width, ch = canvas.height, r = letterbox(cw, ch);
        gl.viewport(0, 0, cw, ch);
        gl.clear(gl.COLOR_BUFFER_BIT);
        var bottom = ch - r.y - r.h;
        gl.viewport(r.x, bottom, r.w, r.h);
        gl.uniform2f(where.sourceSize, w, h);
        gl.uniform2f(where.outputSize, r.w, r.h);
        gl.uniform2f(where.origin, r.x, bottom);
        gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
        // the messages over it, each bitmap pixel a block of scale x scale
        var parts = overlayParts();
        if (!parts.length) return;
        gl.useProgram(overlayProgram);
        parts.forEach(function (p, i) {
          gl.bindTexture(gl.TEXTURE_2D, overlayTextures[i]);
          if (uploaded !== overlay.version) {
            gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, p.w, p.h, 0, gl.RGBA, gl.UNSIGNED_BYTE, p.rgba);
          }
          var pw = p.w * p.scale, ph = p.h * p.scale, py = ch - p.y - ph;
          gl.viewport(p.x, py, pw, ph);
          gl.uniform2f(overlayWhere.size, p.w, p.h);
          gl.uniform2f(overlayWhere.origin, p.x, py);
          gl.uniform1f(overlayWhere.scale, p.scale);
          gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
        });
        uploaded = overlay.version;
      },
    };
  }

  // Without WebGL: the colours on a canvas of their size, drawn without
  // smoothing at the whole multiple that covers the picture, then drawn
  // with smoothing down to the picture's exact size.
  function canvasPresenter() {
    var ctx = canvas.getContext('2d', { alpha: false });
    if (!ctx) return null;
    var source = document.createElement('canvas');
    var sourceCtx = source.getContext('2d', { alpha: false });
    var whole = document.createElement('canvas');
    var wholeCtx = whole.getContext('2d', { alpha: false });
    return {
      name: 'canvas',
      draw: function (rgba, w, h, firstLine, lines) {
        if (source.width !== w || source.height !== h) {
          source.width = w;
          source.height = h;
        }
        if (lines > 0) {
          sourceCtx.putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, w * lines * 4), w, lines),
            0, firstLine);
        }
        var cw = canvas.width, ch = canvas.height, r = letterbox(cw, ch);
        var ww = w * Math.max(1, Math.ceil(r.w / w)), wh = h * Math.max(1, Math.ceil(r.h / h));
        if (whole.width !== ww || whole.height !== wh) {
          whole.width = ww;
          whole.height = wh;
        }
        wholeCtx.imageSmoothingEnabled = false;
        wholeCtx.drawImage(source, 0, 0, ww, wh);
        ctx.fillStyle = '#000';
        ctx.fillRect(0, 0, cw, ch);
        ctx.imageSmoothingEnabled = true;
        ctx.imageSmoothingQuality = 'low';
        ctx.drawImage(whole, r.x, r.y, r.w, r.h);
        // the messages over it, each bitmap pixel a block of scale x scale
        ctx.imageSmoothingEnabled = false;
        overlayParts().forEach(function (p) { ctx.drawImage(p.canvas, p.x, p.y, p.w * p.scale, p.h * p.scale); });
      },
    };
  }

  // (window.demoScaler = 'canvas' before the page starts picks the canvas
  // path, for tests)
  var presenter = window.demoScaler !== 'canvas' ? glPresenter() : null;
  if (!presenter && webglTaken) {
    // a canvas that has a WebGL context has no 2D one: a fresh canvas
    var fresh = canvas.cloneNode(false);
    canvas.replaceWith(fresh);
    canvas = fresh;
    canvas.focus();
  }
  presenter = presenter || canvasPresenter();
  stats.scaler = presenter ? presenter.name : 'none';

  function showPicture(rgba, w, h, firstLine, lines) {
    if (presenter) presenter.draw(rgba, w, h, firstLine, lines);
  }

  // the canvas at its exact size in device pixels
  var deviceSize = null;
  function backingSize() {
    if (deviceSize) return deviceSize;
    var ratio = window.devicePixelRatio || 1;
    var box = canvas.getBoundingClientRect();
    return [Math.max(1, Math.round(box.width * ratio)), Math.max(1, Math.round(box.height * ratio))];
  }
  if (typeof ResizeObserver !== 'undefined') {
    try {
      new ResizeObserver(function (entries) {
        // the exact device pixels where the browser tells them (and they
        // agree with the CSS size times the ratio, which emulated ratios
        // do not always)
        var e = entries[entries.length - 1];
        var ratio = window.devicePixelRatio || 1;
        var w = e.contentRect.width * ratio, h = e.contentRect.height * ratio;
        var s = e.devicePixelContentBoxSize && e.devicePixelContentBoxSize[0];
        if (s && Math.abs(s.inlineSize - w) <= 1 && Math.abs(s.blockSize - h) <= 1) {
          deviceSize = [Math.max(1, s.inlineSize), Math.max(1, s.blockSize)];
        } else {
          deviceSize = null;
        }
      }).observe(canvas, { box: 'device-pixel-content-box' });
    } catch (err) {
      deviceSize = null;
    }
  }

  function animationFrame() {
    var size = backingSize();
    if (canvas.width !== size[0] || canvas.height !== size[1]) {
      canvas.width = size[0];
      canvas.height = size[1];
    }
    if (module) {
      var t0 = performance.now();
      if (module._webPresent(canvas.width, canvas.height)) {
        var now = performance.now();
        stats.presentCosts.push([now - t0, canvas.width, canvas.height]);
        if (stats.presentCosts.length > 600) stats.presentCosts.splice(0, 300);
        stats.presents++;
        if (!stats.firstPresentAt) stats.firstPresentAt = now;
      }
    }
    requestAnimationFrame(animationFrame);
  }

  // ---- keys
  var altLeft = false, altRight = false;
  function modifierBits(e) {
    var altGraph = e.getModifierState && e.getModifierState('AltGraph');
    var bits = 0;
    if (e.shiftKey) bits |= 1;
    if (e.ctrlKey) bits |= 2;
    var right = altGraph || (e.altKey && altRight && !altLeft);
    if (e.altKey && !right) bits |= 4;
    if (right) bits |= 8;
    if (e.getModifierState && e.getModifierState('NumLock')) bits |= 16;
    return bits;
  }
  function characterOf(key) {
    var chars = Array.from(key);
    return chars.length === 1 ? chars[0].codePointAt(0) : 0;
  }
  function sendKey(key) {
    if (stats.finished) return;
    queue.push(key);
    if (config && config.demoKeyWaiter) config.demoKeyWaiter();
  }
  // keys the browser keeps: its own shortcuts with Ctrl or Meta, except
  // the platform's screenshot and speed keys
  function browserKeeps(e) {
    if (e.metaKey) return true;
    if (e.ctrlKey && e.code !== 'F5' && e.code !== 'F11' && e.code !== 'F12') return true;
    return false;
  }
  function onKey(e, down) {
    if (e.code === 'AltLeft') altLeft = down;
    if (e.code === 'AltRight') altRight = down;
    if (!down || stats.finished) return;
    var t = e.target;
    if (t && (t.tagName === 'BUTTON' || t.tagName === 'A')) return;
    if (!browserKeeps(e)) e.preventDefault();
    if (/^(Shift|Control|Alt|Meta|OS|CapsLock|NumLock|ScrollLock)/.test(e.code)) return;
    sendKey({ code: e.code, character: characterOf(e.key), mods: modifierBits(e), repeat: e.repeat });
  }
  window.addEventListener('keydown', function (e) { onKey(e, true); });
  window.addEventListener('keyup', function (e) { onKey(e, false); });
  window.addEventListener('blur', function () { altLeft = altRight = false; });
  canvas.addEventListener('mousedown', function () { canvas.focus(); });

  // ---- the touch strip: the demo's keys, as the keyboard sends them
  // [label, code, character, modifier bits, repeats while held]
  var touchKeys = {
    torvane: [['Enter', 'Enter', 13], ['+', 'NumpadAdd', '+', 0, 1], ['-', 'NumpadSubtract', '-', 0, 1],
      ['p', 'KeyP', 'p', 0, 1], ['l', 'KeyL', 'l', 0, 1], ['o', 'KeyO', 'o', 0, 1], ['k', 'KeyK', 'k', 0, 1],
      ['i', 'KeyI', 'i', 0, 1], ['j', 'KeyJ', 'j', 0, 1]]
      .concat([1, 2, 3, 4, 5, 6, 7, 8, 9].map(function (n) { return [String(n), 'Digit' + n, String(n)]; }))
      .concat([['c', 'KeyC', 'c'], ['f', 'KeyF', 'f'], ['s', 'KeyS', 's'], ['Tab', 'Tab', 0], ['Esc', 'Escape', 0]]),
    vesk: [['\u2191', 'ArrowUp', 0, 0, 1], ['\u2193', 'ArrowDown', 0, 0, 1], ['\u2190', 'ArrowLeft', 0, 0, 1],
      ['\u2192', 'ArrowRight', 0, 0, 1], ['space', 'Space', ' '], ['A', 'KeyA', 'a'], ['+', 'NumpadAdd', '+', 0, 1],
      ['-', 'NumpadSubtract', '-', 0, 1], ['W', 'KeyW', 'w', 0, 1], ['C', 'KeyC', 'c'], ['P', 'KeyP', 'p'],
      ['T', 'KeyT', 't'], ['S', 'KeyS', 's'], ['?', 'Slash', '?', 1], ['Esc', 'Escape', 0]],
  };
  var strip = document.getElementById('touch');
  function keyOf(k, repeat) {
    var ch = typeof k[2] === 'string' ? k[2].codePointAt(0) : 0;
    return { code: k[1], character: ch, mods: k[3] || 0, repeat: repeat };
  }
  touchKeys[demo].forEach(function (k) {
    var b = document.createElement('button');
    b.type = 'button';
    b.textContent = k[0];
    b.dataset.code = k[1];
    b.tabIndex = -1;
    var timer = null;
    function release() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      b.classList.remove('held');
    }
    b.addEventListener('pointerdown', function (e) {
      e.preventDefault();
      release();
      b.classList.add('held');
      sendKey(keyOf(k, false));
      if (k[4]) {
        var step = function () { sendKey(keyOf(k, true)); timer = setTimeout(step, 60); };
        timer = setTimeout(step, 400);
      }
    });
    ['pointerup', 'pointercancel', 'pointerleave'].forEach(function (t) { b.addEventListener(t, release); });
    b.addEventListener('contextmenu', function (e) { e.preventDefault(); });
    strip.appendChild(b);
  });
  function showStrip() {
    if (!strip.hidden) return;
    strip.hidden = false;
    document.body.classList.add('touch');
    stats.touchStrip = true;
  }
  // shown at once where the screen is the only pointer, else at the first touch
  if (window.matchMedia && matchMedia('(hover: none) and (pointer: coarse)').matches) showStrip();
  window.addEventListener('touchstart', showStrip, { passive: true });
  window.addEventListener('pointerdown', function (e) { if (e.pointerType === 'touch') showStrip(); });

  // ---- full screen
  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(function () {});
    } else if (canvas.requestFullscreen) {
      canvas.requestFullscreen().catch(function () {});
    }
    canvas.focus();
  }
  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);

  // ---- the help panel, from the README's key tables (help.js)
  var help = document.getElementById('help');
  var keysButton = document.getElementById('keys');
  // a Markdown cell as text with `code` spans
  function fillCell(cell, markdown) {
    markdown.split('`').forEach(function (part, i) {
      if (i % 2) {
        var code = document.createElement('code');
        code.textContent = part;
        cell.appendChild(code);
      } else if (part) {
        cell.appendChild(document.createTextNode(part));
      }
    });
  }
  function fillTable(table, rows) {
    rows.forEach(function (row) {
      var tr = table.insertRow();
      row.forEach(function (text) { fillCell(tr.insertCell(), text); });
    });
  }
  var tables = window.demoHelp;
  if (tables && tables[demo] && tables.window) {
    document.getElementById('demo-keys-title').textContent = 'keys of ' + demo;
    fillTable(document.getElementById('demo-keys'), tables[demo]);
    fillTable(document.getElementById('window-keys'), tables.window);
  } else {
    keysButton.hidden = true;
  }
  keysButton.addEventListener('click', function () {
    help.hidden = !help.hidden;
    keysButton.setAttribute('aria-expanded', help.hidden ? 'false' : 'true');
    if (!help.hidden) help.scrollIntoView({ block: 'nearest' });
    canvas.focus({ preventScroll: true });
  });

  // ---- notices (what the window prints on stderr)
  var noticeTimer = null;
  function tell(text) {
    notice.textContent = text;
    notice.title = text;
    if (noticeTimer !== null) clearTimeout(noticeTimer);
    noticeTimer = setTimeout(function () { notice.textContent = ''; }, 6000);
  }

  // ---- downloads
  function download(blob, name) {
    var link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    stats.downloads.push({ name: name, bytes: blob.size, type: blob.type });
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(link.href); }, 10000);
  }
  function numbered(name, n, extension) { return name + '-' + String(n).padStart(4, '0') + extension; }
  function heapCopy(pointer, bytes) { return module.HEAPU8.slice(pointer, pointer + bytes); }
  // the program's message over the picture for a file (see webFileDone):
  // 0 saved, 1 not saved, 2 recording, 3 recorded, 4 recording failed
  function fileDone(what, file) {
    if (!module || stats.finished) return;
    var name = new TextEncoder().encode(file || '').subarray(0, 255);
    var at = module._webFileName();
    module.HEAPU8.set(name, at);
    module.HEAPU8[at + name.length] = 0;
    module._webFileDone(what);
  }
  // 6-bit DAC components as 8-bit, as the window saves them
  function dacColours(dac) {
    var out = new Uint8Array(768);
    for (var i = 0; i < 768; ++i) out[i] = Math.floor(((dac[i] & 63) * 255 + 31) / 63);
    return out;
  }

  // PNG files: indexed with the DAC's colours, or RGB; the browser's zlib
  // (CompressionStream) compresses them.
  var crcTable = (function () {
    var t = new Uint32Array(256);
    for (var n = 0; n < 256; ++n) {
      var c = n;
      for (var k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
      t[n] = c >>> 0;
    }
    return t;
  })();
  function pngChunk(type, data) {
    var out = new Uint8Array(12 + data.length);
    var view = new DataView(out.buffer);
    view.setUint32(0, data.length);
    for (var i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
    out.set(data, 8);
    var crc = 0xFFFFFFFF;
    for (var j = 4; j < 8 + data.length; ++j) crc = crcTable[(crc ^ out[j]) & 255] ^ (crc >>> 8);
    view.setUint32(8 + data.length, (crc ^ 0xFFFFFFFF) >>> 0);
    return out;
  }
  // rows: height rows of rowBytes bytes each, written by fillRow(y, row)
  function png(width, height, colours, rowBytes, fillRow) {
    var raw = new Uint8Array(height * (rowBytes + 1));
    for (var y = 0; y < height; ++y) fillRow(y, raw.subarray(y * (rowBytes + 1) + 1, (y + 1) * (rowBytes + 1)));
    var header = new Uint8Array(13);
    var view = new DataView(header.buffer);
    view.setUint32(0, width);
    view.setUint32(4, height);
    header[8] = 8;
    header[9] = colours ? 3 : 2;
    var parts = [new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), pngChunk('IHDR', header)];
    if (colours) parts.push(pngChunk('PLTE', colours));
    var zipped = new Blob([raw]).stream().pipeThrough(new CompressionStream('deflate'));
    return new Response(zipped).arrayBuffer().then(function (data) {
      parts.push(pngChunk('IDAT', new Uint8Array(data)), pngChunk('IEND', new Uint8Array(0)));
      return new Blob(parts, { type: 'image/png' });
    });
  }
  function indexedPng(indices, colours, scaleX, scaleY) {
    var w = 320 * scaleX;
    return png(w, 200 * scaleY, colours, w, function (y, row) {
      var at = Math.floor(y / scaleY) * 320;
      if (scaleX === 1) row.set(indices.subarray(at, at + 320));
      else for (var x = 0; x < w; ++x) row[x] = indices[at + Math.floor(x / scaleX)];
    });
  }
  function rgbPng(rgba, w, h) {
    return png(w, h, null, w * 3, function (y, row) {
      for (var x = 0, i = y * w * 4; x < w; ++x, i += 4) {
        row[3 * x] = rgba[i];
        row[3 * x + 1] = rgba[i + 1];
        row[3 * x + 2] = rgba[i + 2];
      }
    });
  }

  // Ctrl+F5: what shows, at 4:3 as a person sees it (the picture
  // 1600x1200, each pixel 5x6; the text screen 1440x1080, sharp), and the
  // 320x200 picture with the DAC's palette beside it.
  var shots = 0;
  function screenshot(name) {
    if (typeof CompressionStream === 'undefined') {
      tell(name + ': this browser cannot write PNG files');
      fileDone(1);
      return;
    }
    var n = ++shots;
    var file = numbered(name, n, '.png');
    var done;
    if (module._webPictureMode() === 0x13) {
      var indices = heapCopy(module._webPictureIndices(), 64000);
      var colours = dacColours(heapCopy(module._webPictureDac(), 768));
      var raw = numbered(name, n, '-raw.png');
      stats.shotFrames.push(stats.frames);
      done = Promise.all([indexedPng(indices, colours, 5, 6), indexedPng(indices, colours, 1, 1)]).then(function (b) {
        download(b[0], file);
        download(b[1], raw);
        tell(name + ': saved ' + file + ' and ' + raw);
        fileDone(0, file);
      });
    } else {
      var rgba = heapCopy(module._webScaledPicture(1440, 1080, 9), 1440 * 1080 * 4);
      stats.shotFrames.push(stats.frames);
      done = rgbPng(rgba, 1440, 1080).then(function (b) {
        download(b, file);
        tell(name + ': saved ' + file);
        fileDone(0, file);
      });
    }
    done.then(function () { stats.screenshots = n; }, function (err) {
      tell(name + ': cannot save a screenshot: ' + err);
      fileDone(1);
    });
  }

  // Ctrl+Shift+F5 (or Ctrl+Alt+F5): a GIF of the picture as it runs, as
  // the window records: each frame's exact indices, a palette of its own
  // for every frame whose DAC differs from the first one's, and real time:
  // every frame stands a whole number of centiseconds, at least 2; a frame
  // that would stand less is left out and the delays carry the rest. While
  // the text screen shows the recording holds its last picture.
  // The encoder (gifenc) runs in a worker of its own, so that the page's
  // thread only hands the frames over; where the browser has no module
  // workers, on the page's thread.
  function gifEncoder() {
    if (typeof Worker !== 'undefined') {
      try {
        var worker = new Worker('gif_worker.js', { type: 'module' });
        var failure = null;
        worker.onerror = function (e) { failure = new Error(e.message || 'the GIF encoder failed'); };
        return Promise.resolve({
          frame: function (indices, options) {
            worker.postMessage({ indices: indices, options: options }, [indices.buffer]);
          },
          finish: function () {
            return new Promise(function (resolve, reject) {
              if (failure) reject(failure);
              worker.onmessage = function (e) { worker.terminate(); resolve(e.data); };
              worker.onerror = function (e) {
                worker.terminate();
                reject(new Error(e.message || 'the GIF encoder failed'));
              };
              worker.postMessage({ finish: true });
            });
          },
        });
      } catch (err) {
        // no module workers: below
      }
    }
    return import('./gifenc.esm.js').then(function (gifenc) {
      var encoder = gifenc.GIFEncoder();
      return {
        frame: function (indices, options) { encoder.writeFrame(indices, 320, 200, options); },
        finish: function () {
          encoder.finish();
          return Promise.resolve(encoder.bytes());
        },
      };
    });
  }
  var recording = null;
  var recordings = 0;
  function paletteOf(colours) {
    var p = new Array(256);
    for (var i = 0; i < 256; ++i) p[i] = [colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]];
    return p;
  }
  function writePending(r, delayCs) {
    var pending = r.pending;
    var options = { delay: delayCs * 10, repeat: 0 };
    if (!r.first) {
      r.first = pending.dac;
      options.palette = paletteOf(dacColours(pending.dac));
    } else if (!sameBytes(pending.dac, r.first)) {
      options.palette = paletteOf(dacColours(pending.dac));
    }
    var t0 = performance.now();
    r.encoder.frame(pending.indices, options);
    stats.encodeMs += performance.now() - t0;
    r.frames++;
    r.writtenCs += delayCs;
    r.kept.push(pending.frame);
  }
  function sameBytes(a, b) {
    for (var i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  }
  function recordFrame(t) {
    var r = recording;
    if (!r || module._webPictureMode() !== 0x13) return;
    var cs = Math.floor(t / 10);
    if (r.pending) {
      if (cs - r.pending.cs < 2) return;  // left out
      writePending(r, cs - r.pending.cs);
    }
    if (!r.pending) r.firstCs = cs;
    r.pending = { indices: heapCopy(module._webPictureIndices(), 64000),
      dac: heapCopy(module._webPictureDac(), 768), cs: cs, frame: stats.frames };
  }
  var startingRecording = false;
  function startRecording(name) {
    if (startingRecording) return;
    startingRecording = true;
    gifEncoder().then(function (encoder) {
      startingRecording = false;
      if (recording || stats.finished) return;
      var n = ++recordings;
      recording = { name: name, file: numbered(name, n, '.gif'), encoder: encoder, first: null,
        pending: null, frames: 0, writtenCs: 0, kept: [] };
      statusLine.textContent = statusText();
      fileDone(2);
      recordFrame(performance.now());
    }, function (err) {
      startingRecording = false;
      tell(name + ': cannot record: ' + err);
      fileDone(4);
    });
  }
  function stopRecording(t) {
    var r = recording;
    if (!r) return;
    recording = null;
    statusLine.textContent = statusText();
    if (!r.pending) {
      tell(r.name + ': recording stopped with no picture to keep');
      fileDone(4);
      return;
    }
    writePending(r, Math.max(2, Math.floor(t / 10) - r.pending.cs));
    var span = [r.firstCs, Math.floor(t / 10)];
    r.encoder.finish().then(function (bytes) {
      download(new Blob([bytes], { type: 'image/gif' }), r.file);
      stats.recordings++;
      stats.recordedFrames.push(r.kept);
      stats.recordedSpans.push(span);
      tell(r.name + ': recorded ' + r.file + ' (' + r.frames + ' frames, ' + (r.writtenCs / 100).toFixed(2) + ' s)');
      fileDone(3, r.file);
    }, function (err) {
      tell(r.name + ': cannot finish the recording: ' + err.message);
      fileDone(4);
    });
  }
  function toggleRecording(name) {
    if (recording) stopRecording(performance.now());
    else startRecording(name);
  }

  // ---- the program
  var title = '';
  function statusText() {
    var parts = [];
    if (title.indexOf(' - ') >= 0) parts.push(title.slice(title.indexOf(' - ') + 3));
    if (recording) parts.push('recording');
    if (stats.finished) parts.push(stats.exitCode === 0 ? 'ended' : 'ended (exit code ' + stats.exitCode + ')');
    return parts.join(', ');
  }
  function finished(text, code) {
    stats.finished = true;
    stats.exitCode = code;
    stopRecording(performance.now());
    if (document.fullscreenElement) document.exitFullscreen().catch(function () {});
    var shown = text;
    if (code !== 0 && errorLines.length) shown = errorLines.join('\n') + (text ? '\n\n' + text : '');
    closing.textContent = shown;
    closing.hidden = shown.length === 0;
    statusLine.textContent = statusText();
    again.hidden = false;
  }

  // The build's compiled module, fetched and compiled as it streams in,
  // and kept: run again instantiates the same one, whatever the cache
  // holds by then.
  var compiled = null;
  function instantiate(imports, receive) {
    var url = build.dir + demo + '.wasm';
    function fromBytes() {
      return fetch(url, { credentials: 'same-origin' }).then(function (response) {
        if (!response.ok) throw new Error('cannot load ' + url);
        return response.arrayBuffer();
      }).then(function (bytes) { return WebAssembly.instantiate(bytes, imports); });
    }
    var ready;
    if (compiled) {
      ready = WebAssembly.instantiate(compiled, imports).then(function (instance) {
        return { instance: instance, module: compiled };
      });
    } else if (typeof WebAssembly.instantiateStreaming === 'function') {
      // (a host that serves .wasm with another type: from the bytes)
      ready = WebAssembly.instantiateStreaming(fetch(url, { credentials: 'same-origin' }), imports).catch(fromBytes);
    } else {
      ready = fromBytes();
    }
    ready.then(function (result) {
      compiled = result.module;
      receive(result.instance, result.module);
    }, function (err) {
      showMessage('The program could not start: ' + err);
    });
    return {};
  }

  function start() {
    stats.runs++;
    stats.finished = false;
    stats.exitCode = null;
    stats.frames = 0;
    stats.firstFrameAt = 0;
    stats.lastFrameAt = 0;
    queue.length = 0;
    errorLines.length = 0;
    title = '';
    statusLine.textContent = '';
    overlay.text = overlay.mark = null;
    overlay.version++;
    var starting = config = {
      canvas: canvas,
      arguments: args.slice(),
      instantiateWasm: instantiate,
      demoKeys: queue,
      demoKeyWaiter: null,
      demoStats: stats,
      print: function (line) { console.log(line); },
      printErr: function (line) {
        errorLines.push(line);
        console.warn(line);
      },
      onDemoPicture: showPicture,
      onDemoOverlay: showOverlay,
      onDemoFrame: function (t) { if (recording) recordFrame(t); },
      onDemoTitle: function (t) {
        title = t;
        stats.title = t;
        document.title = t;
        statusLine.textContent = statusText();
      },
      onDemoFullscreen: toggleFullscreen,
      onDemoScreenshot: screenshot,
      onDemoRecord: toggleRecording,
      onDemoFinished: finished,
      onRuntimeInitialized: function () {
        stats.runtimeReadyAt = performance.now();
        module = starting;
      },
      onAbort: function (what) {
        stats.errors.push(String(what));
        showMessage('The program stopped: ' + what);
      },
    };
    window[demos[demo].factory](config).catch(function (err) {
      showMessage('The program could not start: ' + err);
    });
  }
  // after the end: the same demo again, from its start
  again.addEventListener('click', function () {
    again.hidden = true;
    closing.hidden = true;
    closing.textContent = '';
    message.hidden = true;
    start();
    canvas.focus();
  });

  var script = document.createElement('script');
  script.src = build.dir + demo + '.js';
  script.onerror = function () { showMessage('Could not load ' + script.src + '.'); };
  script.onload = start;
  document.body.appendChild(script);
  requestAnimationFrame(animationFrame);
})();

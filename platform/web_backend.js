// The browser page backend's JS side (see web_backend.cpp). The page hands
// the module its canvas and a few callbacks:
//   Module.canvas            the canvas the picture goes on
//   Module.demoKeys          the key queue: {code, character, mods, repeat}
//   Module.demoKeyWaiter     set here while a key wait sleeps; the page
//                            calls it after queueing a key
//   Module.demoStats         counters the page and its tests read
//   Module.onDemoTitle(t), Module.onDemoFullscreen(), Module.onDemoScreenshot(name),
//   Module.onDemoFinished(text, code)
mergeInto(LibraryManager.library, {
  // zero-delay turns of the event loop (setTimeout(0) is held back to 4 ms
  // when nested)
  $demoTurn__postset: 'demoTurn.init();',
  $demoTurn: {
    waiting: [],
    port: null,
    init: function() {
      if (typeof MessageChannel === 'undefined') return;
      var channel = new MessageChannel();
      channel.port1.onmessage = function() {
        var f = demoTurn.waiting.shift();
        if (f) f();
      };
      demoTurn.port = channel.port2;
    },
    after: function(f) {
      if (!demoTurn.port) {
        setTimeout(f, 0);
        return;
      }
      demoTurn.waiting.push(f);
      demoTurn.port.postMessage(0);
    },
  },

  webSleep__deps: ['$demoTurn'],
  webSleep: function(ms, wakeOnKey) {
    Asyncify.handleSleep(function(wakeUp) {
      var done = false;
      var timer = null;
      var finish = function() {
        if (done) return;
        done = true;
        if (timer !== null) clearTimeout(timer);
        if (Module['demoKeyWaiter'] === finish) Module['demoKeyWaiter'] = null;
        wakeUp();
      };
      if (ms > 0) timer = setTimeout(finish, ms);
      else demoTurn.after(finish);
      if (wakeOnKey) Module['demoKeyWaiter'] = finish;
    });
  },

  webTakeKey: function(code, codeSize, info) {
    var queue = Module['demoKeys'];
    if (!queue || queue.length === 0) return 0;
    var key = queue.shift();
    stringToUTF8(key.code, code, codeSize);
    HEAP32[info >> 2] = key.character;
    HEAP32[(info >> 2) + 1] = key.mods;
    HEAP32[(info >> 2) + 2] = key.repeat ? 1 : 0;
    return 1;
  },

  webPutImage: function(rgba, x, y, w, h, outputWidth, outputHeight) {
    var canvas = Module['canvas'];
    if (!canvas) return;
    var ctx = Module['demoContext'];
    if (!ctx) ctx = Module['demoContext'] = canvas.getContext('2d', {alpha: false});
    if (canvas.width !== outputWidth || canvas.height !== outputHeight) return;
    ctx.fillStyle = '#000';
    if (y > 0) ctx.fillRect(0, 0, outputWidth, y);
    if (y + h < outputHeight) ctx.fillRect(0, y + h, outputWidth, outputHeight - y - h);
    if (x > 0) ctx.fillRect(0, y, x, h);
    if (x + w < outputWidth) ctx.fillRect(x + w, y, outputWidth - x - w, h);
    var pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, w * h * 4);
    ctx.putImageData(new ImageData(pixels, w, h), x, y);
    var stats = Module['demoStats'];
    if (stats) {
      stats.presents++;
      if (!stats.firstPresentAt) stats.firstPresentAt = performance.now();
    }
  },

  webFrameDone: function(frames) {
    var stats = Module['demoStats'];
    if (!stats) return;
    var now = performance.now();
    if (frames === 1) stats.firstFrameAt = now;
    stats.frames = frames;
    stats.lastFrameAt = now;
  },

  webSetTitle: function(title) {
    if (Module['onDemoTitle']) Module['onDemoTitle'](UTF8ToString(title));
  },

  webToggleFullscreen: function() {
    if (Module['onDemoFullscreen']) Module['onDemoFullscreen']();
  },

  webScreenshot: function(name) {
    if (Module['onDemoScreenshot']) Module['onDemoScreenshot'](UTF8ToString(name));
  },

  webFinished: function(text, code) {
    if (Module['onDemoFinished']) Module['onDemoFinished'](UTF8ToString(text), code);
  },
});

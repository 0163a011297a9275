// The browser page backend's JS side (see backend.cpp). The page hands
// the module its canvas and a few callbacks:
//   Module.canvas            the canvas the picture goes on
//   Module.demoKeys          the key queue: {code, character, mods, repeat}
//   Module.demoKeyWaiter     set here while a key wait sleeps; the page
//                            calls it after queueing a key
//   Module.demoStats         counters the page and its tests read
//   Module.onDemoPicture(rgba, w, h, firstLine, lines)
//                            the latest picture's colours, to scale into the
//                            canvas: its lines firstLine.. (lines of them; the
//                            rest as handed before), a view into the heap to
//                            use at once
//   Module.onDemoTitle(t), Module.onDemoFullscreen(), Module.onDemoScreenshot(name),
//   Module.onDemoRecord(name), Module.onDemoFinished(text, code)
//   Module.onDemoOverlay(text, mark, words)
//                            what stands over the picture: the message and
//                            the recording mark, each null or {rgba, w, h,
//                            x, y, scale} (a bitmap to draw at x, y in the
//                            canvas with each pixel scale x scale), and the
//                            message's words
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

  webShowPicture: function(rgba, w, h, firstLine, lines) {
    var show = Module['onDemoPicture'];
    if (show) show(new Uint8Array(HEAPU8.buffer, rgba, w * lines * 4), w, h, firstLine, lines);
  },

  webFrameDone: function(frames) {
    var stats = Module['demoStats'];
    if (!stats) return;
    // (onDemoFrame(t): a frame was handed over at t, for recordings)
    var now = performance.now();
    if (frames === 1) stats.firstFrameAt = now;
    stats.frames = frames;
    stats.lastFrameAt = now;
    if (Module['onDemoFrame']) Module['onDemoFrame'](now);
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

  webRecord: function(name) {
    if (Module['onDemoRecord']) Module['onDemoRecord'](UTF8ToString(name));
  },

  webShowOverlay: function(text, tw, th, tx, ty, tscale, mark, mw, mh, mx, my, mscale, words) {
    var show = Module['onDemoOverlay'];
    if (!show) return;
    var part = function(pixels, w, h, x, y, scale) {
      return w > 0 ? { rgba: HEAPU8.slice(pixels, pixels + w * h * 4), w: w, h: h, x: x, y: y, scale: scale } : null;
    };
    show(part(text, tw, th, tx, ty, tscale), part(mark, mw, mh, mx, my, mscale), UTF8ToString(words));
  },

  webFinished: function(text, code) {
    if (Module['onDemoFinished']) Module['onDemoFinished'](UTF8ToString(text), code);
  },
});

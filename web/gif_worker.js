// The page's GIF encoder off the page's thread: each message is a frame
// ({indices, options} for gifenc's writeFrame, 320x200) or {finish: true},
// which sends the whole file back.
import { GIFEncoder } from './gifenc.esm.js';

const encoder = GIFEncoder();
self.onmessage = (e) => {
  const m = e.data;
  if (m.finish) {
    encoder.finish();
    const bytes = encoder.bytes();
    self.postMessage(bytes, [bytes.buffer]);
    return;
  }
  encoder.writeFrame(m.indices, 320, 200, m.options);
};

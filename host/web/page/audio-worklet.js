// The intro's sound, played as the page hands it over: blocks of 44,100 Hz stereo. It reports how
// many frames it has played (the clock that the picture and the intro follow), and how many it
// had to leave silent while the intro still ran (underruns). A seek restarts the stream: what is
// left of the old sound fades out over 5 ms, the new one is gathered again and fades in.
'use strict';

const FADE = 220;  // 5 ms

class QexSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.blocks = [];
    this.offset = 0;
    this.queued = 0;  // frames received and not yet played
    // The first 100 ms are gathered before the sound starts: the intro makes its first blocks
    // while it still loads its files, and would otherwise leave the sound dry at once.
    this.prebuffer = 4410;
    this.played = 0;
    this.started = false;
    this.ended = false;
    this.underrunFrames = 0;
    this.underruns = 0;
    this.quanta = 0;
    this.stream = 0;       // the stream being played: one more at each seek
    this.tail = null;      // the faded end of the stream before, played first
    this.fadeIn = 0;       // frames of the stream already faded in (FADE: none to do)
    // With logging, a CRC-32 of the 16-bit samples played, as a WAV file's data would hold them.
    this.log = options.processorOptions && options.processorOptions.log;
    this.crc = 0xffffffff;
    if (this.log) {
      this.table = new Int32Array(256);
      for (let i = 0; i < 256; i++) {
        let c = i;
        for (let b = 0; b < 8; b++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        this.table[i] = c;
      }
    }
    this.port.onmessage = (e) => {
      if (e.data.end) {
        this.ended = true;
      } else if (e.data.restart !== undefined) {
        this.restart(e.data.restart);
      } else {
        this.blocks.push(e.data);
        this.queued += e.data.left.length;
      }
    };
  }

  // A new stream: the next FADE frames of the old one fade out, the rest is dropped.
  restart(stream) {
    const n = Math.min(FADE, this.queued);
    const left = new Float32Array(n), right = new Float32Array(n);
    let i = 0;
    while (i < n) {
      const block = this.blocks[0];
      const take = Math.min(n - i, block.left.length - this.offset);
      left.set(block.left.subarray(this.offset, this.offset + take), i);
      right.set(block.right.subarray(this.offset, this.offset + take), i);
      i += take;
      this.offset += take;
      if (this.offset === block.left.length) {
        this.blocks.shift();
        this.offset = 0;
      }
    }
    for (let j = 0; j < n; j++) {
      const gain = (n - j) / (n + 1);
      left[j] *= gain;
      right[j] *= gain;
    }
    this.tail = n > 0 ? { left, right, offset: 0 } : null;
    this.blocks = [];
    this.offset = 0;
    this.queued = 0;
    this.played = 0;
    this.started = false;
    this.ended = false;
    this.prebuffer = 2205;  // 50 ms: the run goes on at full speed from the target
    this.fadeIn = 0;
    this.stream = stream;
  }

  crcSample(s) {
    const t = this.table;
    let c = this.crc;
    c = t[(c ^ s) & 0xff] ^ (c >>> 8);
    c = t[(c ^ (s >> 8)) & 0xff] ^ (c >>> 8);
    this.crc = c;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out[1] || out[0];
    const n = left.length;
    let i = 0;
    if (this.tail) {
      const t = this.tail;
      const take = Math.min(n, t.left.length - t.offset);
      left.set(t.left.subarray(t.offset, t.offset + take), 0);
      right.set(t.right.subarray(t.offset, t.offset + take), 0);
      t.offset += take;
      if (t.offset === t.left.length) this.tail = null;
      i = take;  // the new stream follows right after
    }
    const first = i;
    if (!this.started && (this.queued >= this.prebuffer || (this.ended && this.queued > 0)))
      this.started = true;
    while (this.started && i < n && this.blocks.length > 0) {
      const block = this.blocks[0];
      const take = Math.min(n - i, block.left.length - this.offset);
      left.set(block.left.subarray(this.offset, this.offset + take), i);
      right.set(block.right.subarray(this.offset, this.offset + take), i);
      if (this.log) {
        for (let j = 0; j < take; j++) {
          this.crcSample(Math.round(block.left[this.offset + j] * 32768));
          this.crcSample(Math.round(block.right[this.offset + j] * 32768));
        }
      }
      if (this.stream > 0 && this.fadeIn < FADE) {
        for (let j = 0; j < take && this.fadeIn < FADE; j++, this.fadeIn++) {
          left[i + j] *= this.fadeIn / FADE;
          right[i + j] *= this.fadeIn / FADE;
        }
      }
      i += take;
      this.offset += take;
      this.queued -= take;
      if (this.offset === block.left.length) {
        this.blocks.shift();
        this.offset = 0;
      }
    }
    this.played += i - first;
    if (i < n) {
      left.fill(0, i);
      right.fill(0, i);
      if (this.started && !this.ended) {
        this.underrunFrames += n - i;
        this.underruns++;
      }
    }
    if (++this.quanta % 4 === 0 || i < n) {
      this.port.postMessage({
        played: this.played,
        contextFrame: currentFrame + n,
        underrunFrames: this.underrunFrames,
        underruns: this.underruns,
        crc: (this.crc ^ 0xffffffff) >>> 0,
        stream: this.stream,
      });
    }
    return true;
  }
}

registerProcessor('qex-sound', QexSound);

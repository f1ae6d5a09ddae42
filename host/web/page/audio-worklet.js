// The intro's sound, played as the page hands it over: blocks of 44,100 Hz stereo. It reports how
// many frames it has played (the clock that the picture and the intro follow), and how many it
// had to leave silent while the intro still ran (underruns).
'use strict';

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
      } else {
        this.blocks.push(e.data);
        this.queued += e.data.left.length;
      }
    };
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
      i += take;
      this.offset += take;
      this.queued -= take;
      if (this.offset === block.left.length) {
        this.blocks.shift();
        this.offset = 0;
      }
    }
    this.played += i;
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
      });
    }
    return true;
  }
}

registerProcessor('qex-sound', QexSound);

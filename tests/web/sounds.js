// Sounds the page's tests make for themselves, as WAV files' bytes.
'use strict';

// A 16-bit WAV of `channels` channels at `rate` Hz holding `samples` (interleaved), with a
// "smpl" chunk giving its base note and, when `loop` ([first, last] sample) is given, its loop.
function wavOf({channels = 2, rate = 22050, samples, loop = null, note = 60}) {
    const data = Buffer.alloc(samples.length * 2);
    samples.forEach((v, i) => data.writeInt16LE(v, 2 * i));
    const fmt = Buffer.alloc(16);
    fmt.writeUInt16LE(1, 0);
    fmt.writeUInt16LE(channels, 2);
    fmt.writeUInt32LE(rate, 4);
    fmt.writeUInt32LE(rate * 2 * channels, 8);
    fmt.writeUInt16LE(2 * channels, 12);
    fmt.writeUInt16LE(16, 14);
    const smpl = Buffer.alloc(loop ? 60 : 36);
    smpl.writeUInt32LE(Math.round(1e9 / rate), 8);
    smpl.writeUInt32LE(note, 12);
    if (loop) {
        smpl.writeUInt32LE(1, 28);
        smpl.writeUInt32LE(loop[0], 44);
        smpl.writeUInt32LE(loop[1], 48);
    }
    const chunk = (tag, body) => {
        const head = Buffer.alloc(8);
        head.write(tag, 0, 'latin1');
        head.writeUInt32LE(body.length, 4);
        return Buffer.concat([head, body]);
    };
    const body = Buffer.concat([Buffer.from('WAVE'), chunk('fmt ', fmt), chunk('smpl', smpl),
                                chunk('data', data)]);
    return Buffer.concat([Buffer.from('RIFF'), Buffer.from(Uint32Array.of(body.length).buffer), body]);
}

// A 16-bit mono WAV of `count` samples of a 220 Hz tone at `rate`, looped from `loopStart` to its
// end.
function loopedWav(count, rate, loopStart) {
    const samples = new Array(count);
    for (let i = 0; i < count; ++i) samples[i] = Math.round(12000 * Math.sin(i * 2 * Math.PI * 220 / rate));
    return wavOf({channels: 1, rate, samples, loop: [loopStart, count - 1]});
}

module.exports = {loopedWav, wavOf};

// Sounds the page's tests make for themselves, as WAV files' bytes.
'use strict';

// A 16-bit mono WAV of `count` samples at `rate`, looped from `loopStart` to its end (a "smpl"
// chunk, whose loop end is inclusive).
function loopedWav(count, rate, loopStart) {
    const data = Buffer.alloc(count * 2);
    for (let i = 0; i < count; ++i) {
        data.writeInt16LE(Math.round(12000 * Math.sin(i * 2 * Math.PI * 220 / rate)), 2 * i);
    }
    const fmt = Buffer.alloc(16);
    fmt.writeUInt16LE(1, 0);
    fmt.writeUInt16LE(1, 2);
    fmt.writeUInt32LE(rate, 4);
    fmt.writeUInt32LE(rate * 2, 8);
    fmt.writeUInt16LE(2, 12);
    fmt.writeUInt16LE(16, 14);
    const smpl = Buffer.alloc(60);
    smpl.writeUInt32LE(Math.round(1e9 / rate), 8);
    smpl.writeUInt32LE(60, 12);
    smpl.writeUInt32LE(1, 28);
    smpl.writeUInt32LE(loopStart, 44);
    smpl.writeUInt32LE(count - 1, 48);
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

module.exports = {loopedWav};

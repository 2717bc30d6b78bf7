// A .zip archive of whole files, stored without compression: .klng samples are already compact
// (IMA-ADPCM) or noise-like to a deflater, and storing keeps this writer to the few records the
// format needs (PKWARE APPNOTE 6.3: local headers, the central directory and its end record).
// Names are stored as UTF-8 (general purpose flag bit 11). Fewer than 65535 files of less than
// 4 GB together: no ZIP64 records.

const kCrcTable = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
        let c = n;
        for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        table[n] = c >>> 0;
    }
    return table;
})();

// A slice of this many bytes at most is summed at once: the page's other work goes on between
// two, so that the archive of big files never holds the page's thread for long.
const kCrcSlice = 1 << 20;

async function crc32(bytes) {
    let c = 0xffffffff;
    for (let from = 0; from < bytes.length; from += kCrcSlice) {
        if (from > 0) await new Promise((resolve) => setTimeout(resolve, 0));
        const end = Math.min(bytes.length, from + kCrcSlice);
        for (let i = from; i < end; ++i) c = kCrcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    }
    return (c ^ 0xffffffff) >>> 0;
}

// files: [{name, bytes: Uint8Array, blob}]; resolves to the archive as a Blob, its headers written
// here and each file's bytes taken from its Blob of them when it has one (a Blob made of bytes
// copies them). The date fields hold 1980-01-01 00:00, so that the same
// files always give the same archive.
async function makeZip(files) {
    const encoder = new TextEncoder();
    const entries = [];
    for (const f of files) {
        entries.push({name: encoder.encode(f.name), bytes: f.bytes, blob: f.blob,
                      crc: await crc32(f.bytes)});
    }
    let size = 22;
    for (const e of entries) size += 30 + e.name.length + e.bytes.length + 46 + e.name.length;
    if (entries.length > 0xffff || size > 0xffffffff) throw new RangeError('too much for a .zip');
    const parts = [];
    let at = 0;  // the archive's length so far
    // A record of `length` bytes, filled by `fill` through u16 and u32 and ended by the name.
    const record = (length, name, fill) => {
        const bytes = new Uint8Array(length + name.length);
        const view = new DataView(bytes.buffer);
        let i = 0;
        fill((v) => { view.setUint16(i, v, true); i += 2; }, (v) => { view.setUint32(i, v, true); i += 4; });
        bytes.set(name, i);
        parts.push(bytes);
        at += bytes.length;
    };
    // The fields a local header and a central one share, from "version needed".
    const header = (e, u16, u32) => {
        u16(20); u16(0x0800); u16(0); u16(0); u16(0x21);
        u32(e.crc); u32(e.bytes.length); u32(e.bytes.length); u16(e.name.length); u16(0);
    };
    for (const e of entries) {
        e.offset = at;
        record(30, e.name, (u16, u32) => { u32(0x04034b50); header(e, u16, u32); });
        parts.push(e.blob || e.bytes);
        at += e.bytes.length;
    }
    const directory = at;
    for (const e of entries) {
        record(46, e.name, (u16, u32) => {
            u32(0x02014b50); u16(20);
            header(e, u16, u32);
            u16(0); u16(0); u16(0); u32(0); u32(e.offset);
        });
    }
    const directorySize = at - directory;
    record(22, new Uint8Array(0), (u16, u32) => {
        u32(0x06054b50); u16(0); u16(0); u16(entries.length); u16(entries.length);
        u32(directorySize); u32(directory); u16(0);
    });
    return new Blob(parts, {type: 'application/zip'});
}

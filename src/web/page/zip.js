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

function crc32(bytes) {
    let c = 0xffffffff;
    for (let i = 0; i < bytes.length; ++i) c = kCrcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
}

// files: [{name, bytes: Uint8Array}]; returns the archive as a Uint8Array. The date fields hold
// 1980-01-01 00:00, so that the same files always give the same archive.
function makeZip(files) {
    const encoder = new TextEncoder();
    const entries = files.map((f) => ({name: encoder.encode(f.name), bytes: f.bytes,
                                       crc: crc32(f.bytes)}));
    let size = 22;
    for (const e of entries) size += 30 + e.name.length + e.bytes.length + 46 + e.name.length;
    if (entries.length > 0xffff || size > 0xffffffff) throw new RangeError('too much for a .zip');
    const out = new Uint8Array(size);
    const view = new DataView(out.buffer);
    let at = 0;
    const u16 = (v) => { view.setUint16(at, v, true); at += 2; };
    const u32 = (v) => { view.setUint32(at, v, true); at += 4; };
    const header = (e) => {  // the fields a local header and a central one share, from "version needed"
        u16(20); u16(0x0800); u16(0); u16(0); u16(0x21);
        u32(e.crc); u32(e.bytes.length); u32(e.bytes.length); u16(e.name.length); u16(0);
    };
    for (const e of entries) {
        e.offset = at;
        u32(0x04034b50);
        header(e);
        out.set(e.name, at); at += e.name.length;
        out.set(e.bytes, at); at += e.bytes.length;
    }
    const directory = at;
    for (const e of entries) {
        u32(0x02014b50); u16(20);
        header(e);
        u16(0); u16(0); u16(0); u32(0); u32(e.offset);
        out.set(e.name, at); at += e.name.length;
    }
    const directorySize = at - directory;
    u32(0x06054b50); u16(0); u16(0); u16(entries.length); u16(entries.length);
    u32(directorySize); u32(directory); u16(0);
    return out;
}

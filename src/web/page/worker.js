// The page's worker: it owns the module (tonecast's and klnginfo's C++, src/web/browser_entry.cpp)
// and answers one request at a time, so that a long conversion never freezes the page. Each
// request's file is written under its own name into an empty folder of the module's in-memory
// file system, where the C++ reads and writes it as the programs do on a disk; the folder is
// emptied after every request. Nothing leaves the machine.
//
// Requests: {id, op: 'convert', name, bytes, encoding, keep}, {id, op: 'inspect', name, bytes},
// {id, op: 'decode', kind: 'klng' | 'original', name, bytes}; for the page's own lines
// {id, op: 'open', name, bytes, encoding, keep} (a .klng inspected, any other file converted)
// and {id, op: 'mix', name, bytes, encoding, keep} (mixed to mono, then converted). Each may
// carry `file` (a File or Blob) in place of `bytes`, or `kept`: the id of the conversion whose
// output was kept (keep) for this request. Replies: {id, result} or {id, error}, and
// {id, error, broken} when the module could not start, {id, error, unreadable} when it cannot
// read a `file`; before the reply to a conversion, any number of {id, progress}: the fraction of
// it done.

const kFolder = '/files';
const kPicture = '/tmp/tonecast-picture.svg';

const ready = createTonecastModule().then((m) => {
    m.FS.mkdir(kFolder);
    m.FS.chdir(kFolder);
    // A short conversion first, so that a person's first long one runs in optimized code
    // (browser_entry.cpp says why). Its failure would only cost speed: the page goes on.
    if (m._tonecast_web_warm_up() !== 0) console.warn('tonecast: the warm-up conversion failed');
    return m;
});
// A module that cannot start is said at once, before any request.
ready.catch((e) => self.postMessage({broken: String(e && e.message ? e.message : e)}));

// The C++ takes the name as a file of the current folder: one path component.
function checkName(name) {
    if (typeof name !== 'string' || name === '' || name === '.' || name === '..' ||
        /[/\0]/.test(name)) {
        throw new TypeError('a file name without "/" is needed, not ' + JSON.stringify(name));
    }
}

function emptyFolder(m) {
    for (const entry of m.FS.readdir(kFolder)) {
        if (entry !== '.' && entry !== '..') m.FS.unlink(kFolder + '/' + entry);
    }
    if (m.FS.analyzePath(kPicture).exists) m.FS.unlink(kPicture);
}

// The C++ tells how far a conversion has come as it goes (Module.tonecastProgress, from
// browser_entry.cpp); the page hears it as {id, progress} messages while the conversion still runs,
// at most every kProgressEvery ms: enough for a bar, and no flood of messages on the page's thread.
const kProgressEvery = 100;

function convert(m, request) {
    let told = -1;
    let toldAt = 0;
    m.tonecastProgress = (fraction) => {
        const now = performance.now();
        if (fraction <= told || now - toldAt < kProgressEvery) return;
        told = fraction;
        toldAt = now;
        self.postMessage({id: request.id, progress: fraction});
    };
    let status;
    try {
        status = m.ccall('tonecast_web_convert', 'number', ['string', 'string'],
                         [request.name, request.encoding]);
    } finally {
        m.tonecastProgress = null;
    }
    if (status < 0) throw new TypeError('unknown encoding ' + JSON.stringify(request.encoding));
    const stdout = m.UTF8ToString(m._tonecast_web_stdout());
    const stderr = m.UTF8ToString(m._tonecast_web_stderr());
    const outputName = m.UTF8ToString(m._tonecast_web_output_name());
    const output = status === 0 ? m.FS.readFile(outputName) : null;
    // What the page says beside the lines the command line prints: why a refusal, and what a
    // conversion could not take whole (browser_entry.cpp).
    let explanation = null;
    let note = '';
    if (status === 0) {
        note = m.ccall('tonecast_web_input_note', 'string', ['string'], [request.name]);
    } else {
        const text = m.ccall('tonecast_web_explain', 'string', ['string', 'string'],
                             [request.name, request.encoding]);
        const command = m.UTF8ToString(m._tonecast_web_explanation_command());
        const mix = m._tonecast_web_explanation_offers_mix() === 1;
        if (text) explanation = {text, command, mix};
    }
    // The coder's noise (browser_entry.cpp), NaN where there is none.
    const snr = m._tonecast_web_snr();
    // What the conversion did, one "label<TAB>value" a line (browser_entry.cpp).
    const facts = status === 0 ? m.UTF8ToString(m._tonecast_web_facts()) : '';
    const result = {status, stdout, stderr, output, outputName, explanation, note, snr, facts};
    // Asked to keep it, the output stays here too, for a request about it that names this one;
    // and the page's copies are made here: a Blob of the output for its downloads and .zip (a
    // Blob made on the page's thread would copy a big file there).
    if (request.keep && output) {
        kept = {id: request.id, bytes: output.slice()};
        result.kept = request.id;
        result.blob = new Blob([output], {type: 'application/octet-stream'});
    }
    return result;
}

// The last output kept ({id, bytes}): the page asks for klnginfo's report of the file it has just
// been given without sending it back, as a copy of a big one would hold the page's thread.
let kept = null;
function takeKept(id) {
    const k = kept;
    kept = null;
    if (!k || k.id !== id) throw new TypeError('the output of request ' + id + ' is not kept');
    return k.bytes;
}

// A file put on the page: a .klng (by its name or its bytes, as browser_entry.cpp decides) gets
// klnginfo's report and picture and comes back whole to be played; any other is converted.
function open(m, request) {
    if (m.ccall('tonecast_web_is_klng', 'number', ['string'], [request.name]) === 1) {
        return Object.assign({kind: 'klng', klng: m.FS.readFile(request.name)}, inspect(m, request));
    }
    return Object.assign({kind: 'converted'}, convert(m, request));
}

// A sound of several channels mixed to mono (browser_entry.cpp says how), then that mono file
// converted as any other; it comes back too, to be downloaded and played as the original.
function mix(m, request) {
    if (m.ccall('tonecast_web_mix_to_mono', 'number', ['string'], [request.name]) !== 0) {
        throw new Error('cannot mix ' + request.name + ' to mono: ' +
                        m.UTF8ToString(m._tonecast_web_mix_failure()));
    }
    const monoName = m.UTF8ToString(m._tonecast_web_mono_name());
    const mono = m.FS.readFile(monoName);
    return Object.assign({kind: 'converted', monoName, mono},
                         convert(m, {id: request.id, keep: request.keep, name: monoName,
                                     encoding: request.encoding}));
}

function inspect(m, request) {
    const run = (svg) => m.ccall('tonecast_web_inspect', 'number', ['string', 'string'],
                                 [request.name, svg]);
    const status = run('');
    // What klnginfo prints: the report, or for a file that fails its checks the error line.
    const report = m.UTF8ToString(m._tonecast_web_stdout()) +
                   m.UTF8ToString(m._tonecast_web_stderr());
    let svg = null;
    if (status === 0 && run(kPicture) === 0) svg = m.FS.readFile(kPicture, {encoding: 'utf8'});
    return {status, report, svg};
}

// The samples as the Web Audio API takes them, with the rate and loop to play them by.
function decode(m, request) {
    const fn = request.kind === 'klng' ? 'tonecast_web_decode_klng'
                                       : 'tonecast_web_decode_original';
    const at = m.ccall(fn, 'number', ['string'], [request.name]);
    if (at === 0) return null;
    const f = m.HEAPF64.subarray(at / 8, at / 8 + 6);
    const count = f[1];
    const samples = new Float32Array(count);
    const from = f[0] / 2;
    const heap = m.HEAP16;
    for (let i = 0; i < count; ++i) samples[i] = heap[from + i] / 32768;
    return {samples, looped: f[2] === 1, loopStart: f[3], loopLength: f[4], rate: f[5]};
}

const handlers = {convert, inspect, decode, open, mix};

// Some browsers (WebKitGTK from a page opened from the disk) do not let the worker read a file
// the page hands it: the page is told so ({id, unreadable}) and sends the bytes instead.
class Unreadable extends Error {}
function readFile(file) {
    try {
        return new Uint8Array(new FileReaderSync().readAsArrayBuffer(file));
    } catch (e) {
        throw new Unreadable(String(e && e.message ? e.message : e));
    }
}

let queue = Promise.resolve();
self.onmessage = (event) => {
    const request = event.data;
    queue = queue.catch(() => {}).then(() => ready).then((m) => {
        let reply;
        const transfer = [];
        try {
            const keptBytes = request.kept !== undefined ? takeKept(request.kept) : null;
            const handler = handlers[request.op];
            if (!handler) throw new TypeError('unknown request ' + request.op);
            checkName(request.name);
            // A file the page chose comes as it is, and is read here, off the page's thread. The
            // file system keeps the bytes it is given (canOwn) rather than a copy: a big input
            // is in memory once.
            m.FS.writeFile(request.name, keptBytes || (request.file !== undefined
                ? readFile(request.file) : request.bytes), {canOwn: true});
            const result = handler(m, request);
            if (result && result.output) transfer.push(result.output.buffer);
            if (result && result.samples) transfer.push(result.samples.buffer);
            if (result && result.mono) transfer.push(result.mono.buffer);
            if (result && result.klng) transfer.push(result.klng.buffer);
            reply = {id: request.id, result};
        } catch (e) {
            reply = {id: request.id, error: String(e && e.message ? e.message : e)};
            if (e instanceof Unreadable) reply.unreadable = true;
        } finally {
            try { emptyFolder(m); } catch (e) { /* the next request finds the folder as it is */ }
        }
        self.postMessage(reply, transfer);
    }, (e) => {
        // The module could not start (a browser without WebAssembly SIMD, a damaged script):
        // every request is answered with why, so that the page never waits for ever.
        const broken = String(e && e.message ? e.message : e);
        self.postMessage({id: request.id, error: 'the converter could not start: ' + broken,
                          broken});
    });
};

// The page: it moves bytes to the worker (which runs tonecast's and klnginfo's C++), shows what
// the C++ returned, and plays the samples the project's decoder gave. Nothing here converts,
// checks or decodes a sound.
'use strict';

// --- The worker and window.tonecast --------------------------------------------------------------

// Said on the page when the converter cannot run here: which browsers run it.
const kBrowsers = 'The page needs a browser with WebAssembly SIMD: Chrome or Edge 91, Firefox 89, ' +
    'Safari 16.4 or later.';

// Why the worker cannot answer, once it cannot: every request after that fails at once with it.
let workerBroken = null;
const pending = new Map();
let nextId = 1;
let worker = null;

// Every request waiting on the worker, and every later one, fails with `why`; the page says it.
function workerFailed(why) {
    if (workerBroken) return;
    workerBroken = why;
    for (const p of pending.values()) p.reject(new Error(why));
    pending.clear();
    showBroken(why);
}

// A page opened from the disk may not start a worker from a file, but it may from a blob: the
// worker's script comes from the function that worker-script.js defines.
if (typeof tonecastWorkerScript !== 'function') {
    workerFailed('the converter\'s script (worker-script.js) did not load');
} else {
    worker = new Worker(URL.createObjectURL(new Blob(
        ['(' + tonecastWorkerScript.toString() + ')();'], {type: 'text/javascript'})));
    worker.onmessage = (event) => {
        const {id, result, error, broken, progress, unreadable} = event.data;
        if (broken !== undefined) workerFailed('the converter could not start: ' + broken);
        const p = pending.get(id);
        if (!p) return;
        // How far a conversion under way has come: its answer follows.
        if (progress !== undefined) {
            if (p.progress) p.progress(progress);
            return;
        }
        // The worker cannot read files here: the page reads this one and every later one.
        if (unreadable && p.file) {
            workerReadsFiles = false;
            p.file.arrayBuffer().then((b) => {
                worker.postMessage(Object.assign({id, bytes: new Uint8Array(b)}, p.message), [b]);
            }, (e) => {
                pending.delete(id);
                p.reject(e);
            });
            return;
        }
        pending.delete(id);
        if (error !== undefined) p.reject(new Error(error)); else p.resolve(result);
    };
    // A script that fails as the worker starts, or a worker the browser cannot start at all.
    worker.onerror = (event) => {
        event.preventDefault();
        workerFailed('the converter stopped: ' + (event.message || 'its script failed'));
    };
}
// Whether the worker reads the files it is handed (request): until it says it cannot.
let workerReadsFiles = true;
// `bytes` goes to the worker as a copy, so that the caller keeps them; or, with `hand`, handed
// over whole without a copy (the caller's array is empty after): a big input would otherwise be
// copied on the page's thread. A File (or Blob) goes as it is, and the worker reads it: a big
// file is then never read on the page's thread at all; null sends none. `progress`, when given,
// hears the fraction of a conversion done while it runs.
function request(message, bytes, hand = false, progress = null) {
    return new Promise((resolve, reject) => {
        if (workerBroken) {
            reject(new Error(workerBroken));
            return;
        }
        const id = nextId++;
        const file = bytes instanceof Blob ? bytes : null;
        pending.set(id, {resolve, reject, progress, message, file});
        if (file && !workerReadsFiles) {
            file.arrayBuffer().then((b) => {
                worker.postMessage(Object.assign({id, bytes: new Uint8Array(b)}, message), [b]);
            }, (e) => {
                pending.delete(id);
                reject(e);
            });
        } else if (file) {
            worker.postMessage(Object.assign({id, file}, message));
        } else if (bytes === null) {
            worker.postMessage(Object.assign({id}, message));
        } else if (hand) {
            worker.postMessage(Object.assign({id, bytes}, message), [bytes.buffer]);
        } else {
            worker.postMessage(Object.assign({id, bytes: new Uint8Array(bytes)}, message));
        }
    });
}

const kEncodings = ['adpcm', 'adpcm-best', 'pcm16', 'pcm8'];
const kEncodingNames = {
    adpcm: 'IMA-ADPCM', 'adpcm-best': 'IMA-ADPCM, least noise', pcm16: 'PCM16', pcm8: 'PCM8',
};

// The hook for scripts and tests: what the command-line programs print and write.
// convert: `tonecast --ENCODING NAME` ('adpcm-best': `tonecast --best NAME`), with what the page says beside it (explanation of a
// refusal: {text, command} or null; note of a converted file: '' or what it lost);
// inspect: `klnginfo NAME` and `klnginfo --svg`.
window.tonecast = {
    async convert(bytes, name, encoding = 'adpcm') {
        if (!kEncodings.includes(encoding)) {
            throw new TypeError('encoding must be one of ' + kEncodings.join(', '));
        }
        const r = await request({op: 'convert', name, encoding}, bytes);
        return {status: r.status, stdout: r.stdout, stderr: r.stderr, output: r.output,
                explanation: r.explanation, note: r.note};
    },
    async inspect(bytes, name) {
        return request({op: 'inspect', name}, bytes);
    },
    // "Mix to mono and convert": the mono file ({name, bytes}) and its conversion, as convert's.
    async mixToMono(bytes, name, encoding = 'adpcm') {
        if (!kEncodings.includes(encoding)) {
            throw new TypeError('encoding must be one of ' + kEncodings.join(', '));
        }
        const r = await request({op: 'mix', name, encoding}, bytes);
        return {mono: {name: r.monoName, bytes: r.mono}, status: r.status, stdout: r.stdout,
                stderr: r.stderr, output: r.output, outputName: r.outputName, facts: r.facts};
    },
};

// --- Refusals: what the message means and the way out ----------------------------------------------

// The explanation of a refusal, from the C++ (browser_entry.cpp), as a paragraph; null without one.
function wayOut(explanation) {
    if (!explanation) return null;
    const p = el('p', {class: 'reason', text: explanation.text});
    if (explanation.command) p.append(' ', el('code', {text: explanation.command}));
    return p;
}

// --- The batch ------------------------------------------------------------------------------------

const $ = (id) => document.getElementById(id);
const list = $('file-list');
// One line a file, by the input's name, in the list's order: a file converted again takes the
// place of its earlier line. {name, li, state: 'converted' | 'refused', entry} where entry, of a
// converted file, is {name, output, original: {name, file}}: the input is read again from its
// File when it is played.
const lines = new Map();
// Clear starts a new generation: what a request of an earlier one answers late is dropped.
let generation = 0;
// The files chosen and not yet started, and the run they belong to: from the first file given to
// an idle page to the last one done, batches added on the way included.
const waiting = [];
let run = {total: 0, done: 0};
let running = false;
let current = '';  // the name of the file under conversion

function el(tag, attrs = {}, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs)) {
        if (k === 'text') e.textContent = v; else e.setAttribute(k, v);
    }
    for (const c of children) e.append(c);
    return e;
}

function chosenEncoding() {
    return document.querySelector('input[name="encoding"]:checked').value;
}

// The encoding chosen is kept for the next visit (where the browser keeps a page's storage).
const kEncodingKey = 'tonecast-encoding';
try {
    const kept = localStorage.getItem(kEncodingKey);
    if (kEncodings.includes(kept)) {
        document.querySelector(`input[name="encoding"][value="${kept}"]`).checked = true;
    }
} catch (e) { /* no storage here: the default stands */ }
for (const r of document.querySelectorAll('input[name="encoding"]')) {
    r.addEventListener('change', () => {
        try { localStorage.setItem(kEncodingKey, r.value); } catch (e) { /* not kept */ }
    });
}

function convertedEntries() {
    return Array.from(lines.values()).filter((l) => l.state === 'converted').map((l) => l.entry);
}

function showSummary() {
    let converted = 0;
    let refused = 0;
    let opened = 0;
    for (const l of lines.values()) {
        if (l.state === 'converted') ++converted; else if (l.state === 'opened') ++opened; else ++refused;
    }
    $('summary').textContent = lines.size === 0 ? '' : converted + ' converted, ' + refused + ' refused' +
        (opened > 0 ? ', ' + opened + ' .klng opened' : '');
    $('download-all').disabled = converted === 0;
    $('clear').disabled = lines.size === 0 && !running;
}

function showProgress(name) {
    const bar = $('progress');
    $('progress-row').hidden = false;
    bar.max = Math.max(run.total, 1);
    bar.value = run.done;
    if (name !== undefined) {
        $('progress-text').textContent = (run.done + 1) + ' of ' + run.total + ': ' + name;
    } else {
        $('progress-text').textContent =
            'Done: ' + run.total + (run.total === 1 ? ' file' : ' files');
    }
}

// The bar moves within the file under conversion as the C++ tells its progress.
function showFileProgress(fraction) {
    $('progress').value = run.done + Math.min(Math.max(fraction, 0), 1);
}

// The page cannot convert here: it says why, and which browsers can.
function showBroken(why) {
    const box = document.getElementById('broken');
    if (!box) return;
    box.hidden = false;
    box.textContent = 'tonecast cannot convert in this browser: ' + why + '. ' + kBrowsers;
}

// `data`: the bytes, or a Blob of them.
function download(data, name, type) {
    const url = URL.createObjectURL(new Blob([data], {type}));
    const a = el('a', {href: url, download: name});
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// Puts `line` in the list: in place of the earlier line of the same input, or at the end.
function placeLine(line) {
    const earlier = lines.get(line.name);
    if (earlier) {
        player.forget(earlier.entry);
        earlier.li.replaceWith(line.li);
        lines.set(line.name, line);
    } else {
        lines.set(line.name, line);
        list.append(line.li);
    }
    const remove = el('button', {type: 'button', class: 'remove', text: 'Remove',
                                 'aria-label': 'Remove ' + line.name});
    remove.onclick = () => removeLine(line);
    if (line.klng) {
        // A .klng opened is no conversion: there is no encoding to choose.
        line.li.append(el('div', {class: 'line-actions'}, remove));
        showSummary();
        return;
    }
    // Converted again in another encoding, the file's line is replaced.
    const again = el('select', {class: 'again-encoding',
                                'aria-label': 'Encoding to convert ' + line.name + ' again in'});
    for (const e of kEncodings) {
        const option = el('option', {value: e, text: kEncodingNames[e]});
        option.selected = e === line.encoding;
        again.append(option);
    }
    const redo = el('button', {type: 'button', class: 'again', text: 'Convert again',
                               'aria-label': 'Convert again: ' + line.name});
    redo.onclick = () => convertAll([line.file], again.value, line.mixed === true);
    line.li.append(el('p', {class: 'encoding', text: 'Encoding: ' + kEncodingNames[line.encoding]}),
                   el('div', {class: 'line-actions'}, again, redo, remove));
    showSummary();
}

function removeLine(line) {
    if (lines.get(line.name) !== line) return;
    // Focus goes to the next line's Remove, or the one before, or the drop zone.
    const next = line.li.nextElementSibling || line.li.previousElementSibling;
    player.forget(line.entry);
    lines.delete(line.name);
    line.li.remove();
    showSummary();
    (next ? next.querySelector('button.remove') : $('drop')).focus();
}

// What the conversion did (browser_entry.cpp: one "label<TAB>value" a line), as a list.
function factsList(facts) {
    const dl = el('dl', {class: 'facts'});
    for (const line of facts.split('\n')) {
        const tab = line.indexOf('\t');
        if (tab < 0) continue;
        dl.append(el('div', {}, el('dt', {text: line.slice(0, tab)}),
                     el('dd', {text: line.slice(tab + 1)})));
    }
    return dl;
}

// klnginfo's picture of `name` as a thumbnail on its line, which opens it large.
function pictureThumbnail(svg, name) {
    const url = URL.createObjectURL(new Blob([svg], {type: 'image/svg+xml'}));
    const alt = 'The wave of ' + name + ' with its loop and loop seam';
    const open = el('button', {type: 'button', class: 'picture-open',
                               'aria-label': 'Open the picture of ' + name + ' large'},
                    el('img', {class: 'thumbnail', src: url, alt}));
    open.onclick = () => showPicture(url, alt, name, open);
    return open;
}

// The picture at its own size in a dialog, which scrolls sideways in a narrow window.
function showPicture(url, alt, name, from) {
    const dialog = $('picture-view');
    $('picture-view-title').textContent = 'klnginfo\'s picture of ' + name;
    const img = $('picture-view-image');
    img.src = url;
    img.alt = alt;
    dialog.onclose = () => from.focus();
    dialog.showModal();
    $('picture-view-close').focus();
}
$('picture-view-close').onclick = () => $('picture-view').close();

// A .klng put on the page: klnginfo's report and picture, and Listen; it is not converted.
function openedLine(file, r, encoding) {
    const li = el('li', {class: r.status === 0 ? 'opened' : 'refused', 'data-name': file.name});
    li.append(el('p', {class: 'opened-what', text: file.name + ' is a .klng file: klnginfo\'s ' +
                       (r.status === 0 ? 'report' : 'finding') + ', not a conversion.'}),
              el('pre', {class: 'report', tabindex: '0', text: r.report.trimEnd()}));
    if (r.status !== 0) {
        return {name: file.name, li, state: 'refused', entry: null, file, encoding, klng: true};
    }
    if (r.svg) li.append(pictureThumbnail(r.svg, file.name));
    const entry = {name: file.name, output: r.klng, original: null};
    const listen = el('button', {type: 'button', class: 'listen', text: 'Listen'});
    listen.onclick = () => player.choose(entry);
    li.append(el('div', {class: 'actions'}, listen));
    return {name: file.name, li, state: 'opened', entry, file, encoding, klng: true};
}

// Converts one file (with `mix`, mixed to mono first); its line appears when done, unless the
// batch was cleared meanwhile. A .klng is opened instead.
async function convertOne(file, encoding, gen, mix = false) {
    let r;
    try {
        const message = {op: mix ? 'mix' : 'open', name: file.name, encoding, keep: true};
        r = await request(message, file, false, (fraction) => {
            if (gen === generation) showFileProgress(fraction);
        });
    } catch (e) {
        if (gen !== generation) return;
        const li = el('li', {class: 'refused', 'data-name': file.name},
                      el('pre', {class: 'stderr', text: file.name + ': ' + e.message}));
        placeLine({name: file.name, li, state: 'refused', entry: null, file, encoding});
        return;
    }
    if (gen !== generation) return;
    if (r.kind === 'klng') {
        placeLine(openedLine(file, r, encoding));
        return;
    }
    const li = el('li', {class: r.status === 0 ? 'converted' : 'refused', 'data-name': file.name});
    let monoFile = null;
    if (mix) {
        // The mono file the conversion read, to download and to play as the original.
        monoFile = new File([r.mono], r.monoName);
        const save = el('button', {type: 'button', class: 'download-mono',
                                   text: 'Download ' + r.monoName});
        save.onclick = () => download(r.mono, r.monoName,
                                      /\.wav$/.test(r.monoName) ? 'audio/wav' : 'audio/aiff');
        li.append(el('p', {class: 'mixed', text: 'Mixed to mono into ' + r.monoName +
                           ' (each sample the mean of the channels), then converted:'}), save);
    }
    if (r.stdout) li.append(el('pre', {class: 'stdout', text: r.stdout.trimEnd()}));
    if (r.stderr) li.append(el('pre', {class: 'stderr', text: r.stderr.trimEnd()}));
    // The coder's noise, measured in C++ on the wave it coded.
    if (r.status === 0 && Number.isFinite(r.snr)) {
        li.append(el('p', {class: 'snr', text: 'SNR ' + r.snr.toFixed(1) + ' dB'}));
    }
    if (r.status !== 0) {
        const reason = wayOut(r.explanation);
        if (reason) li.append(reason);
        if (r.explanation && r.explanation.mix && !mix) {
            const mixIt = el('button', {type: 'button', class: 'mix',
                                        text: 'Mix to mono and convert',
                                        'aria-label': 'Mix to mono and convert: ' + file.name});
            mixIt.onclick = () => convertAll([file], encoding, true);
            li.append(el('div', {class: 'actions'}, mixIt));
        }
        placeLine({name: file.name, li, state: 'refused', entry: null, file, encoding, mixed: mix});
        return;
    }
    // What the conversion did to the sound.
    if (r.facts) li.append(factsList(r.facts));
    // A damaged file that still converts says what it lost.
    if (r.note) li.append(el('p', {class: 'note', text: r.note}));
    const original = mix ? {name: r.monoName, file: monoFile} : {name: file.name, file};
    const entry = {name: r.outputName, output: r.output, blob: r.blob, original};
    const line = {name: file.name, li, state: 'converted', entry, file, encoding, mixed: mix};
    const save = el('button', {type: 'button', class: 'download', text: 'Download ' + r.outputName});
    save.onclick = () => download(entry.blob, entry.name, 'application/octet-stream');
    const listen = el('button', {type: 'button', class: 'listen', text: 'Listen'});
    listen.onclick = () => player.choose(entry);
    li.append(el('div', {class: 'actions'}, save, listen));
    placeLine(line);
    // The report and the picture: a file whose report fails is still converted, counted once.
    let info;
    try {
        // The worker kept the output: a copy of a big one to send it back would hold the page's
        // thread for long (some 400 ms for 75 MB).
        info = await request({op: 'inspect', name: r.outputName, kept: r.kept}, null);
    } catch (e) {
        if (gen === generation && lines.get(file.name) === line) {
            li.append(el('p', {class: 'note', text: 'No report of ' + r.outputName + ': ' + e.message}));
        }
        return;
    }
    if (gen !== generation || lines.get(file.name) !== line) return;
    const details = el('details', {class: 'inspection'},
                       el('summary', {text: 'klnginfo ' + r.outputName + ': report'}),
                       ...reportOf(r.outputName, info.report));
    li.insertBefore(details, li.querySelector('p.encoding'));
    if (info.svg) li.insertBefore(pictureThumbnail(info.svg, r.outputName), details);
}

// klnginfo's report, whose columns stay aligned: in a window narrower than it, it scrolls
// sideways, by the keyboard too (it takes the focus), and says so. [the report, its hint]
function reportOf(name, text) {
    const hint = el('p', {class: 'scroll-hint', id: 'hint-' + (++reportCount)});
    hint.textContent = 'The report is wider than the window: it scrolls sideways (Tab to it, ' +
        'then the arrow keys).';
    hint.hidden = true;
    const pre = el('pre', {class: 'report', text: text.trimEnd(), tabindex: '0', role: 'region',
                           'aria-label': 'klnginfo report of ' + name + ', scrolls sideways ' +
                                         'where wider than the window',
                           'aria-describedby': hint.id});
    reportHints.push([pre, hint]);
    requestAnimationFrame(showReportHints);
    return [pre, hint];
}
let reportCount = 0;
const reportHints = [];
// Each hint shows where its report is wider than its box (reports inside a closed line are not
// laid out and stay as they are until opened).
function showReportHints() {
    for (let i = reportHints.length - 1; i >= 0; --i) {
        const [pre, hint] = reportHints[i];
        if (!pre.isConnected) {
            reportHints.splice(i, 1);
        } else if (pre.clientWidth > 0) {
            hint.hidden = pre.scrollWidth <= pre.clientWidth;
        }
    }
}
window.addEventListener('resize', showReportHints);
document.addEventListener('toggle', showReportHints, true);

// Works through the waiting files, one at a time, until none is left or the batch is cleared.
async function work(gen) {
    running = true;
    showSummary();
    while (gen === generation && waiting.length > 0) {
        const {file, encoding, mix} = waiting.shift();
        current = file.name;
        showProgress(current);
        try {
            await convertOne(file, encoding, gen, mix);
        } catch (e) {
            // The file could not be read (it went away meanwhile): its line says so.
            if (gen !== generation) return;
            const li = el('li', {class: 'refused', 'data-name': file.name},
                          el('pre', {class: 'stderr', text: file.name + ': ' + e.message}));
            placeLine({name: file.name, li, state: 'refused', entry: null, file, encoding});
        }
        if (gen !== generation) return;
        ++run.done;
        showSummary();
    }
    if (gen !== generation) return;
    running = false;
    showProgress();
    $('queued').textContent = '';
    showSummary();
}

function convertAll(files, encoding = chosenEncoding(), mix = false) {
    const batch = Array.from(files);
    if (batch.length === 0) return;
    for (const file of batch) waiting.push({file, encoding, mix});
    if (running) {
        run.total += batch.length;
        $('queued').textContent = batch.length + ' more queued';
        showProgress(current);
        return;
    }
    run = {total: batch.length, done: 0};
    $('queued').textContent = '';
    work(generation);
}

$('files').addEventListener('change', (e) => {
    convertAll(e.target.files);
    e.target.value = '';
});
const drop = $('drop');
for (const type of ['dragenter', 'dragover']) {
    drop.addEventListener(type, (e) => { e.preventDefault(); drop.classList.add('over'); });
}
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    convertAll(e.dataTransfer.files);
});
// A file dropped beside the zone is not opened by the browser in place of the page.
window.addEventListener('dragover', (e) => e.preventDefault());
window.addEventListener('drop', (e) => e.preventDefault());

$('download-all').onclick = () => {
    // Two inputs may give the same output name (a.wav, a.aiff): the archive keeps both.
    const used = new Set();
    const files = convertedEntries().map((c) => {
        let name = c.name;
        for (let n = 2; used.has(name); ++n) name = c.name.replace(/\.klng$/, '') + ' (' + n + ').klng';
        used.add(name);
        return {name, bytes: c.output, blob: c.blob};
    });
    // Built a slice at a time: the archive of big files does not hold the page.
    makeZip(files).then((zip) => download(zip, 'tonecast.zip', 'application/zip'));
};
// Clear ends the batch: the file in the worker finishes there and its answer is dropped, the
// waiting ones are not started.
$('clear').onclick = () => {
    ++generation;
    waiting.length = 0;
    running = false;
    run = {total: 0, done: 0};
    player.forget(null);
    list.textContent = '';
    lines.clear();
    $('queued').textContent = '';
    $('progress-row').hidden = true;
    showSummary();
    $('drop').focus();
};

// --- Listening ------------------------------------------------------------------------------------

// Plays the original (A) or the converted sound (B) of one file. The converted one is the .klng
// decoded by klnginfo's decoder, played at the rate its timer gives the target and looped from
// the record's loop start to its end, as the target plays it. A later request wins: each play
// takes a number, and a decode that answers after a later play (or Stop) began is dropped.
const player = (() => {
    const status = $('player-status');
    let context = null;
    let source = null;
    let entry = null;
    let turn = 0;
    const waves = new WeakMap();  // entry → {klng, original}: the decoded waves
    // What plays now: {w, li, started (the context's time at its start), from (its first sample)},
    // or null; the time into the sound it has reached, for A/B to carry over.
    let playing = null;
    // The position and the loop region, shown on the line that plays.
    const position = el('div', {class: 'position'},
                        el('div', {class: 'track', 'aria-hidden': 'true'},
                           el('div', {class: 'loop-region'}), el('div', {class: 'cursor'})),
                        el('span', {class: 'position-text'}));
    let ticking = 0;

    async function wave(e, kind) {
        if (!waves.has(e)) waves.set(e, {});
        const decoded = waves.get(e);
        if (!(kind in decoded)) {
            const r = kind === 'klng'
                ? await request({op: 'decode', kind, name: e.name}, e.output)
                : await request({op: 'decode', kind, name: e.original.name}, e.original.file);
            decoded[kind] = r;
        }
        return decoded[kind];
    }

    function say(state, text) {
        for (const key of Object.keys(status.dataset)) delete status.dataset[key];
        status.dataset.state = state;
        status.textContent = text;
    }

    // The sample that plays at the context's time `now`: a looped sound goes round its loop.
    function sampleAt(now) {
        const {w, started, from} = playing;
        let at = from + Math.max(0, now - started) * w.rate;
        const loopEnd = w.loopStart + w.loopLength;
        if (w.looped && w.loopLength > 0 && at >= loopEnd) {
            at = w.loopStart + (at - w.loopStart) % w.loopLength;
        }
        return Math.min(at, w.samples.length);
    }

    // Seconds as m:ss.s, or m:ss.sss in a sound shorter than 10 s.
    function clock(seconds, whole) {
        const m = Math.floor(seconds / 60);
        const s = seconds - 60 * m;
        return m + ':' + (s < 10 ? '0' : '') + s.toFixed(whole < 10 ? 3 : 1);
    }

    function showPosition() {
        if (!playing) return;
        const {w} = playing;
        const at = sampleAt(context.currentTime);
        const whole = Math.max(w.samples.length, 1);
        position.querySelector('.cursor').style.left = (100 * at / whole) + '%';
        const region = position.querySelector('.loop-region');
        region.hidden = !w.looped;
        region.style.left = (100 * w.loopStart / whole) + '%';
        region.style.width = (100 * w.loopLength / whole) + '%';
        const length = w.samples.length / w.rate;
        position.querySelector('.position-text').textContent =
            clock(at / w.rate, length) + ' of ' + clock(length, length) +
            (w.looped ? ' · loop ' + clock(w.loopStart / w.rate, length) + '–' +
                        clock((w.loopStart + w.loopLength) / w.rate, length) : '');
        position.dataset.seconds = String(at / w.rate);
    }

    function silence() {
        if (source) {
            source.onended = null;
            source.stop();
            source.disconnect();
            source = null;
        }
        if (playing) playing.li.removeAttribute('aria-current');
        playing = null;
        clearInterval(ticking);
        position.remove();
    }

    function stop() {
        ++turn;
        silence();
        say('stopped', entry ? 'Stopped: ' + entry.name + '.' : 'Nothing playing.');
    }

    // Whether the browser's sound runs: some leave it suspended for ever when there is no audio
    // device, and resume() never settles.
    function soundRuns() {
        if (context.state === 'running') return Promise.resolve(true);
        return Promise.race([
            context.resume().then(() => context.state === 'running', () => false),
            new Promise((resolve) => setTimeout(() => resolve(false), 2000)),
        ]);
    }

    // Plays the chosen file's sound of the A/B switch, from `seconds` into it (a looped sound
    // past its end: as far round its loop).
    async function play(seconds = 0) {
        if (!entry) return;
        const mine = ++turn;
        const e = entry;
        const kind = document.querySelector('input[name="ab"]:checked').value;
        if (kind === 'original' && !e.original) {
            // A .klng opened on its own: there is no sound it was converted from.
            silence();
            say('stopped', 'No original of ' + e.name + ': it was opened as a .klng. Choose B.');
            return;
        }
        const label = kind === 'klng' ? 'B: ' + e.name : 'A: ' + e.original.name;
        silence();
        say('preparing', 'Preparing ' + label + '…');
        let w;
        try {
            w = await wave(e, kind);
        } catch (error) {
            if (mine === turn) say('failed', 'Cannot play ' + label + ': ' + error.message + '.');
            return;
        }
        if (mine !== turn) return;
        if (!w || w.samples.length === 0) {
            say('stopped', 'Nothing to play in ' + (kind === 'klng' ? e.name : e.original.name) + '.');
            return;
        }
        try {
            if (!context) context = new AudioContext();
        } catch (error) {
            say('no-sound', 'This browser gives no sound here (' + error.message + '): ' + label +
                ' cannot be heard.');
            return;
        }
        const runs = await soundRuns();
        if (mine !== turn) return;
        if (!runs) {
            say('no-sound', 'This browser gives no sound here: its audio output did not start, ' +
                'so ' + label + ' cannot be heard. The converted file is the same; download it ' +
                'to listen elsewhere.');
            return;
        }
        // An AudioBuffer holds 3 kHz to 768 kHz; other rates play through the source's rate.
        const buffer = context.createBuffer(1, w.samples.length,
                                            Math.min(Math.max(w.rate, 3000), 768000));
        buffer.copyToChannel(w.samples, 0);
        // The buffer keeps its rate as a 32-bit float: the loop is placed by that rate.
        const bufferRate = buffer.sampleRate;
        source = context.createBufferSource();
        source.buffer = buffer;
        source.playbackRate.value = w.rate / bufferRate;
        if (w.looped) {
            source.loop = true;
            source.loopStart = w.loopStart / bufferRate;
            source.loopEnd = (w.loopStart + w.loopLength) / bufferRate;
        }
        source.connect(context.destination);
        source.onended = () => stop();
        // The same time into this sound: round the loop when past its end, from the start when
        // past the end of a sound without one.
        let from = Math.round(seconds * w.rate);
        if (from >= w.samples.length) {
            from = w.looped && w.loopLength > 0
                ? w.loopStart + (from - w.loopStart) % w.loopLength : 0;
        }
        source.start(0, from / bufferRate);
        const line = lineOf(e);
        playing = {w, li: line ? line.li : position, started: context.currentTime, from};
        if (line) {
            line.li.setAttribute('aria-current', 'true');
            // Under the line's Listen.
            const actions = line.li.querySelector('.actions');
            if (actions) actions.after(position); else line.li.append(position);
        }
        showPosition();
        ticking = setInterval(showPosition, 100);
        say('playing', 'Playing ' + label + ' at ' + w.rate.toFixed(3) + ' Hz' +
            (w.looped ? ', looping samples ' + w.loopStart + '–' + (w.loopStart + w.loopLength - 1) +
                        ' (Escape or Stop ends it).' : ', once.'));
        Object.assign(status.dataset, {
            kind, rate: String(w.rate), looped: String(w.looped),
            loopStart: String(w.loopStart), loopEnd: String(w.loopStart + w.loopLength - 1),
            samples: String(w.samples.length),
        });
    }

    // The line of a file in the list, converted or opened as a .klng (which has no original).
    function lineOf(e) {
        for (const line of lines.values()) {
            if (line.entry === e) return line;
        }
        return null;
    }

    // Focus stays where the person chose Listen: the page does not jump to the player.
    function choose(e) {
        stop();
        entry = e;
        $('player-controls').hidden = false;
        play();
    }

    // A file that leaves the list (removed, converted again, cleared; null: all) stops playing.
    function forget(e) {
        if (entry === null || (e !== null && e !== entry)) return;
        entry = null;
        stop();
        $('player-controls').hidden = true;
    }

    // Space on the list (not on one of its controls) plays the chosen file, or the first
    // converted one, and stops it when it plays.
    function toggle() {
        if (playing || status.dataset.state === 'preparing') {
            stop();
            return;
        }
        if (!entry) {
            const first = convertedEntries()[0];
            if (!first) return;
            entry = first;
            $('player-controls').hidden = false;
        }
        play();
    }

    $('play').onclick = () => play();
    $('stop').onclick = () => stop();
    // The A/B switch changes what plays at once, from the same time into the sound.
    for (const r of document.querySelectorAll('input[name="ab"]')) {
        r.addEventListener('change', () => {
            if (playing) {
                play(sampleAt(context.currentTime) / playing.w.rate);
            } else if (status.dataset.state === 'preparing') {
                play();
            }
        });
    }
    document.addEventListener('keydown', (e) => { if (e.key === 'Escape') stop(); });
    list.addEventListener('keydown', (e) => {
        if (e.key !== ' ' || e.target.closest('button, select, input, summary, a, pre')) return;
        e.preventDefault();
        toggle();
    });
    return {choose, stop, forget};
})();

// The page's scripts run: the message for a page whose scripts did not load goes.
$('not-loaded').hidden = true;
if (workerBroken) showBroken(workerBroken);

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
        const {id, result, error, broken} = event.data;
        if (broken !== undefined) workerFailed('the converter could not start: ' + broken);
        const p = pending.get(id);
        if (!p) return;
        pending.delete(id);
        if (error !== undefined) p.reject(new Error(error)); else p.resolve(result);
    };
    // A script that fails as the worker starts, or a worker the browser cannot start at all.
    worker.onerror = (event) => {
        event.preventDefault();
        workerFailed('the converter stopped: ' + (event.message || 'its script failed'));
    };
}
// `bytes` goes to the worker as a copy, so that the caller keeps them; or, with `hand`, handed
// over whole without a copy (the caller's array is empty after): a big input would otherwise be
// copied on the page's thread.
function request(message, bytes, hand = false) {
    return new Promise((resolve, reject) => {
        if (workerBroken) {
            reject(new Error(workerBroken));
            return;
        }
        const id = nextId++;
        pending.set(id, {resolve, reject});
        if (hand) {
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

// The page cannot convert here: it says why, and which browsers can.
function showBroken(why) {
    const box = document.getElementById('broken');
    if (!box) return;
    box.hidden = false;
    box.textContent = 'tonecast cannot convert in this browser: ' + why + '. ' + kBrowsers;
}

function download(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], {type}));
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
                               'aria-label': 'Convert ' + line.name + ' again'});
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
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (gen !== generation) return;
    let r;
    try {
        r = await request({op: mix ? 'mix' : 'open', name: file.name, encoding}, bytes, true);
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
    const entry = {name: r.outputName, output: r.output, original};
    const line = {name: file.name, li, state: 'converted', entry, file, encoding, mixed: mix};
    const save = el('button', {type: 'button', class: 'download', text: 'Download ' + r.outputName});
    save.onclick = () => download(entry.output, entry.name, 'application/octet-stream');
    const listen = el('button', {type: 'button', class: 'listen', text: 'Listen'});
    listen.onclick = () => player.choose(entry);
    li.append(el('div', {class: 'actions'}, save, listen));
    placeLine(line);
    // The report and the picture: a file whose report fails is still converted, counted once.
    let info;
    try {
        info = await window.tonecast.inspect(r.output, r.outputName);
    } catch (e) {
        if (gen === generation && lines.get(file.name) === line) {
            li.append(el('p', {class: 'note', text: 'No report of ' + r.outputName + ': ' + e.message}));
        }
        return;
    }
    if (gen !== generation || lines.get(file.name) !== line) return;
    const details = el('details', {class: 'inspection'},
                       el('summary', {text: 'klnginfo ' + r.outputName + ': report'}),
                       el('pre', {class: 'report', text: info.report.trimEnd()}));
    li.insertBefore(details, li.querySelector('p.encoding'));
    if (info.svg) li.insertBefore(pictureThumbnail(info.svg, r.outputName), details);
}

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
        return {name, bytes: c.output};
    });
    download(makeZip(files), 'tonecast.zip', 'application/zip');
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

    async function wave(e, kind) {
        if (!waves.has(e)) waves.set(e, {});
        const decoded = waves.get(e);
        if (!(kind in decoded)) {
            const r = kind === 'klng'
                ? await request({op: 'decode', kind, name: e.name}, e.output)
                : await request({op: 'decode', kind, name: e.original.name},
                                new Uint8Array(await e.original.file.arrayBuffer()), true);
            decoded[kind] = r;
        }
        return decoded[kind];
    }

    function say(state, text) {
        for (const key of Object.keys(status.dataset)) delete status.dataset[key];
        status.dataset.state = state;
        status.textContent = text;
    }

    function silence() {
        if (source) {
            source.onended = null;
            source.stop();
            source.disconnect();
            source = null;
        }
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

    async function play() {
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
        source.start();
        say('playing', 'Playing ' + label + ' at ' + w.rate.toFixed(3) + ' Hz' +
            (w.looped ? ', looping samples ' + w.loopStart + '–' + (w.loopStart + w.loopLength - 1) +
                        ' (Escape or Stop ends it).' : ', once.'));
        Object.assign(status.dataset, {
            kind, rate: String(w.rate), looped: String(w.looped),
            loopStart: String(w.loopStart), loopEnd: String(w.loopStart + w.loopLength - 1),
            samples: String(w.samples.length),
        });
    }

    function choose(e) {
        stop();
        entry = e;
        $('player-controls').hidden = false;
        play();
        $('play').focus();
    }

    // A file that leaves the list (removed, converted again, cleared; null: all) stops playing.
    function forget(e) {
        if (entry === null || (e !== null && e !== entry)) return;
        entry = null;
        stop();
        $('player-controls').hidden = true;
    }

    $('play').onclick = () => play();
    $('stop').onclick = () => stop();
    // The A/B switch changes what plays at once.
    for (const r of document.querySelectorAll('input[name="ab"]')) {
        r.addEventListener('change', () => {
            if (status.dataset.state === 'playing' || status.dataset.state === 'preparing') play();
        });
    }
    document.addEventListener('keydown', (e) => { if (e.key === 'Escape') stop(); });
    return {choose, stop, forget};
})();

// The page's scripts run: the message for a page whose scripts did not load goes.
$('not-loaded').hidden = true;
if (workerBroken) showBroken(workerBroken);

// The page: it moves bytes to the worker (which runs tonecast's and klnginfo's C++), shows what
// the C++ returned, and plays the samples the project's decoder gave. Nothing here converts,
// checks or decodes a sound.
'use strict';

// --- The worker and window.tonecast --------------------------------------------------------------

// A page opened from the disk may not start a worker from a file, but it may from a blob: the
// worker's script comes from the function that worker-script.js defines.
const worker = new Worker(URL.createObjectURL(new Blob(
    ['(' + tonecastWorkerScript.toString() + ')();'], {type: 'text/javascript'})));
const pending = new Map();
let nextId = 1;
worker.onmessage = (event) => {
    const {id, result, error} = event.data;
    const p = pending.get(id);
    pending.delete(id);
    if (error !== undefined) p.reject(new Error(error)); else p.resolve(result);
};
function request(message, bytes) {
    return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, {resolve, reject});
        // A copy goes to the worker: the caller keeps its bytes.
        worker.postMessage(Object.assign({id, bytes: new Uint8Array(bytes)}, message));
    });
}

const kEncodings = ['adpcm', 'pcm16', 'pcm8'];

// The hook for scripts and tests: what the command-line programs print and write.
// convert: `tonecast --ENCODING NAME`; inspect: `klnginfo NAME` and `klnginfo --svg`.
window.tonecast = {
    async convert(bytes, name, encoding = 'adpcm') {
        if (!kEncodings.includes(encoding)) {
            throw new TypeError('encoding must be one of ' + kEncodings.join(', '));
        }
        const r = await request({op: 'convert', name, encoding}, bytes);
        return {status: r.status, stdout: r.stdout, stderr: r.stderr, output: r.output};
    },
    async inspect(bytes, name) {
        return request({op: 'inspect', name}, bytes);
    },
};
function convertNamed(bytes, name, encoding) {
    return request({op: 'convert', name, encoding}, bytes);
}

// --- Refusals: what the message means and the way out ----------------------------------------------

// [message start, what it means and what to do, a command that does it]
const kWaysOut = [
    ['Not mono file ', 'The sound has more than one channel; the target plays mono sounds. ' +
     'Mix it down to mono in a sound editor, or with sox:', 'sox in.wav out.wav remix -'],
    ['Invalid sample rate in ', 'The target\'s timer cannot play this sample rate (a loop that ' +
     'is stretched to whole words raises it a little). Resample the sound to a rate from 256 to ' +
     '16,756,991 Hz in a sound editor, or with sox:', 'sox in.wav -r 32000 out.wav'],
    ['Invalid loop in ', 'The loop is empty or starts outside the sound. Set its start and end ' +
     'again in a sound editor, or remove the loop.'],
    ['Loop start position is too large. ', 'The loop starts too late for this encoding: from ' +
     'sample 262,144 for PCM8, 131,072 for PCM16, 524,280 for IMA-ADPCM. Start the loop earlier, ' +
     'shorten the sound before it, or choose IMA-ADPCM.'],
    ['Not supported file format ', 'tonecast reads WAV and AIFF files with integer or ' +
     'floating-point samples. Save the sound as a 16-bit WAV in a sound editor.'],
    ['Bad format ', 'The file\'s header is damaged. Save the sound again from a sound editor.'],
    ['Input and output are the same file ', 'The output would have the input\'s own name. ' +
     'Rename the file so that it does not end in .klng.'],
    ['Unexpected exception', 'The file ends early or could not be read whole. Save it again ' +
     'from a sound editor.'],
];
// The explanation of a refusal as a paragraph, or null for a message without one.
function wayOut(stderr) {
    const message = stderr.replace(/^tonecast: /, '');
    for (const [start, text, command] of kWaysOut) {
        if (!message.startsWith(start)) continue;
        const p = el('p', {class: 'reason', text: text});
        if (command) p.append(' ', el('code', {text: command}));
        return p;
    }
    return null;
}

// --- The batch ------------------------------------------------------------------------------------

const $ = (id) => document.getElementById(id);
const list = $('file-list');
const converted = [];  // {name, output, li, original: {name, bytes}}
let counts = {converted: 0, refused: 0};
let batchRunning = Promise.resolve();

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

function showSummary() {
    $('summary').textContent = counts.converted + ' converted, ' + counts.refused + ' refused';
    $('download-all').disabled = converted.length === 0;
    $('clear').disabled = list.children.length === 0;
}

function download(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], {type}));
    const a = el('a', {href: url, download: name});
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
}

async function convertOne(file, encoding) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const r = await convertNamed(bytes, file.name, encoding);
    const li = el('li', {class: r.status === 0 ? 'converted' : 'refused', 'data-name': file.name});
    if (r.stdout) li.append(el('pre', {class: 'stdout', text: r.stdout.trimEnd()}));
    if (r.stderr) li.append(el('pre', {class: 'stderr', text: r.stderr.trimEnd()}));
    list.append(li);
    if (r.status !== 0) {
        counts.refused++;
        const reason = wayOut(r.stderr);
        if (reason) li.append(reason);
        return;
    }
    counts.converted++;
    const entry = {name: r.outputName, output: r.output, li, original: {name: file.name, bytes}};
    converted.push(entry);
    const save = el('button', {type: 'button', class: 'download', text: 'Download ' + r.outputName});
    save.onclick = () => download(entry.output, entry.name, 'application/octet-stream');
    const listen = el('button', {type: 'button', class: 'listen', text: 'Listen'});
    listen.onclick = () => player.choose(entry);
    li.append(el('div', {class: 'actions'}, save, listen));
    const info = await window.tonecast.inspect(r.output, r.outputName);
    const details = el('details', {class: 'inspection'},
                       el('summary', {text: 'klnginfo ' + r.outputName + ': report and picture'}),
                       el('pre', {class: 'report', text: info.report.trimEnd()}));
    if (info.svg) {
        const url = URL.createObjectURL(new Blob([info.svg], {type: 'image/svg+xml'}));
        details.append(el('img', {class: 'picture', src: url,
                                  alt: 'The wave of ' + r.outputName + ' with its loop and loop seam'}));
    }
    li.append(details);
}

function convertAll(files) {
    const encoding = chosenEncoding();
    const batch = Array.from(files);
    if (batch.length === 0) return;
    batchRunning = batchRunning.then(async () => {
        const row = $('progress-row');
        const bar = $('progress');
        row.hidden = false;
        bar.max = batch.length;
        for (let i = 0; i < batch.length; ++i) {
            bar.value = i;
            $('progress-text').textContent = (i + 1) + ' of ' + batch.length + ': ' + batch[i].name;
            try {
                await convertOne(batch[i], encoding);
            } catch (e) {
                counts.refused++;
                list.append(el('li', {class: 'refused'},
                               el('pre', {class: 'stderr', text: batch[i].name + ': ' + e.message})));
            }
            showSummary();
        }
        bar.value = batch.length;
        $('progress-text').textContent = 'Done: ' + batch.length + (batch.length === 1 ? ' file' : ' files');
        showSummary();
    });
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
    const files = converted.map((c) => {
        let name = c.name;
        for (let n = 2; used.has(name); ++n) name = c.name.replace(/\.klng$/, '') + ' (' + n + ').klng';
        used.add(name);
        return {name, bytes: c.output};
    });
    download(makeZip(files), 'tonecast.zip', 'application/zip');
};
$('clear').onclick = () => {
    player.stop();
    list.textContent = '';
    converted.length = 0;
    counts = {converted: 0, refused: 0};
    $('summary').textContent = '';
    $('progress-row').hidden = true;
    showSummary();
};

// --- Listening ------------------------------------------------------------------------------------

// Plays the original (A) or the converted sound (B) of one file. The converted one is the .klng
// decoded by klnginfo's decoder, played at the rate its timer gives the target and looped from
// the record's loop start to its end, as the target plays it.
const player = (() => {
    const status = $('player-status');
    let context = null;
    let source = null;
    let entry = null;
    const waves = new WeakMap();  // entry → {klng, original}: the decoded waves

    async function wave(kind) {
        if (!waves.has(entry)) waves.set(entry, {});
        const decoded = waves.get(entry);
        if (!(kind in decoded)) {
            const r = kind === 'klng'
                ? await request({op: 'decode', kind, name: entry.name}, entry.output)
                : await request({op: 'decode', kind, name: entry.original.name},
                                entry.original.bytes);
            decoded[kind] = r;
        }
        return decoded[kind];
    }

    function stop() {
        if (source) {
            source.onended = null;
            source.stop();
            source.disconnect();
            source = null;
        }
        status.dataset.state = 'stopped';
        status.textContent = entry ? 'Stopped: ' + entry.name + '.' : 'Nothing playing.';
    }

    async function play() {
        if (!entry) return;
        const kind = document.querySelector('input[name="ab"]:checked').value;
        const w = await wave(kind);
        stop();
        if (!w || w.samples.length === 0) {
            status.textContent = 'Nothing to play in ' + (kind === 'klng' ? entry.name : entry.original.name) + '.';
            return;
        }
        if (!context) context = new AudioContext();
        await context.resume();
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
        const label = kind === 'klng' ? 'B: ' + entry.name : 'A: ' + entry.original.name;
        Object.assign(status.dataset, {
            state: 'playing', kind, rate: String(w.rate), looped: String(w.looped),
            loopStart: String(w.loopStart), loopEnd: String(w.loopStart + w.loopLength - 1),
            samples: String(w.samples.length),
        });
        status.textContent = 'Playing ' + label + ' at ' + w.rate.toFixed(3) + ' Hz' +
            (w.looped ? ', looping samples ' + w.loopStart + '–' + (w.loopStart + w.loopLength - 1) +
                        ' (Escape or Stop ends it).' : ', once.');
    }

    function choose(e) {
        stop();
        entry = e;
        $('player-controls').hidden = false;
        play();
        $('play').focus();
    }

    $('play').onclick = () => play();
    $('stop').onclick = () => stop();
    // The A/B switch changes what plays at once.
    for (const r of document.querySelectorAll('input[name="ab"]')) {
        r.addEventListener('change', () => { if (status.dataset.state === 'playing') play(); });
    }
    document.addEventListener('keydown', (e) => { if (e.key === 'Escape') stop(); });
    return {choose, stop};
})();

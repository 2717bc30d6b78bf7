// The page (build-web/web) tested as a person and a script use it, in headless Chromium:
//
//   node tests/web/page_test.js PAGE_DIR TONECAST KLNGINFO SCREENSHOT_DIR INPUT...
//
// 1. Same bytes: every INPUT (a file, or a folder whose files are taken) in each of the three
//    encodings, and those of up to 200 kB with the searching coder too ('adpcm-best', --best),
//    through window.tonecast.convert gives what the native TONECAST gives when run as
//    `tonecast --ENCODING NAME` in a folder holding the input alone: exit status, standard output,
//    standard error and the output's bytes, and an explanation of every refusal that fits its
//    kind (a file klnginfo takes for a .klng is told so, never to save it as a WAV);
//    window.tonecast.inspect of each output gives KLNGINFO's report. The page is served here by a static host (python3 -m http.server).
// 2. The interface, opened from the disk (file://): three files dropped, one of them stereo; two
//    converted, one refused with its reason and the way out; the summary; a download and the .zip
//    of all hold the native bytes; the picture is shown; Listen plays the decoded .klng at the
//    timer's rate, looping from the record's loop start to its end; the keyboard alone converts
//    (a file chosen again replaces its line).
//    Screenshots at 1280x800 and at 390x844 go to SCREENSHOT_DIR.
// Exits non-zero on the first failure.
'use strict';
const assert = require('assert/strict');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {launch, openPage, dropFiles} = require('./browser.js');

const [pageDir, tonecastArg, klnginfoArg, shots, ...inputArgs] = process.argv.slice(2);
if (!pageDir || !tonecastArg || !klnginfoArg || !shots || inputArgs.length === 0) {
    console.error('usage: page_test.js PAGE_DIR TONECAST KLNGINFO SCREENSHOT_DIR INPUT...');
    process.exit(2);
}
// The programs run in folders of their own.
const tonecast = path.resolve(tonecastArg);
const klnginfo = path.resolve(klnginfoArg);
const kEncodings = ['adpcm', 'pcm16', 'pcm8'];
// The search costs some ten times the standard coder: on the shorter inputs only.
const kBestUpTo = 200000;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tonecast-web-test-'));
process.on('exit', () => fs.rmSync(scratch, {recursive: true, force: true}));

function inputFiles() {
    const files = [];
    for (const arg of inputArgs) {
        if (fs.statSync(arg).isDirectory()) {
            for (const name of fs.readdirSync(arg).sort()) {
                const file = path.join(arg, name);
                if (fs.statSync(file).isFile()) files.push(file);
            }
        } else {
            files.push(arg);
        }
    }
    return files;
}

// The native program on `file` in a folder of its own: what it prints and the file it writes.
let runs = 0;
function nativeConvert(file, encoding) {
    const dir = path.join(scratch, 'native-' + runs++);
    fs.mkdirSync(dir);
    const name = path.basename(file);
    fs.copyFileSync(file, path.join(dir, name));
    const option = encoding === 'adpcm-best' ? '--best' : '--' + encoding;
    const r = childProcess.spawnSync(tonecast, [option, name], {cwd: dir});
    if (r.error) throw r.error;
    const written = fs.readdirSync(dir).filter((n) => n !== name);
    assert.ok(written.length <= 1, `${name}: the native program wrote ${written}`);
    const result = {
        status: r.status, stdout: r.stdout.toString('utf8'), stderr: r.stderr.toString('utf8'),
        output: written.length ? fs.readFileSync(path.join(dir, written[0])) : null,
        outputName: written[0],
    };
    if (result.output) {
        const k = childProcess.spawnSync(klnginfo, [written[0]], {cwd: dir});
        result.report = k.stdout.toString('utf8') + k.stderr.toString('utf8');
        result.reportStatus = k.status;
    }
    fs.rmSync(dir, {recursive: true});
    return result;
}

// Each refusal the native program prints, and what its explanation on the page must be about:
// a refusal of another kind, or an explanation of the wrong kind, fails.
const kRefusals = [
    [/^tonecast: Not supported file format /, [/^tonecast reads uncompressed WAV and AIFF/,
                                               /^\S+ is a \.klng file/]],
    [/^tonecast: Bad format /, [/^The file's header is damaged/, /^The file ends early/]],
    [/^tonecast: Unexpected exception/, [/^The file ends early/]],
    [/^tonecast: Invalid sample rate in /, [/^The header gives a sample rate of .* which no sound has/,
                                            /^The target's timer plays rates /]],
    [/^tonecast: Invalid loop in /, [/^The loop \(samples -?\d+ to -?\d+ of the [\d,]+ the header declares\)/]],
    [/^tonecast: Not mono file /, [/^The sound has \d+ channels; the target plays mono sounds/,
                                   /^The header gives -?\d+ channels, which no sound has/]],
    [/^tonecast: Loop start position is too large/, [/^In \S+ the loop can start no later than/]],
    [/^tonecast: Input and output are the same file /, [/^\S+ is a \.klng file/,
                                                         /^The file's name ends in \.klng/]],
];

// Whether the native klnginfo takes `file` for a .klng file (its checks pass).
function isKlng(file) {
    return childProcess.spawnSync(klnginfo, [path.resolve(file)], {cwd: scratch}).status === 0;
}

// Runs convert and inspect in the page; bytes travel as base64.
async function pageConvert(page, bytes, name, encoding) {
    return page.evaluate(async ([b64, name, encoding]) => {
        const toBytes = (s) => Uint8Array.from(atob(s), (c) => c.charCodeAt(0));
        const toBase64 = (bytes) => {
            let s = '';
            for (let i = 0; i < bytes.length; i += 0x8000) {
                s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
            }
            return btoa(s);
        };
        const r = await window.tonecast.convert(toBytes(b64), name, encoding);
        const out = {status: r.status, stdout: r.stdout, stderr: r.stderr,
                     output: r.output === null ? null : toBase64(r.output),
                     explanation: r.explanation,
                     keys: Object.keys(r).sort().join()};
        if (r.output !== null) {
            const i = await window.tonecast.inspect(r.output, name.replace(/\.[^.]*$/, '') + '.klng');
            out.inspect = {status: i.status, report: i.report, svg: i.svg !== null,
                           keys: Object.keys(i).sort().join()};
        }
        return out;
    }, [bytes.toString('base64'), name, encoding]);
}

async function sameBytes(browser, files) {
    // A static host: the page's folder served as it is.
    const server = childProcess.spawn('python3', ['-m', 'http.server', '--bind', '127.0.0.1', '0'],
                                      {cwd: pageDir, stdio: ['ignore', 'pipe', 'pipe']});
    const port = await new Promise((resolve, reject) => {
        let text = '';
        server.stdout.on('data', (d) => {
            text += d;
            const m = /port (\d+)/.exec(text);
            if (m) resolve(Number(m[1]));
        });
        server.on('exit', () => reject(new Error('python3 -m http.server ended')));
    });
    try {
        const {page, errors} = await openPage(browser, `http://127.0.0.1:${port}/index.html`);
        let compared = 0;
        let refused = 0;
        const explained = new Map();
        let outputBytes = 0;
        for (const file of files) {
            const bytes = fs.readFileSync(file);
            const name = path.basename(file);
            const encodings = bytes.length <= kBestUpTo ? [...kEncodings, 'adpcm-best'] : kEncodings;
            for (const encoding of encodings) {
                const want = nativeConvert(file, encoding);
                const got = await pageConvert(page, bytes, name, encoding);
                const what = `${file} --${encoding}`;
                assert.equal(got.keys, 'explanation,note,output,status,stderr,stdout', what);
                assert.equal(got.status, want.status, what + ': exit status');
                assert.equal(got.stdout, want.stdout, what + ': standard output');
                assert.equal(got.stderr, want.stderr, what + ': standard error');
                assert.equal(got.output, want.output && want.output.toString('base64'),
                             what + ': output bytes');
                if (want.output) {
                    assert.equal(got.inspect.keys, 'report,status,svg', what);
                    assert.equal(got.inspect.status, want.reportStatus, what + ': klnginfo status');
                    assert.equal(got.inspect.report, want.report, what + ': klnginfo report');
                    assert.equal(got.inspect.svg, want.reportStatus === 0, what + ': picture');
                    assert.equal(got.explanation, null, what);
                    outputBytes += want.output.length;
                } else {
                    // Every refusal is explained, from the C++, in the terms of its kind; a
                    // .klng is told it is one, never to be saved as a WAV; only a sound of
                    // several channels is offered the mix to mono.
                    assert.ok(got.explanation && got.explanation.text.length > 40,
                              what + ': explanation ' + JSON.stringify(got.explanation));
                    const row = kRefusals.find(([message]) => message.test(want.stderr));
                    assert.ok(row, what + ': a refusal of no known kind: ' + want.stderr);
                    assert.ok(row[1].some((about) => about.test(got.explanation.text)),
                              what + ': ' + want.stderr.trim() + ' explained as: ' + got.explanation.text);
                    if (!explained.has(file)) explained.set(file, isKlng(file));
                    if (explained.get(file)) {
                        assert.match(got.explanation.text, /is a \.klng file/, what);
                        assert.doesNotMatch(got.explanation.text, /16-bit WAV/, what);
                    }
                    assert.equal(got.explanation.mix, /^The sound has \d+ channels/.test(got.explanation.text),
                                 what + ': mix offered');
                    ++refused;
                }
                ++compared;
            }
        }
        assert.deepEqual(errors, []);
        await page.close();
        console.log(`same bytes: ${compared} conversions (${files.length} inputs x 3 encodings, ` +
                    `--best on those of up to ${kBestUpTo} bytes, ${refused} refused and ` +
                    `explained, ${Array.from(explained.values()).filter((k) => k).length} ` +
                    'inputs of them .klng files), ' +
                    `${outputBytes} bytes, equal to the native program's`);
    } finally {
        server.kill();
    }
}

async function readDownload(download) {
    const file = path.join(scratch, 'download-' + download.suggestedFilename());
    await download.saveAs(file);
    return fs.readFileSync(file);
}

function unzip(bytes) {
    const file = path.join(scratch, 'all.zip');
    fs.writeFileSync(file, bytes);
    const r = childProcess.spawnSync('python3', ['-c', `
import base64, json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(json.dumps({i.filename: base64.b64encode(z.read(i)).decode() for i in z.infolist()}))
`, file]);
    assert.equal(r.status, 0, 'python3 zipfile: ' + r.stderr);
    return JSON.parse(r.stdout.toString());
}

async function theInterface(browser, chime, pluck, stereo) {
    const url = 'file://' + path.resolve(pageDir, 'index.html');
    const {page, errors} = await openPage(browser, url);
    // What the page gives the Web Audio API when it starts a sound.
    await page.evaluate(() => {
        window.started = [];
        const start = AudioBufferSourceNode.prototype.start;
        AudioBufferSourceNode.prototype.start = function (...args) {
            window.started.push({
                bufferRate: this.buffer.sampleRate, length: this.buffer.length,
                playbackRate: this.playbackRate.value, loop: this.loop,
                loopStart: this.loopStart, loopEnd: this.loopEnd,
                first: Array.from(this.buffer.getChannelData(0).subarray(0, 64)),
            });
            return start.apply(this, args);
        };
    });
    await dropFiles(page, [chime, stereo, pluck]);
    await page.waitForFunction(() => document.querySelectorAll('#file-list > li').length === 3 &&
                                     document.querySelectorAll('img.thumbnail').length === 2);
    await page.waitForFunction(() => /Done/.test(document.getElementById('progress-text').textContent));
    assert.equal(await page.textContent('#summary'), '2 converted, 1 refused');
    const items = await page.$$eval('#file-list > li', (lis) => lis.map((li) => ({
        cls: li.className, text: li.innerText})));
    const want = {};
    for (const f of [chime, stereo, pluck]) want[path.basename(f)] = nativeConvert(f, 'adpcm');
    const order = [chime, stereo, pluck].map((f) => path.basename(f));
    order.forEach((name, i) => {
        const w = want[name];
        assert.equal(items[i].cls, w.status === 0 ? 'converted' : 'refused', name);
        assert.ok(items[i].text.includes((w.stdout + w.stderr).trim()), name + ': ' + items[i].text);
    });
    assert.match(items[1].text, /tonecast: Not mono file stereo\.wav/);
    // Each converted file's line gives its coder's noise.
    assert.match(items[0].text, /SNR \d+\.\d dB/);
    assert.match(items[2].text, /SNR \d+\.\d dB/);
    assert.doesNotMatch(items[1].text, /SNR/);
    assert.match(items[1].text, /mono/);
    assert.match(items[1].text, /sox in\.wav out\.wav remix -/);

    // One download, and all of them as a .zip.
    const [one] = await Promise.all([page.waitForEvent('download'),
                                     page.click('#file-list > li:nth-child(1) button.download')]);
    assert.equal(one.suggestedFilename(), want[order[0]].outputName);
    assert.ok((await readDownload(one)).equals(want[order[0]].output), 'downloaded bytes');
    const [all] = await Promise.all([page.waitForEvent('download'), page.click('#download-all')]);
    const zipped = unzip(await readDownload(all));
    assert.deepEqual(Object.keys(zipped).sort(),
                     [want[order[0]].outputName, want[order[2]].outputName].sort());
    for (const name of [order[0], order[2]]) {
        assert.equal(zipped[want[name].outputName], want[name].output.toString('base64'), name);
    }

    // The report and the picture of the third file.
    await page.click('#file-list > li:nth-child(3) details > summary');
    const report = await page.textContent('#file-list > li:nth-child(3) pre.report');
    assert.equal(report, want[order[2]].report.trimEnd());
    const picture = await page.$eval('#file-list > li:nth-child(3) img.thumbnail', (img) => ({
        width: img.naturalWidth, shown: img.getBoundingClientRect().height}));
    assert.ok(picture.width === 800 && picture.shown > 50, JSON.stringify(picture));

    // Listening: the converted sound at the timer's rate, looped as the record says.
    await page.click('#file-list > li:nth-child(3) button.listen');
    await page.waitForFunction(() => document.getElementById('player-status').dataset.state === 'playing');
    const rate = Number(/playback rate ([0-9.]+) Hz/.exec(report)[1]);
    const loopStart = Number(/loop start: .*= sample (\d+) =/.exec(report)[1]);
    const loopLength = Number(/loop length: .*= (\d+) samples/.exec(report)[1]);
    const samples = Number(/samples: +(\d+)/.exec(report)[1]);
    let s = (await page.evaluate(() => window.started)).pop();
    assert.equal(s.length, samples);
    assert.ok(Math.abs(s.bufferRate * s.playbackRate - rate) < 0.001, JSON.stringify(s));
    assert.equal(s.loop, true);
    assert.ok(Math.abs(s.loopStart * s.bufferRate - loopStart) < 1e-6, JSON.stringify(s));
    assert.ok(Math.abs(s.loopEnd * s.bufferRate - (loopStart + loopLength)) < 1e-6, JSON.stringify(s));
    // Its samples are the .klng decoded: klnginfo -w writes the same ones into a 16-bit WAV.
    const decodedWav = path.join(scratch, 'decoded.wav');
    const klng = path.join(scratch, want[order[2]].outputName);
    fs.writeFileSync(klng, want[order[2]].output);
    assert.equal(childProcess.spawnSync(klnginfo, ['-w', decodedWav, klng]).status, 0);
    const wav = fs.readFileSync(decodedWav);
    const data = wav.indexOf('data') + 8;
    s.first.forEach((v, i) => assert.equal(Math.round(v * 32768), wav.readInt16LE(data + 2 * i),
                                           'decoded sample ' + i));
    await page.screenshot({path: path.join(shots, 'web-1280x800.png'), fullPage: true});
    // A: the original, at its own rate; then stop.
    await page.check('input[name="ab"][value="original"]');
    await page.waitForFunction(() => window.started.length === 2);
    s = (await page.evaluate(() => window.started)).pop();
    assert.equal(s.bufferRate * s.playbackRate, 48000);
    await page.click('#stop');
    assert.equal(await page.getAttribute('#player-status', 'data-state'), 'stopped');

    // The keyboard alone: Tab to the file chooser, choose, and the batch goes on after the first.
    await page.focus('input[name="encoding"][value="pcm16"]');
    await page.keyboard.press('Space');
    // The encoding stands above the drop zone: Tab goes on to the file chooser.
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'files');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.keyboard.press('Space')]);
    // chime.wav again, in PCM16: its line is replaced, in its place.
    await page.$eval('#file-list > li:nth-child(1)', (li) => { li.dataset.old = 'yes'; });
    await chooser.setFiles([chime]);
    await page.waitForSelector('#file-list > li:nth-child(1):not([data-old]) img.thumbnail',
                             {state: 'attached'});
    assert.equal(await page.$$eval('#file-list > li', (lis) => lis.length), 3);
    assert.equal(await page.textContent('#summary'), '2 converted, 1 refused');
    const pcm16 = nativeConvert(chime, 'pcm16');
    assert.equal(await page.textContent('#file-list > li:nth-child(1) pre.report'), pcm16.report.trimEnd());
    assert.deepEqual(errors, []);

    // A narrow window: nothing wider than it.
    await page.setViewportSize({width: 390, height: 844});
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, 'wider than a narrow window by ' + overflow + ' px');
    await page.screenshot({path: path.join(shots, 'web-390x844.png'), fullPage: true});
    await page.close();
    console.log('interface from file://: dropped 3 files, 2 converted and 1 refused, download, ' +
                '.zip, report, picture, playback, keyboard, narrow window: OK');
}

(async () => {
    fs.mkdirSync(shots, {recursive: true});
    const files = inputFiles();
    const byName = (n) => files.find((f) => path.basename(f) === n);
    for (const n of ['chime.wav', 'pluck.wav', 'stereo.wav']) assert.ok(byName(n), n + ' among the inputs');
    const browser = await launch();
    try {
        await theInterface(browser, byName('chime.wav'), byName('pluck.wav'), byName('stereo.wav'));
        await sameBytes(browser, files);
    } finally {
        await browser.close();
    }
})().catch((e) => {
    console.error(e);
    process.exit(1);
});

// The page's states and failures, used as a person uses it, in headless Chromium:
//
//   node tests/web/states_test.js PAGE_DIR TONECAST INPUT_DIR     (ONLY=WORDS: the cases so named)
//
// INPUT_DIR holds chime.wav, pluck.wav and stereo.wav (.ci/conversion_inputs.sh); a long looped
// sound (2 minutes at 44.1 kHz) is made here. The page is opened from the disk (file://).
// - Listen: a later Listen wins over an earlier one whose decode is still running, and the
//   status says "Preparing …" meanwhile.
// - Clear while a batch runs: nothing of that batch comes back, the files waiting are not
//   started, focus goes to the drop zone.
// - A file dropped again replaces its line and its .zip entry; a line can be removed.
// - A batch added while one runs is acknowledged and counted with it.
// - A file counts once, even when its report fails after its conversion.
// - A refusal's explanation from the C++, with the numbers of its checks; a damaged file that
//   still converts says what it lost, with the native program's bytes.
// - The encoding is kept between visits, shown on each line, and a line can be converted again
//   in another one.
// - Failures said in words: the converter that cannot start (its module fails, its script fails,
//   its script is missing), a page whose scripts do not run, a browser that gives no sound, a
//   decode the worker refuses.
// - What the conversion did, on each line: sizes, duration, the rate read, stored and played with
//   the pitch change, the loop before and after, against the native program's .klng and
//   klnginfo (beside TONECAST, as .ci/web.sh finds it); the picture's thumbnail, opened large.
// - A .klng dropped or chosen is opened with klnginfo (report, picture, Listen), not converted:
//   the files of fuzz/corpus/klng too.
// - "Mix to mono and convert": each frame's mean against arithmetic done here (extremes, odd
//   sums, three channels), rate, loop and base note kept, the .klng the native program's on the
//   mono file, which downloads too.
// Runs every case and exits non-zero when one fails.
'use strict';
const assert = require('assert/strict');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {launch, openPage, dropFiles, runTests} = require('./browser.js');
const {loopedWav, wavOf} = require('./sounds.js');

const [pageDir, tonecastArg, inputDir] = process.argv.slice(2);
if (!pageDir || !tonecastArg || !inputDir) {
    console.error('usage: states_test.js PAGE_DIR TONECAST INPUT_DIR');
    process.exit(2);
}
const tonecast = path.resolve(tonecastArg);
// klnginfo of the same build, as .ci/web.sh finds it.
const klnginfo = path.join(path.dirname(path.dirname(tonecast)), 'klnginfo', 'klnginfo');
const klngCorpus = path.join(__dirname, '../../fuzz/corpus/klng');
const input = (name) => path.join(inputDir, name);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tonecast-states-test-'));
process.on('exit', () => fs.rmSync(scratch, {recursive: true, force: true}));
const pageUrl = (dir) => 'file://' + path.resolve(dir, 'index.html');

// The native program on `bytes` named `name`, in a folder of its own: the .klng it writes.
function nativeKlng(name, bytes) {
    const dir = fs.mkdtempSync(path.join(scratch, 'native-'));
    fs.writeFileSync(path.join(dir, name), bytes);
    const r = childProcess.spawnSync(tonecast, [name], {cwd: dir});
    assert.equal(r.status, 0, name + ': ' + r.stderr);
    return fs.readFileSync(path.join(dir, name.replace(/\.[^.]*$/, '') + '.klng'));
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

// Runs in the page before its scripts: records the sounds started, the requests posted to the
// worker, unhandled rejections; and lets a test make the worker refuse one kind of request (a
// name the worker takes for no file name) as a damaged or refused file would.
function watch() {
    window.started = [];
    const start = AudioBufferSourceNode.prototype.start;
    AudioBufferSourceNode.prototype.start = function (...args) {
        window.started.push({length: this.buffer.length});
        return start.apply(this, args);
    };
    window.posted = [];
    window.refuse = null;
    const post = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function (message, ...rest) {
        if (message && message.op) {
            window.posted.push(message.op);
            if (message.op === window.refuse) message = Object.assign({}, message, {name: '/'});
        }
        return post.call(this, message, ...rest);
    };
    window.rejections = [];
    window.addEventListener('unhandledrejection', (e) => window.rejections.push(String(e.reason)));
}

const lineCount = (page) => page.$$eval('#file-list > li', (lis) => lis.length);
const statusOf = (page) => page.$eval('#player-status', (s) => ({state: s.dataset.state,
                                                                   text: s.textContent}));
// A request through the worker: it answers after every request posted before it.
const roundTrip = (page) => page.evaluate(() => window.tonecast.inspect(new Uint8Array(0), 'x.klng'));
const waitDone = (page, text) => page.waitForFunction(
    (t) => document.getElementById('progress-text').textContent === t, text, {timeout: 60000});

async function laterListenWins(browser, long) {
    const {page, errors} = await openPage(browser, pageUrl(pageDir), undefined, watch);
    await dropFiles(page, [['long.wav', long], input('chime.wav')]);
    await waitDone(page, 'Done: 2 files');
    // Listen on the long sound, then on the short one while the long one is being decoded: the
    // long one's decode answers first and must be dropped.
    const said = await page.evaluate(() => {
        const listen = document.querySelectorAll('#file-list button.listen');
        const status = document.getElementById('player-status');
        listen[0].click();
        const first = {state: status.dataset.state, text: status.textContent};
        listen[1].click();
        return [first, {state: status.dataset.state, text: status.textContent}];
    });
    assert.deepEqual(said, [{state: 'preparing', text: 'Preparing B: long.klng…'},
                            {state: 'preparing', text: 'Preparing B: chime.klng…'}]);
    await page.waitForFunction(() => document.getElementById('player-status').dataset.state === 'playing');
    await roundTrip(page);
    const s = await statusOf(page);
    assert.match(s.text, /^Playing B: chime\.klng at /);
    const started = await page.evaluate(() => window.started.map((x) => x.length));
    const samples = Number(await page.$eval('#player-status', (e) => e.dataset.samples));
    assert.deepEqual(started, [samples], 'only the later choice plays');
    assert.ok(samples < 100000, 'chime, not the long sound: ' + samples);
    assert.deepEqual(errors, []);
    await page.close();
}

async function clearEndsTheBatch(browser, long) {
    const {page, errors} = await openPage(browser, pageUrl(pageDir), undefined, watch);
    await dropFiles(page, [['long.wav', long], input('chime.wav'), input('stereo.wav')]);
    // Clear as soon as the long file is in the worker: its answer comes after.
    await page.waitForFunction(() => {
        if (!window.posted.includes('open')) return false;
        document.getElementById('clear').click();
        return true;
    });
    assert.equal(await lineCount(page), 0);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'drop');
    // The long conversion answers in the worker; then a while for anything that would follow.
    await roundTrip(page);
    await page.waitForTimeout(500);
    assert.equal(await lineCount(page), 0, 'a cleared file came back');
    assert.equal(await page.textContent('#summary'), '');
    assert.equal(await page.isHidden('#progress-row'), true);
    assert.deepEqual(await page.evaluate(() => window.posted.filter((op) => op === 'open')),
                     ['open'], 'only the file under conversion ran');
    // The page goes on after Clear.
    await dropFiles(page, [input('chime.wav')]);
    await waitDone(page, 'Done: 1 file');
    assert.equal(await page.textContent('#summary'), '1 converted, 0 refused');
    assert.deepEqual(errors, []);
    await page.close();
}

async function droppedAgainReplaces(browser) {
    const {page, errors} = await openPage(browser, pageUrl(pageDir), undefined, watch);
    await dropFiles(page, [input('chime.wav'), input('stereo.wav')]);
    await waitDone(page, 'Done: 2 files');
    await page.$$eval('#file-list > li', (lis) => lis.forEach((li) => { li.dataset.old = 'yes'; }));
    // A corrected chime.wav: other bytes under the same name.
    const corrected = fs.readFileSync(input('pluck.wav'));
    await dropFiles(page, [['chime.wav', corrected]]);
    await page.waitForFunction(() => document.querySelector(
        '#file-list > li[data-name="chime.wav"]:not([data-old]) img.thumbnail'));
    const names = await page.$$eval('#file-list > li', (lis) => lis.map((li) => li.dataset.name));
    assert.deepEqual(names, ['chime.wav', 'stereo.wav'], 'the new line in the place of the old');
    assert.equal(await page.textContent('#summary'), '1 converted, 1 refused');
    const [all] = await Promise.all([page.waitForEvent('download'), page.click('#download-all')]);
    const file = path.join(scratch, 'all.zip.download');
    await all.saveAs(file);
    const zipped = unzip(fs.readFileSync(file));
    assert.deepEqual(Object.keys(zipped), ['chime.klng']);
    assert.equal(zipped['chime.klng'], nativeKlng('chime.wav', corrected).toString('base64'));
    // Each line can be removed; focus stays in the list, then goes to the drop zone.
    await page.click('#file-list > li[data-name="chime.wav"] button.remove');
    assert.deepEqual(await page.$$eval('#file-list > li', (lis) => lis.map((li) => li.dataset.name)),
                     ['stereo.wav']);
    assert.equal(await page.textContent('#summary'), '0 converted, 1 refused');
    assert.equal(await page.isDisabled('#download-all'), true);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')),
                 'Remove stereo.wav');
    await page.keyboard.press('Enter');
    assert.equal(await lineCount(page), 0);
    assert.equal(await page.textContent('#summary'), '');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'drop');
    assert.deepEqual(errors, []);
    await page.close();
}

async function addedBatchCounts(browser, long) {
    const {page, errors} = await openPage(browser, pageUrl(pageDir), undefined, watch);
    await dropFiles(page, [['long.wav', long], input('chime.wav')]);
    await page.waitForFunction(() => /^1 of 2: long\.wav$/.test(document.getElementById('progress-text').textContent));
    await dropFiles(page, [input('pluck.wav'), input('stereo.wav')]);
    assert.equal(await page.textContent('#queued'), '2 more queued');
    assert.equal(await page.textContent('#progress-text'), '1 of 4: long.wav');
    await waitDone(page, 'Done: 4 files');
    assert.equal(await page.textContent('#summary'), '3 converted, 1 refused');
    assert.equal(await page.getAttribute('#progress', 'max'), '4');
    assert.equal(await page.textContent('#queued'), '');
    assert.deepEqual(errors, []);
    await page.close();
}

async function countedOnce(browser) {
    const {page, errors} = await openPage(browser, pageUrl(pageDir), undefined, watch);
    await page.evaluate(() => { window.refuse = 'inspect'; });
    await dropFiles(page, [input('chime.wav')]);
    await waitDone(page, 'Done: 1 file');
    await page.waitForSelector('#file-list > li .note');
    assert.equal(await lineCount(page), 1);
    assert.equal(await page.textContent('#summary'), '1 converted, 0 refused');
    assert.match(await page.textContent('#file-list > li .note'), /^No report of chime\.klng: /);
    assert.deepEqual(errors, []);
    await page.close();
}

// Listen when the browser gives no sound (no audio device: the context stays suspended and
// resume() never settles), and when the worker refuses the decode.
async function soundFailures(browser) {
    const silent = () => {
        Object.defineProperty(AudioContext.prototype, 'state', {get: () => 'suspended'});
        AudioContext.prototype.resume = () => new Promise(() => {});
    };
    let {page, errors} = await openPage(browser, pageUrl(pageDir), undefined, silent);
    await dropFiles(page, [input('chime.wav')]);
    await waitDone(page, 'Done: 1 file');
    const clicked = Date.now();
    await page.click('#file-list > li button.listen');
    await page.waitForFunction(() => document.getElementById('player-status').dataset.state === 'no-sound',
                               null, {timeout: 2500});
    assert.ok(Date.now() - clicked < 2500);
    assert.match(await page.textContent('#player-status'), /This browser gives no sound here/);
    assert.deepEqual(errors, []);
    await page.close();

    ({page, errors} = await openPage(browser, pageUrl(pageDir), undefined, watch));
    await dropFiles(page, [input('chime.wav')]);
    await waitDone(page, 'Done: 1 file');
    await page.evaluate(() => { window.refuse = 'decode'; });
    await page.click('#file-list > li button.listen');
    await page.waitForFunction(() => document.getElementById('player-status').dataset.state === 'failed');
    assert.match(await page.textContent('#player-status'), /^Cannot play B: chime\.klng: .+\.$/);
    assert.deepEqual(await page.evaluate(() => window.rejections), []);
    assert.deepEqual(errors, []);
    await page.close();
}

// A copy of the page with `change` applied to its folder.
function damagedPage(name, change) {
    const dir = path.join(scratch, name);
    fs.cpSync(pageDir, dir, {recursive: true});
    change(dir);
    return dir;
}

async function converterCannotStart(browser) {
    const worker = fs.readFileSync(path.join(__dirname, '../../src/web/page/worker.js'), 'utf8');
    const cases = [
        // A browser without WebAssembly SIMD: the module does not compile.
        ['module fails', (dir) => fs.writeFileSync(path.join(dir, 'worker-script.js'),
            'function tonecastWorkerScript() {\nfunction createTonecastModule() {\n' +
            '    return Promise.reject(new Error("WebAssembly.instantiate(): invalid SIMD opcode"));\n' +
            '}\n' + worker + '\n}\n'),
         /invalid SIMD opcode/],
        // A damaged script: the worker stops as it starts.
        ['script fails', (dir) => fs.writeFileSync(path.join(dir, 'worker-script.js'),
            'function tonecastWorkerScript() { throw new Error("damaged worker script"); }\n'),
         /damaged worker script|stopped/],
        // A blocked script: it never loads.
        ['script missing', (dir) => fs.rmSync(path.join(dir, 'worker-script.js')),
         /worker-script\.js\) did not load/],
    ];
    for (const [what, change, why] of cases) {
        const dir = damagedPage(what.replace(/ /g, '-'), change);
        const page = await browser.newPage();
        await page.goto(pageUrl(dir));
        await dropFiles(page, [input('chime.wav'), input('pluck.wav')]);
        await waitDone(page, 'Done: 2 files');
        const broken = await page.textContent('#broken');
        assert.equal(await page.isVisible('#broken'), true, what);
        assert.match(broken, why, what);
        assert.match(broken, /Firefox 89/, what);
        assert.equal(await page.textContent('#summary'), '0 converted, 2 refused', what);
        const refusal = await page.$eval('#file-list > li', (li) => li.textContent);
        assert.match(refusal, /^chime\.wav: the converter/, what + ': ' + refusal);
        const rejected = await page.evaluate(() => window.tonecast.convert(new Uint8Array(4), 'a.wav')
            .then(() => 'answered', (e) => e.message));
        assert.match(rejected, /^the converter/, what);
        assert.equal(await page.isHidden('#not-loaded'), true, what);
        await page.close();
    }
    // No script runs at all: the page's own words say so.
    const dir = damagedPage('no-scripts', (d) => fs.rmSync(path.join(d, 'app.js')));
    const page = await browser.newPage();
    await page.goto(pageUrl(dir));
    assert.equal(await page.isVisible('#not-loaded'), true);
    assert.match(await page.textContent('#not-loaded'), /scripts did not run/);
    await page.close();
}

// The chunks of a WAV file by tag: {'fmt ': Buffer, data: Buffer, ...}.
function wavChunks(bytes) {
    assert.equal(bytes.toString('latin1', 0, 4), 'RIFF');
    assert.equal(bytes.toString('latin1', 8, 12), 'WAVE');
    const chunks = {};
    for (let at = 12; at + 8 <= bytes.length;) {
        const size = bytes.readUInt32LE(at + 4);
        chunks[bytes.toString('latin1', at, at + 4)] = bytes.subarray(at + 8, at + 8 + size);
        at += 8 + size + (size & 1);
    }
    return chunks;
}

// A 16-bit mono WAV at `rate` Hz of `count` samples of silence, without a loop.
function plainWav(count, rate) {
    const wav = loopedWav(count, rate, 0);
    // The same file with its "smpl" chunk's loop count 0: no loop.
    wav.writeUInt32LE(0, 12 + 8 + 16 + 8 + 28);
    return wav;
}

// What the page says of a refusal comes from the C++ with the checks' own numbers, and a damaged
// file that still converts says what it lost; the bytes stay the native program's.
async function refusalsExplained(browser) {
    const {page, errors} = await openPage(browser, pageUrl(pageDir));
    const convert = (name, bytes, encoding = 'adpcm') => page.evaluate(
        async ([name, b64, encoding]) => {
            const r = await window.tonecast.convert(
                Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)), name, encoding);
            return {status: r.status, explanation: r.explanation, note: r.note,
                    output: r.output && btoa(String.fromCharCode(...r.output))};
        }, [name, Buffer.from(bytes).toString('base64'), encoding]);

    const stereo = await convert('stereo.wav', fs.readFileSync(input('stereo.wav')));
    assert.match(stereo.explanation.text, /^The sound has 2 channels; the target plays mono sounds/);
    assert.equal(stereo.explanation.command, 'sox in.wav out.wav remix -');
    // A .klng is tonecast's output: klnginfo reads it; it is no sound to save as a WAV.
    const klng = await convert('chime.klng', nativeKlng('chime.wav', fs.readFileSync(input('chime.wav'))));
    assert.notEqual(klng.status, 0);
    assert.match(klng.explanation.text, /^chime\.klng is a \.klng file/);
    assert.doesNotMatch(klng.explanation.text, /16-bit WAV/);
    assert.equal(klng.explanation.command, 'klnginfo -w sound.wav chime.klng');
    // A loop that starts after the last start the record's 16-bit field holds, in each encoding.
    const late = loopedWav(600000, 22050, 530000);
    for (const [encoding, limit] of [['adpcm', '524,272'], ['pcm16', '131,070'], ['pcm8', '262,140']]) {
        const r = await convert('late.wav', late, encoding);
        assert.notEqual(r.status, 0, encoding);
        assert.match(r.explanation.text, new RegExp('no later than sample ' + limit + ' '), encoding);
        assert.match(r.explanation.text, /starts at sample 530,000 once aligned/, encoding);
        assert.match(r.explanation.text, /PCM8 262,140, PCM16 131,070, IMA-ADPCM 524,272/, encoding);
    }
    // A rate below what the timer's 16 bits hold.
    const slow = await convert('slow.wav', plainWav(64, 200));
    assert.notEqual(slow.status, 0);
    assert.match(slow.explanation.text, /rates above 255\.7 Hz \(16,756,991 \/ 65,536\) up to 16,756,991 Hz; this sound would be written at 200\.000 Hz/);

    // Damaged, converted all the same: an AIFF whose sound chunk holds none of the 22,050 samples
    // its header declares, and a WAV cut short.
    const comm = Buffer.from('0001000056220010400DAC44000000000000', 'hex');
    const body = Buffer.concat([Buffer.from('AIFFCOMM'), Buffer.from([0, 0, 0, 18]), comm,
                                Buffer.from('SSND'), Buffer.from('0000ACCC', 'hex'), Buffer.alloc(8)]);
    const size = Buffer.alloc(4);
    size.writeUInt32BE(body.length);
    const empty = Buffer.concat([Buffer.from('FORM'), size, body]);
    const whole = plainWav(22050, 22050);
    const cut = whole.subarray(0, 20000);
    const held = (20000 - (whole.indexOf('data') + 8)) / 2;
    // A looped one: the wave is read up to its loop end.
    const chime = fs.readFileSync(input('chime.wav'));
    const chimeCut = chime.subarray(0, chime.indexOf('data') + 8 + 2 * 4000);
    const commas = (n) => n.toLocaleString('en-US');
    for (const [name, bytes, note] of [
        ['empty.aiff', empty, '0 samples: the file holds no sound, though its header declares ' +
                              '22,050; the .klng holds none.'],
        ['cut.wav', cut, 'The file ends before the 22,050 samples its header declares: ' +
                         `converted the ${commas(held)} it holds.`],
        ['chime_cut.wav', chimeCut, /^The file ends before the [\d,]+ samples its header declares up to the loop's end: converted the [\d,]+ it holds\.$/],
        ['chime.wav', chime, ''],
    ]) {
        const r = await convert(name, bytes);
        assert.equal(r.status, 0, name);
        if (note instanceof RegExp) assert.match(r.note, note, name); else assert.equal(r.note, note, name);
        assert.equal(r.explanation, null, name);
        assert.equal(r.output, nativeKlng(name, bytes).toString('base64'), name + ': bytes');
    }
    // On the page: the line says it.
    await dropFiles(page, [['cut.wav', cut]]);
    await waitDone(page, 'Done: 1 file');
    assert.match(await page.textContent('#file-list > li .note'), /^The file ends before the /);
    assert.deepEqual(errors, []);
    await page.close();
}

// The encoding: remembered between visits, shown on each line, and a line converted again in
// another one (replacing it).
async function encodingKeptAndChanged(browser) {
    const context = await browser.newContext({acceptDownloads: true});
    const page = await context.newPage();
    await page.goto(pageUrl(pageDir));
    await page.check('input[name="encoding"][value="pcm8"]');
    await page.reload();
    assert.equal(await page.isChecked('input[name="encoding"][value="pcm8"]'), true, 'kept');
    await dropFiles(page, [input('chime.wav')]);
    await waitDone(page, 'Done: 1 file');
    assert.equal(await page.textContent('#file-list > li p.encoding'), 'Encoding: PCM8');
    await page.$eval('#file-list > li', (li) => { li.dataset.old = 'yes'; });
    await page.selectOption('#file-list > li select.again-encoding', 'pcm16');
    await page.click('#file-list > li button.again');
    await page.waitForFunction(() => document.querySelector('#file-list > li:not([data-old]) img.thumbnail'));
    assert.equal(await lineCount(page), 1);
    assert.equal(await page.textContent('#file-list > li p.encoding'), 'Encoding: PCM16');
    const [one] = await Promise.all([page.waitForEvent('download'),
                                     page.click('#file-list > li button.download')]);
    const file = path.join(scratch, 'again.klng');
    await one.saveAs(file);
    const dir = fs.mkdtempSync(path.join(scratch, 'native-'));
    fs.copyFileSync(input('chime.wav'), path.join(dir, 'chime.wav'));
    assert.equal(childProcess.spawnSync(tonecast, ['--pcm16', 'chime.wav'], {cwd: dir}).status, 0);
    assert.ok(fs.readFileSync(file).equals(fs.readFileSync(path.join(dir, 'chime.klng'))),
              'the bytes of tonecast --pcm16');
    // The choice above the drop zone stays what it was.
    assert.equal(await page.isChecked('input[name="encoding"][value="pcm8"]'), true);
    await context.close();
}

// What the native klnginfo says of the .klng `bytes` named `name`: its report, or its finding.
function nativeReport(name, bytes) {
    const dir = fs.mkdtempSync(path.join(scratch, 'klnginfo-'));
    fs.writeFileSync(path.join(dir, name), bytes);
    const r = childProcess.spawnSync(klnginfo, [name], {cwd: dir});
    return {status: r.status, text: (r.stdout.toString() + r.stderr.toString()).trimEnd()};
}

// A number as the page writes counts and rates: thousands with commas, a rate with its
// thousandths when it is not a whole number of Hz.
const commas = (n) => n.toLocaleString('en-US', {maximumFractionDigits: 0});
function hzText(rate) {
    const rounded = Math.round(rate * 1000) / 1000;
    return Number.isInteger(rounded) ? commas(rounded)
        : rounded.toLocaleString('en-US', {minimumFractionDigits: 3, maximumFractionDigits: 3});
}

// What the line says the conversion did, against the native program's .klng read by the native
// klnginfo and the arithmetic of the alignment done here: the loop stretched to whole words of 8
// (IMA-ADPCM) raises the rate by the same factor, the timer truncates the ticks per sample.
async function lineFacts(browser) {
    const {page, errors} = await openPage(browser, pageUrl(pageDir));
    const sine = (n, rate) => Array.from({length: n}, (_, i) =>
        Math.round(9000 * Math.sin(2 * Math.PI * 440 * i / rate)));
    const cases = [
        // The loop of 2,205 samples becomes 2,208: resampled, and the timer moves the rate.
        {name: 'engine_loop.wav', rate: 22050, count: 3205, loop: [1000, 3204],
         wantLoop: 'samples 1000\u20133204 \u2192 1008\u20133215'},
        // A loop of whole words: nothing resampled.
        {name: 'whole_words.wav', rate: 48000, count: 2400, loop: [800, 2399]},
        // No loop: padded to whole words.
        {name: 'plain.wav', rate: 32000, count: 1001, loop: null},
    ];
    for (const c of cases) {
        c.bytes = wavOf({channels: 1, rate: c.rate, samples: sine(c.count, c.rate), loop: c.loop});
    }
    await dropFiles(page, cases.map((c) => [c.name, c.bytes]));
    await waitDone(page, 'Done: 3 files');
    for (const c of cases) {
        const facts = await page.$$eval(`#file-list > li[data-name="${c.name}"] dl.facts > div`,
            (rows) => Object.fromEntries(rows.map((r) => [r.querySelector('dt').textContent,
                                                          r.querySelector('dd').textContent])));
        const klng = nativeKlng(c.name, c.bytes);
        const report = nativeReport(c.name.replace(/\.wav$/, '.klng'), klng).text;
        const field = Number(/sample rate: +(\d+) Hz/.exec(report)[1]);
        const played = Number(/playback rate ([0-9.]+) Hz/.exec(report)[1]);
        const samples = Number(/samples: +(\d+)/.exec(report)[1]);
        const loopStart = c.loop && Number(/loop start: .*= sample (\d+) =/.exec(report)[1]);
        const loopLength = c.loop && Number(/loop length: .*= (\d+) samples/.exec(report)[1]);
        const aligned = c.loop ? c.rate * loopLength / (c.loop[1] - c.loop[0] + 1) : c.rate;
        const cents = 1200 * Math.log2(played / aligned);
        const centsText = (cents < 0 && cents.toFixed(1) !== '-0.0' ? '' : '+') +
                          cents.toFixed(1).replace('-0.0', '0.0');
        const want = {
            Size: `${commas(c.bytes.length)} bytes \u2192 ${commas(klng.length)} bytes`,
            Duration: `${(c.count / c.rate).toFixed(3)} s \u2192 ${(samples / played).toFixed(3)} s ` +
                      'as the target plays it',
            Rate: `${hzText(c.rate)} Hz \u2192 ${hzText(field)} Hz in the record \u2192 ` +
                  `${hzText(played)} Hz played, pitch ${centsText} cents` +
                  (aligned !== c.rate ? ` (the wave resampled to ${hzText(aligned)} Hz to make ` +
                                        'its loop whole words, which keeps the pitch)' : ''),
            Loop: c.loop ? `samples ${c.loop[0]}\u2013${c.loop[1]} \u2192 ` +
                           `${loopStart}\u2013${loopStart + loopLength - 1}` : 'none',
        };
        assert.deepEqual(facts, want, c.name);
        if (c.wantLoop) assert.equal(facts.Loop, c.wantLoop, c.name);
        // The picture's thumbnail is on the line, without opening anything.
        assert.equal(await page.isVisible(`#file-list > li[data-name="${c.name}"] img.thumbnail`),
                     true, c.name);
    }
    // engine_loop.wav: the timer plays it above the rate the loop's stretch gave it.
    assert.match(await page.textContent('#file-list > li[data-name="engine_loop.wav"] dl.facts'),
                 /22,050 Hz \u2192 22,080 Hz in the record \u2192 22,106\.848 Hz played, pitch \+2\.1 cents/);
    assert.deepEqual(errors, []);
    await page.close();
}

// The picture opens large: at 420 px it is drawn at its own width, the dialog scrolls it, and
// Escape gives the focus back to its thumbnail.
async function pictureLarge(browser) {
    const {page, errors} = await openPage(browser, pageUrl(pageDir), {width: 420, height: 800});
    await dropFiles(page, [input('chime.wav')]);
    await waitDone(page, 'Done: 1 file');
    await page.waitForSelector('#file-list > li img.thumbnail');
    const thumb = await page.$eval('#file-list > li img.thumbnail',
                                   (img) => img.getBoundingClientRect().width);
    assert.ok(thumb > 50 && thumb < 420, 'thumbnail ' + thumb);
    await page.click('#file-list > li button.picture-open');
    await page.waitForFunction(() => document.getElementById('picture-view-image').complete);
    const shown = await page.evaluate(() => {
        const img = document.getElementById('picture-view-image');
        const scroll = document.getElementById('picture-view-scroll');
        return {open: document.getElementById('picture-view').open, natural: img.naturalWidth,
                width: img.getBoundingClientRect().width, scrolls: scroll.scrollWidth > scroll.clientWidth,
                pageWider: document.documentElement.scrollWidth - window.innerWidth};
    });
    assert.equal(shown.open, true);
    assert.ok(shown.natural >= 800 && shown.width === shown.natural, JSON.stringify(shown));
    assert.equal(shown.scrolls, true, 'the picture scrolls inside its dialog');
    assert.ok(shown.pageWider <= 0, JSON.stringify(shown));
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.getElementById('picture-view').open), false);
    assert.equal(await page.evaluate(() => document.activeElement.className), 'picture-open');
    assert.deepEqual(errors, []);
    await page.close();
}

// A .klng put on the page, dropped or chosen, by its name or by its bytes alone, is opened with
// klnginfo: its report (or klnginfo's finding) as the native program prints it, its picture, and
// Listen; nothing is converted, and nothing says to save it as a WAV. Every file of the .klng
// fuzz corpus too.
async function klngOpened(browser) {
    const {page, errors} = await openPage(browser, pageUrl(pageDir), undefined, watch);
    const chime = nativeKlng('chime.wav', fs.readFileSync(input('chime.wav')));
    const files = [['chime.klng', chime], ['renamed.bin', chime],
                   ['cut.klng', chime.subarray(0, 100)]];
    await dropFiles(page, files.slice(0, 2));
    await waitDone(page, 'Done: 2 files');
    // Chosen with the file chooser.
    fs.writeFileSync(path.join(scratch, 'cut.klng'), files[2][1]);
    await page.setInputFiles('#files', path.join(scratch, 'cut.klng'));
    await waitDone(page, 'Done: 1 file');
    for (const [name, bytes] of files) {
        const native = nativeReport(name, bytes);
        const line = `#file-list > li[data-name="${name}"]`;
        assert.equal(await page.getAttribute(line, 'class'), native.status === 0 ? 'opened' : 'refused',
                     name);
        assert.equal(await page.textContent(line + ' pre.report'), native.text, name);
        const text = await page.textContent(line);
        assert.doesNotMatch(text, /16-bit WAV|tonecast:/, name);
        assert.equal(await page.isVisible(line + ' img.thumbnail'), native.status === 0, name);
        assert.equal(await page.$(line + ' select.again-encoding'), null, name + ': no encoding');
    }
    assert.equal(await page.textContent('#summary'), '0 converted, 1 refused, 2 .klng opened');
    assert.deepEqual(await page.$$eval('#file-list > li', (lis) => lis.filter((li) =>
        li.querySelector('pre.stdout, button.download, dl.facts')).length), 0, 'converted');
    // Listen plays it as the target does; there is no original to compare.
    await page.click('#file-list > li[data-name="chime.klng"] button.listen');
    await page.waitForFunction(() => document.getElementById('player-status').dataset.state === 'playing');
    const report = nativeReport('chime.klng', chime).text;
    assert.equal(await page.getAttribute('#player-status', 'data-samples'),
                 /samples: +(\d+)/.exec(report)[1]);
    assert.equal(await page.getAttribute('#player-status', 'data-rate'),
                 /playback rate ([0-9.]+) Hz/.exec(report)[1].replace(/\.?0+$/, ''));
    await page.check('input[name="ab"][value="original"]');
    await page.click('#play');
    assert.match(await page.textContent('#player-status'), /^No original of chime\.klng/);

    // The fuzz corpus of .klng files, each under a .klng name.
    await page.click('#clear');
    const corpus = fs.readdirSync(klngCorpus).sort().map((n) => [n + '.klng',
        fs.readFileSync(path.join(klngCorpus, n))]);
    await dropFiles(page, corpus);
    await waitDone(page, `Done: ${corpus.length} files`);
    const lines = await page.$$eval('#file-list > li', (lis) => lis.map((li) => ({
        name: li.dataset.name, cls: li.className,
        report: (li.querySelector('pre.report') || {textContent: null}).textContent,
        text: li.textContent})));
    assert.equal(lines.length, corpus.length);
    let opened = 0;
    for (const [name, bytes] of corpus) {
        const native = nativeReport(name, bytes);
        const line = lines.find((l) => l.name === name);
        assert.equal(line.report, native.text, name);
        assert.equal(line.cls, native.status === 0 ? 'opened' : 'refused', name);
        assert.doesNotMatch(line.text, /16-bit WAV|tonecast:/, name);
        if (native.status === 0) ++opened;
    }
    assert.ok(opened > 0 && opened < corpus.length, `${opened} of ${corpus.length} opened`);
    assert.deepEqual(await page.$$eval('#file-list > li', (lis) => lis.filter((li) =>
        li.querySelector('pre.stdout, button.download, dl.facts')).length), 0, 'converted');
    assert.deepEqual(errors, []);
    await page.close();
}

// Each frame's mean, halves away from zero, worked out here.
function meanOf(frame) {
    const sum = frame.reduce((a, b) => a + b, 0);
    const exact = Math.abs(sum) / frame.length;
    const whole = Math.floor(exact);
    const rounded = exact - whole >= 0.5 ? whole + 1 : whole;
    return (sum < 0 ? -rounded : rounded) + 0;  // never -0
}

// "Mix to mono and convert": the mono file holds each frame's mean, keeps the rate, loop and base
// note, and its .klng is the native program's on it; the native program still refuses the sound
// of several channels.
async function mixedToMono(browser) {
    const {page, errors} = await openPage(browser, pageUrl(pageDir), undefined, watch);
    const frames = [[32767, 32767], [-32768, -32768], [32767, -32768], [-32768, 32767], [1, 2],
                    [-1, -2], [0, 1], [0, -1], [3, 4], [-3, -4], [100, -101], [5, 5]];
    const cases = [
        {name: 'extremes.wav', channels: 2, rate: 22050, frames, loop: null, note: 60},
        // Thirds: sums of 1 and 2 over three channels.
        {name: 'three.wav', channels: 3, rate: 44100, loop: null, note: 60,
         frames: [[1, 0, 0], [1, 1, 0], [-1, -1, 0], [-1, 0, 0], [32767, 32767, -32768],
                  [-32768, -32768, -32768], [7, 8, 9]]},
        // Looped, with a base note of its own.
        {name: 'looped.wav', channels: 2, rate: 32000, loop: [100, 1299], note: 64,
         frames: Array.from({length: 1300}, (_, i) => [Math.round(20000 * Math.sin(i / 7)),
                                                      Math.round(15000 * Math.cos(i / 5)) + 1])},
    ];
    for (const c of cases) {
        const bytes = wavOf({channels: c.channels, rate: c.rate, samples: c.frames.flat(),
                             loop: c.loop, note: c.note});
        const r = await page.evaluate(async ([name, b64]) => {
            const m = await window.tonecast.mixToMono(
                Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0)), name);
            const b = (bytes) => bytes && btoa(Array.from(bytes, (x) => String.fromCharCode(x)).join(''));
            return {mono: {name: m.mono.name, bytes: b(m.mono.bytes)}, status: m.status,
                    output: b(m.output), outputName: m.outputName};
        }, [c.name, bytes.toString('base64')]);
        const monoName = c.name.replace(/\.wav$/, '-mono.wav');
        assert.equal(r.mono.name, monoName, c.name);
        const mono = Buffer.from(r.mono.bytes, 'base64');
        const chunks = wavChunks(mono);
        const fmt = chunks['fmt '];
        assert.deepEqual([fmt.readUInt16LE(0), fmt.readUInt16LE(2), fmt.readUInt32LE(4), fmt.readUInt16LE(14)],
                         [1, 1, c.rate, 16], c.name + ': PCM, mono, the rate, 16 bits');
        const got = Array.from({length: chunks.data.length / 2}, (_, i) => chunks.data.readInt16LE(2 * i));
        assert.deepEqual(got, c.frames.map(meanOf), c.name + ': the means');
        const smpl = chunks.smpl;
        assert.ok(smpl, c.name + ': a "smpl" chunk');
        assert.equal(smpl.readUInt32LE(12), c.note, c.name + ': base note');
        assert.deepEqual(smpl.readUInt32LE(28) === 0 ? null : [smpl.readUInt32LE(44), smpl.readUInt32LE(48)],
                         c.loop, c.name + ': loop');
        // The page's .klng is the native program's on that mono file; the native program refuses
        // the file of several channels as it stands.
        assert.equal(r.status, 0, c.name);
        assert.equal(r.outputName, c.name.replace(/\.wav$/, '-mono.klng'));
        assert.equal(r.output, nativeKlng(monoName, mono).toString('base64'), c.name + ': .klng');
        const dir = fs.mkdtempSync(path.join(scratch, 'native-'));
        fs.writeFileSync(path.join(dir, c.name), bytes);
        const refused = childProcess.spawnSync(tonecast, [c.name], {cwd: dir});
        assert.equal(refused.status, 1, c.name);
        assert.match(refused.stderr.toString(), /Not mono file/, c.name);
    }

    // An AIFF (made by sox from a WAV of the same frames) gives a mono AIFF, read back by sox.
    {
        const dir = fs.mkdtempSync(path.join(scratch, 'aiff-'));
        fs.writeFileSync(path.join(dir, 'in.wav'), wavOf({channels: 2, rate: 22050, samples: frames.flat()}));
        const made = childProcess.spawnSync('sox', ['in.wav', 'extremes.aiff'], {cwd: dir});
        assert.equal(made.status, 0, 'sox: ' + made.stderr);
        const r = await page.evaluate(async (b64) => {
            const m = await window.tonecast.mixToMono(
                Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0)), 'extremes.aiff');
            return {name: m.mono.name, mono: btoa(Array.from(m.mono.bytes, (x) => String.fromCharCode(x)).join('')),
                    output: m.output && btoa(Array.from(m.output, (x) => String.fromCharCode(x)).join(''))};
        }, fs.readFileSync(path.join(dir, 'extremes.aiff')).toString('base64'));
        assert.equal(r.name, 'extremes-mono.aiff');
        const mono = Buffer.from(r.mono, 'base64');
        fs.writeFileSync(path.join(dir, r.name), mono);
        const soxInfo = (what) => childProcess.spawnSync('sox', ['--i', what, r.name], {cwd: dir})
            .stdout.toString().trim();
        assert.deepEqual([soxInfo('-c'), soxInfo('-r')], ['1', '22050'], 'AIFF: mono, the rate');
        const raw = childProcess.spawnSync('sox', [r.name, '-t', 's16', '-L', '-'], {cwd: dir}).stdout;
        assert.deepEqual(Array.from({length: raw.length / 2}, (_, i) => raw.readInt16LE(2 * i)),
                         frames.map(meanOf), 'AIFF: the means');
        assert.equal(r.output, nativeKlng(r.name, mono).toString('base64'), 'AIFF: .klng');
    }

    // On the page: the refusal offers it; the line then holds the conversion of the mono file,
    // which downloads too, and plays as the original.
    await page.check('input[name="encoding"][value="pcm16"]');
    await dropFiles(page, [input('stereo.wav'), input('chime.wav')]);
    await waitDone(page, 'Done: 2 files');
    assert.equal(await page.isVisible('#file-list > li[data-name="chime.wav"] button.mix'), false);
    await page.click('#file-list > li[data-name="stereo.wav"] button.mix');
    await waitDone(page, 'Done: 1 file');
    const line = '#file-list > li[data-name="stereo.wav"]';
    assert.equal(await page.getAttribute(line, 'class'), 'converted');
    assert.equal(await page.textContent('#summary'), '2 converted, 0 refused');
    assert.match(await page.textContent(line + ' p.mixed'), /^Mixed to mono into stereo-mono\.wav/);
    const [monoDownload] = await Promise.all([page.waitForEvent('download'),
                                              page.click(line + ' button.download-mono')]);
    assert.equal(monoDownload.suggestedFilename(), 'stereo-mono.wav');
    const monoFile = path.join(scratch, 'stereo-mono.wav');
    await monoDownload.saveAs(monoFile);
    const stereo = wavChunks(fs.readFileSync(input('stereo.wav'))).data;
    const stereoFrames = Array.from({length: stereo.length / 4},
                                    (_, i) => [stereo.readInt16LE(4 * i), stereo.readInt16LE(4 * i + 2)]);
    const monoData = wavChunks(fs.readFileSync(monoFile)).data;
    assert.deepEqual(Array.from({length: monoData.length / 2}, (_, i) => monoData.readInt16LE(2 * i)),
                     stereoFrames.map(meanOf));
    const [klngDownload] = await Promise.all([page.waitForEvent('download'),
                                              page.click(line + ' button.download')]);
    assert.equal(klngDownload.suggestedFilename(), 'stereo-mono.klng');
    const klngFile = path.join(scratch, 'stereo-mono.klng');
    await klngDownload.saveAs(klngFile);
    const dir = fs.mkdtempSync(path.join(scratch, 'native-'));
    fs.copyFileSync(monoFile, path.join(dir, 'stereo-mono.wav'));
    assert.equal(childProcess.spawnSync(tonecast, ['--pcm16', 'stereo-mono.wav'], {cwd: dir}).status, 0);
    assert.ok(fs.readFileSync(klngFile).equals(fs.readFileSync(path.join(dir, 'stereo-mono.klng'))),
              'the bytes of tonecast --pcm16 on the mono file');
    // A: the mono file.
    await page.click(line + ' button.listen');
    await page.waitForFunction(() => document.getElementById('player-status').dataset.state === 'playing');
    await page.check('input[name="ab"][value="original"]');
    await page.waitForFunction(() => /^Playing A/.test(document.getElementById('player-status').textContent));
    assert.match(await page.textContent('#player-status'), /^Playing A: stereo-mono\.wav/);
    assert.equal(await page.getAttribute('#player-status', 'data-samples'), String(stereoFrames.length));
    assert.deepEqual(errors, []);
    await page.close();
}

(async () => {
    for (const n of ['chime.wav', 'pluck.wav', 'stereo.wav']) assert.ok(fs.existsSync(input(n)), n);
    // 2 minutes at 44.1 kHz, looped from sample 104 to the end.
    const long = loopedWav(44100 * 120, 44100, 104);
    const browser = await launch();
    const tests = [
        ['a later Listen wins', () => laterListenWins(browser, long)],
        ['Clear ends the batch', () => clearEndsTheBatch(browser, long)],
        ['a file dropped again replaces its line', () => droppedAgainReplaces(browser)],
        ['a batch added while one runs counts', () => addedBatchCounts(browser, long)],
        ['a file counts once', () => countedOnce(browser)],
        ['no sound, a refused decode', () => soundFailures(browser)],
        ['the converter cannot start', () => converterCannotStart(browser)],
        ['refusals explained, damage said', () => refusalsExplained(browser)],
        ['the encoding kept, shown and changed', () => encodingKeptAndChanged(browser)],
        ['what the conversion did, on the line', () => lineFacts(browser)],
        ['the picture opens large', () => pictureLarge(browser)],
        ['a .klng is opened, not converted', () => klngOpened(browser)],
        ['mix to mono and convert', () => mixedToMono(browser)],
    ];
    if (!(await runTests(browser, tests))) process.exit(1);
})().catch((e) => {
    console.error(e);
    process.exit(1);
});

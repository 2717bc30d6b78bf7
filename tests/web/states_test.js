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
// Runs every case and exits non-zero when one fails.
'use strict';
const assert = require('assert/strict');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {launch, openPage, dropFiles} = require('./browser.js');

const [pageDir, tonecastArg, inputDir] = process.argv.slice(2);
if (!pageDir || !tonecastArg || !inputDir) {
    console.error('usage: states_test.js PAGE_DIR TONECAST INPUT_DIR');
    process.exit(2);
}
const tonecast = path.resolve(tonecastArg);
const input = (name) => path.join(inputDir, name);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tonecast-states-test-'));
process.on('exit', () => fs.rmSync(scratch, {recursive: true, force: true}));
const pageUrl = (dir) => 'file://' + path.resolve(dir, 'index.html');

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
        if (!window.posted.includes('convert')) return false;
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
    assert.deepEqual(await page.evaluate(() => window.posted.filter((op) => op === 'convert')),
                     ['convert'], 'only the file under conversion ran');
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
        '#file-list > li[data-name="chime.wav"]:not([data-old]) details img'));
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
    await page.waitForFunction(() => document.querySelector('#file-list > li:not([data-old]) details img'));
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
    ];
    let failed = 0;
    try {
        for (const [what, test] of tests) {
            if (process.env.ONLY && !what.includes(process.env.ONLY)) continue;
            try {
                await test();
                console.log('ok: ' + what);
            } catch (e) {
                ++failed;
                console.log('FAILED: ' + what + '\n' + (e.stack || e));
            }
        }
    } finally {
        await browser.close();
    }
    if (failed) process.exit(1);
})().catch((e) => {
    console.error(e);
    process.exit(1);
});

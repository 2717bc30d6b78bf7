// The page in the two other engines, opened from the disk (file://):
//
//   node tests/web/engines_test.js ENGINE PAGE_DIR TONECAST INPUT_DIR
//
// ENGINE is firefox (Debian's firefox-esr, driven by puppeteer-core over WebDriver BiDi) or
// webkit (WebKitGTK's MiniBrowser, driven by Debian's WebKitWebDriver over WebDriver; run it
// under xvfb-run). 1. Every file of INPUT_DIR (.ci/conversion_inputs.sh) in IMA-ADPCM through
// window.tonecast.convert gives the native TONECAST's exit status, messages and bytes. 2. The
// interface: chime.wav, stereo.wav and pluck.wav dropped; the lines and the summary; a download's
// bytes; Listen reaches "Playing" or says why it cannot; what the conversion did on the line;
// the stereo file mixed to mono and converted. Exits non-zero on a failure.
'use strict';
const assert = require('assert/strict');
const childProcess = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');

const [engine, pageDir, tonecastArg, inputDir] = process.argv.slice(2);
if (!['firefox', 'webkit'].includes(engine) || !pageDir || !tonecastArg || !inputDir) {
    console.error('usage: engines_test.js firefox|webkit PAGE_DIR TONECAST INPUT_DIR');
    process.exit(2);
}
const tonecast = path.resolve(tonecastArg);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tonecast-engines-test-'));
process.on('exit', () => fs.rmSync(scratch, {recursive: true, force: true}));
const url = 'file://' + path.resolve(pageDir, 'index.html');

// --- The two drivers: open(url), run(fn, arg) → what the async fn returned, close() ---------------

async function firefox() {
    const puppeteer = require('puppeteer-core');
    const browser = await puppeteer.launch({
        browser: 'firefox', executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
        headless: true,
        // The sound of a page that did not ask for it may start: Listen is part of the test.
        extraPrefsFirefox: {'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0},
    });
    const page = await browser.newPage();
    return {
        version: await browser.version(),
        open: (u) => page.goto(u),
        run: (fn, arg) => page.evaluate(fn, arg),
        close: () => browser.close(),
    };
}

async function freePort() {
    return new Promise((resolve) => {
        const server = net.createServer();
        server.listen(0, '127.0.0.1', () => {
            const {port} = server.address();
            server.close(() => resolve(port));
        });
    });
}

function miniBrowser() {
    if (process.env.MINIBROWSER) return process.env.MINIBROWSER;
    for (const dir of ['/usr/lib/x86_64-linux-gnu', '/usr/lib/aarch64-linux-gnu', '/usr/libexec']) {
        for (const version of ['webkit2gtk-4.1', 'webkit2gtk-4.0', 'webkitgtk-6.0']) {
            const file = path.join(dir, version, 'MiniBrowser');
            if (fs.existsSync(file)) return file;
        }
    }
    throw new Error('no MiniBrowser found (set MINIBROWSER)');
}

async function webkit() {
    const port = await freePort();
    const driver = childProcess.spawn('WebKitWebDriver', ['--port=' + port],
                                      {stdio: ['ignore', 'ignore', 'inherit']});
    const call = async (method, where, body) => {
        const r = await fetch(`http://127.0.0.1:${port}${where}`, {
            method, headers: {'Content-Type': 'application/json'},
            body: body === undefined ? undefined : JSON.stringify(body)});
        const answer = await r.json();
        if (!r.ok) throw new Error(`WebDriver ${where}: ${JSON.stringify(answer.value)}`);
        return answer.value;
    };
    let session = null;
    for (let tries = 0; session === null; ++tries) {
        try {
            session = await call('POST', '/session', {capabilities: {alwaysMatch: {
                'webkitgtk:browserOptions': {binary: miniBrowser(), args: ['--automation']}}}});
        } catch (e) {
            if (tries > 50) throw e;
            await new Promise((resolve) => setTimeout(resolve, 200));
        }
    }
    const id = session.sessionId;
    await call('POST', `/session/${id}/timeouts`, {script: 600000});
    return {
        version: 'WebKitGTK ' + session.capabilities.browserVersion,
        open: (u) => call('POST', `/session/${id}/url`, {url: u}),
        run: async (fn, arg) => {
            const r = await call('POST', `/session/${id}/execute/async`, {
                script: 'const done = arguments[arguments.length - 1];' +
                        `Promise.resolve((${fn.toString()})(arguments[0])).then(` +
                        '(value) => done({value}), (e) => done({error: String(e && e.stack || e)}));',
                args: [arg]});
            if (r.error !== undefined) throw new Error(r.error);
            return r.value;
        },
        close: async () => {
            try { await call('DELETE', `/session/${id}`); } finally { driver.kill(); }
        },
    };
}

// --- The native program -------------------------------------------------------------------------

let runs = 0;
function nativeConvert(file) {
    const dir = path.join(scratch, 'native-' + runs++);
    fs.mkdirSync(dir);
    const name = path.basename(file);
    fs.copyFileSync(file, path.join(dir, name));
    const r = childProcess.spawnSync(tonecast, ['--adpcm', name], {cwd: dir});
    if (r.error) throw r.error;
    const written = fs.readdirSync(dir).filter((n) => n !== name);
    const result = {status: r.status, stdout: r.stdout.toString('utf8'),
                    stderr: r.stderr.toString('utf8'),
                    output: written.length ? fs.readFileSync(path.join(dir, written[0])).toString('base64')
                                           : null};
    fs.rmSync(dir, {recursive: true});
    return result;
}

// --- In the page --------------------------------------------------------------------------------

// Waits until window.tonecast answers.
async function ready(b) {
    await b.open(url);
    await b.run(async () => {
        for (let i = 0; i < 600 && window.tonecast === undefined; ++i) {
            await new Promise((resolve) => setTimeout(resolve, 100));
        }
        await window.tonecast.inspect(new Uint8Array(0), 'warm-up.klng');
    });
}

async function sameBytes(b, files) {
    let bytes = 0;
    let refused = 0;
    for (const file of files) {
        const want = nativeConvert(file);
        const got = await b.run(async ([name, b64]) => {
            const toBase64 = (bytes) => {
                let s = '';
                for (let i = 0; i < bytes.length; i += 0x8000) {
                    s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
                }
                return btoa(s);
            };
            const r = await window.tonecast.convert(
                Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)), name, 'adpcm');
            return {status: r.status, stdout: r.stdout, stderr: r.stderr,
                    output: r.output === null ? null : toBase64(r.output)};
        }, [path.basename(file), fs.readFileSync(file).toString('base64')]);
        assert.deepEqual(got, want, file);
        if (want.output) bytes += Buffer.from(want.output, 'base64').length; else ++refused;
    }
    return {bytes, refused};
}

async function theInterface(b, files) {
    const native = files.map((f) => nativeConvert(f));
    const data = files.map((f) => [path.basename(f), fs.readFileSync(f).toString('base64')]);
    const seen = await b.run(async (data) => {
        const until = async (what, seconds = 60) => {
            for (let i = 0; i < seconds * 20; ++i) {
                if (what()) return true;
                await new Promise((resolve) => setTimeout(resolve, 50));
            }
            return false;
        };
        // What a download hands the browser: the blob behind the link clicked.
        const blobs = [];
        const make = URL.createObjectURL;
        URL.createObjectURL = (blob) => { blobs.push(blob); return make.call(URL, blob); };
        HTMLAnchorElement.prototype.click = function () { /* no save dialog in a test */ };

        const dt = new DataTransfer();
        for (const [name, b64] of data) {
            dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name));
        }
        const zone = document.getElementById('drop');
        zone.dispatchEvent(new DragEvent('dragenter', {dataTransfer: dt, bubbles: true, cancelable: true}));
        zone.dispatchEvent(new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));
        const done = await until(() => /^Done: 3 files$/.test(
            document.getElementById('progress-text').textContent));
        const lines = Array.from(document.querySelectorAll('#file-list > li'),
                                 (li) => ({cls: li.className, text: li.textContent}));
        const summary = document.getElementById('summary').textContent;

        const before = blobs.length;
        document.querySelector('#file-list > li button.download').click();
        const blob = blobs[before];
        const downloaded = blob ? btoa(String.fromCharCode(...new Uint8Array(await blob.arrayBuffer()))) : null;

        const status = document.getElementById('player-status');
        document.querySelector('#file-list > li button.listen').click();
        await until(() => ['playing', 'no-sound', 'failed'].includes(status.dataset.state), 10);
        const listen = {state: status.dataset.state, text: status.textContent};
        document.getElementById('stop').click();

        // What the conversion did, on the line; the stereo file mixed to mono and converted.
        const facts = document.querySelector('#file-list > li dl.facts');
        const factsText = facts ? facts.textContent : null;
        const stereoLine = () => document.querySelector('#file-list > li[data-name="stereo.wav"]');
        stereoLine().querySelector('button.mix').click();
        const mixed = await until(() => stereoLine().className === 'converted' &&
            /^Done: 1 file$/.test(document.getElementById('progress-text').textContent));
        const mixedSummary = document.getElementById('summary').textContent;
        return {done, lines, summary, downloaded, listen, factsText, mixed, mixedSummary};
    }, data);
    assert.ok(seen.done, 'the batch ends');
    assert.equal(seen.summary, '2 converted, 1 refused');
    seen.lines.forEach((line, i) => {
        assert.equal(line.cls, native[i].status === 0 ? 'converted' : 'refused', files[i]);
        assert.ok(line.text.includes((native[i].stdout + native[i].stderr).trim()), line.text);
    });
    assert.match(seen.lines[1].text, /The sound has 2 channels/);
    assert.equal(seen.downloaded, native[0].output, 'the downloaded bytes');
    assert.ok(seen.listen.state === 'playing' || seen.listen.state === 'no-sound',
              JSON.stringify(seen.listen));
    assert.match(seen.factsText, /Hz in the record → [\d,.]+ Hz played, pitch [+-]\d+\.\d cents/);
    assert.ok(seen.mixed, 'stereo.wav mixed to mono and converted');
    assert.equal(seen.mixedSummary, '3 converted, 0 refused');
    return seen.listen;
}

(async () => {
    const files = fs.readdirSync(inputDir).sort().map((n) => path.join(inputDir, n));
    const b = engine === 'firefox' ? await firefox() : await webkit();
    try {
        await ready(b);
        const started = Date.now();
        const {bytes, refused} = await sameBytes(b, files);
        console.log(`${b.version}: ${files.length} inputs in IMA-ADPCM (${refused} refused), ` +
                    `${bytes} bytes equal to the native program's (${((Date.now() - started) / 1000).toFixed(1)} s)`);
        await ready(b);
        const listen = await theInterface(b, ['chime.wav', 'stereo.wav', 'pluck.wav'].map(
            (n) => path.join(inputDir, n)));
        console.log(`${b.version}: interface: 3 dropped, 2 converted, 1 refused, a download, ` +
                    `the stereo one mixed to mono, Listen: ${listen.text}`);
    } finally {
        await b.close();
    }
})().catch((e) => {
    console.error(e);
    process.exit(1);
});

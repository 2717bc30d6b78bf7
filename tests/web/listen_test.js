// Listening, a long conversion and the page's accessibility, in headless Chromium:
//
//   node tests/web/listen_test.js PAGE_DIR INPUT_DIR     (ONLY=WORDS: the cases so named)
//
// INPUT_DIR holds chime.wav, pluck.wav and stereo.wav (.ci/conversion_inputs.sh); the other
// sounds are made here. The page is opened from the disk (file://).
// - Listen: the line that plays is marked and shows the position and the loop region, which
//   move as it plays; A/B starts the other sound at the same time into it; Listen on the 15th
//   line leaves the page where it is; Space on the list stops and plays.
// - A long conversion (2 minutes at 44.1 kHz, looped so that it is resampled) moves the bar
//   within the file as the C++ tells its progress, and no task holds the page's thread for more
//   than 100 ms, from the file's choice to its picture shown.
// - axe-core finds no violation at 1280 and 420 px, before and after a batch that opens a .klng
//   too, and with the picture opened large; at 420 px a long file name wraps, the advice's
//   command stays whole on one line, and the report scrolls by the keyboard and says that it
//   scrolls.
// Runs every case and exits non-zero when one fails.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {launch, openPage, runTests} = require('./browser.js');
const {loopedWav} = require('./sounds.js');

const [pageDir, inputDir] = process.argv.slice(2);
if (!pageDir || !inputDir) {
    console.error('usage: listen_test.js PAGE_DIR INPUT_DIR');
    process.exit(2);
}
const input = (name) => path.join(inputDir, name);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tonecast-listen-test-'));
process.on('exit', () => fs.rmSync(scratch, {recursive: true, force: true}));
const pageUrl = 'file://' + path.resolve(pageDir, 'index.html');

// A sound made here, written to a file of the scratch folder.
function made(name, bytes) {
    const file = path.join(scratch, name);
    fs.writeFileSync(file, bytes);
    return file;
}

// Runs in the page before its scripts: records each sound started (its buffer's rate, the
// source's rate and the offset it starts from, in buffer seconds), the tasks that hold the page's
// thread for over 50 ms, and every value the progress bar takes.
function watch() {
    window.started = [];
    const start = AudioBufferSourceNode.prototype.start;
    AudioBufferSourceNode.prototype.start = function (when, offset, ...rest) {
        window.started.push({bufferRate: this.buffer.sampleRate,
                             rate: this.buffer.sampleRate * this.playbackRate.value,
                             offset: offset || 0});
        return start.call(this, when, offset, ...rest);
    };
    window.longTasks = [];
    new PerformanceObserver((list) => {
        for (const t of list.getEntries()) {
            window.longTasks.push({start: t.startTime, duration: t.duration});
        }
    }).observe({type: 'longtask', buffered: true});
    window.barValues = [];
    document.addEventListener('DOMContentLoaded', () => {
        const bar = document.getElementById('progress');
        new MutationObserver(() => window.barValues.push({value: bar.value, max: bar.max}))
            .observe(bar, {attributes: true, attributeFilter: ['value', 'max']});
    });
}

// Chooses `files` (paths) through the page's file chooser, as a person does.
async function choose(page, files) {
    await page.setInputFiles('#files', files);
}

const waitDone = (page, n) => page.waitForFunction(
    (t) => document.getElementById('progress-text').textContent === t,
    'Done: ' + n + (n === 1 ? ' file' : ' files'), {timeout: 120000});
const state = (page) => page.$eval('#player-status', (s) => s.dataset.state);
const seconds = (page) => page.$eval('#file-list .position', (p) => Number(p.dataset.seconds));

async function listening(browser) {
    // 16 short looped sounds, then the one to listen to at length: 3 s looped from 1 s, 22.05 kHz.
    const files = [];
    for (let i = 1; i <= 16; ++i) {
        files.push(made('short' + String(i).padStart(2, '0') + '.wav', loopedWav(3000, 22050, 1000)));
    }
    files.splice(14, 1, made('fifteenth.wav', loopedWav(66150, 22050, 22050)));
    const {page, errors} = await openPage(browser, pageUrl, {width: 1280, height: 800}, watch);
    await choose(page, files);
    await waitDone(page, 16);
    const fifteenth = '#file-list > li:nth-child(15)';
    await page.$eval(fifteenth, (li) => li.scrollIntoView({block: 'center'}));
    const scrolled = await page.evaluate(() => window.scrollY);
    assert.ok(scrolled > 300, 'the 15th line lies below the first screen: ' + scrolled);
    await page.click(fifteenth + ' button.listen');
    await page.waitForFunction(() => document.getElementById('player-status').dataset.state === 'playing');
    assert.equal(await page.evaluate(() => window.scrollY), scrolled, 'the page stays where it was');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Listen');

    // The line that plays is marked, alone; its position and loop region are shown on it.
    const marked = await page.$$eval('#file-list > li[aria-current="true"]',
                                     (lis) => lis.map((li) => li.dataset.name));
    assert.deepEqual(marked, ['fifteenth.wav']);
    const shown = await page.$eval(fifteenth + ' .position', (p) => {
        const track = p.querySelector('.track').getBoundingClientRect();
        const loop = p.querySelector('.loop-region').getBoundingClientRect();
        return {text: p.textContent, loopFrom: (loop.left - track.left) / track.width,
                loopTo: (loop.right - track.left) / track.width};
    });
    // The length and the loop in seconds, as the status gives them in samples at the rate played;
    // looped from 1 s to 3 s (the .klng's loop, aligned to whole words, is within a few samples).
    const w = await page.$eval('#player-status', (p) => p.dataset);
    const times = /^0:(\d\d\.\d{3}) of 0:(\d\d\.\d{3}) · loop 0:(\d\d\.\d{3})–0:(\d\d\.\d{3})$/
        .exec(shown.text);
    assert.ok(times, shown.text);
    const [, , length, loopFrom, loopTo] = times.map(Number);
    assert.ok(Math.abs(length - w.samples / w.rate) < 0.001, shown.text);
    assert.ok(Math.abs(loopFrom - w.loopStart / w.rate) < 0.001, shown.text);
    assert.ok(Math.abs(loopTo - (Number(w.loopEnd) + 1) / w.rate) < 0.001, shown.text);
    assert.ok(Math.abs(loopFrom - 1) < 0.01 && Math.abs(loopTo - 3) < 0.01, shown.text);
    assert.ok(Math.abs(shown.loopFrom - 1 / 3) < 0.01 && Math.abs(shown.loopTo - 1) < 0.01,
              JSON.stringify(shown));
    const first = await seconds(page);
    await page.waitForTimeout(700);
    const later = await seconds(page);
    assert.ok(later > first + 0.3, `the position moves while it plays: ${first} → ${later}`);

    // A/B: the original starts at the time the converted sound had reached.
    await page.waitForFunction(() => Number(document.querySelector('#file-list .position')
                                                    .dataset.seconds) > 1.2);
    const before = await seconds(page);
    await page.check('input[name="ab"][value="original"]');
    await page.waitForFunction(() => window.started.length === 2);
    const [b, a] = await page.evaluate(() => window.started);
    assert.equal(b.offset, 0, 'the converted sound started at its beginning');
    assert.equal(a.rate, 22050);
    const from = a.offset * a.bufferRate / a.rate;
    assert.ok(from >= before && from < before + 0.5, `A starts at ${from} s, B was at ${before} s`);
    assert.equal(await state(page), 'playing');

    // Space on the list stops, and plays again.
    await page.focus('#file-list');
    await page.keyboard.press('Space');
    assert.equal(await state(page), 'stopped');
    assert.equal(await page.$$eval('#file-list > li[aria-current]', (l) => l.length), 0);
    assert.equal(await page.$$eval('#file-list .position', (p) => p.length), 0);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.getElementById('player-status').dataset.state === 'playing');
    assert.deepEqual(await page.$$eval('#file-list > li[aria-current="true"]',
                                       (lis) => lis.map((li) => li.dataset.name)), ['fifteenth.wav']);
    assert.deepEqual(errors, []);
    await page.close();
}

async function longConversion(browser) {
    // 3 samples past whole words of the loop: the whole wave is resampled.
    const long = made('long.wav', loopedWav(44100 * 120 + 3, 44100, 104));
    const {page, errors} = await openPage(browser, pageUrl, {width: 1280, height: 800}, watch);
    const since = await page.evaluate(() => performance.now());
    await choose(page, [long]);
    await waitDone(page, 1);
    await page.waitForSelector('#file-list > li img.thumbnail', {state: 'attached'});
    // The picture decoded and drawn: the line opened.
    await page.click('#file-list > li details > summary');
    await page.waitForFunction(() => document.querySelector('#file-list img.thumbnail').complete);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 200))));
    const {tasks, values} = await page.evaluate((t) => ({
        tasks: window.longTasks.filter((x) => x.start >= t), values: window.barValues}), since);
    const within = values.filter((v) => v.max === 1).map((v) => v.value);
    assert.ok(within.some((v) => v > 0 && v < 1),
              'the bar moves within the file: ' + JSON.stringify(within));
    for (let i = 1; i < within.length; ++i) {
        assert.ok(within[i] >= within[i - 1], 'the bar never goes back: ' + JSON.stringify(within));
    }
    const longest = Math.max(0, ...tasks.map((x) => x.duration));
    assert.ok(longest <= 100, 'a task held the page for ' + longest + ' ms: ' + JSON.stringify(tasks));
    assert.deepEqual(errors, []);
    await page.close();
    console.log(`  long conversion: ${within.filter((v) => v > 0 && v < 1).length} steps of the ` +
                `bar within the file, longest task ${longest} ms`);
}

// axe-core's violations on the page as it stands, with the nodes at fault.
async function axeViolations(page) {
    if (!(await page.evaluate(() => typeof window.axe !== 'undefined'))) {
        await page.addScriptTag({path: require.resolve('axe-core/axe.min.js')});
    }
    return page.evaluate(async () => {
        // No preload: it would fetch the style sheet, which a page opened from the disk may not.
        const r = await window.axe.run(document, {preload: false});
        return r.violations.map((v) => ({id: v.id, impact: v.impact,
                                         nodes: v.nodes.map((n) => n.target.join(' '))}));
    });
}

async function accessible(browser) {
    const longName = made('field_recording_of_the_harbour_bells_at_dawn_2026-12-13_take_04.wav',
                         fs.readFileSync(input('chime.wav')));
    for (const width of [1280, 420]) {
        const {page, errors} = await openPage(browser, pageUrl, {width, height: 800}, watch);
        assert.deepEqual(await axeViolations(page), [], width + ' px, before a batch');
        // Three sounds to convert (one refused) and a .klng to open, made by the page itself.
        const klng = await page.evaluate(async (b64) => {
            const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
            const r = await window.tonecast.convert(bytes, 'pluck.wav', 'adpcm');
            return btoa(Array.from(new Uint8Array(r.output), (c) => String.fromCharCode(c)).join(''));
        }, fs.readFileSync(input('pluck.wav')).toString('base64'));
        const opened = made('pluck.klng', Buffer.from(klng, 'base64'));
        await choose(page, [input('chime.wav'), input('stereo.wav'), longName, opened]);
        await waitDone(page, 4);
        await page.waitForFunction(() => document.querySelectorAll('#file-list img.thumbnail').length === 3);
        // Every line open, its report shown; one sound playing.
        await page.$$eval('#file-list details', (ds) => ds.forEach((d) => { d.open = true; }));
        await page.click('#file-list > li:nth-child(1) button.listen');
        await page.waitForFunction(() => document.getElementById('player-status').dataset.state === 'playing');
        assert.deepEqual(await axeViolations(page), [], width + ' px, after a batch');
        // The picture opened large, over the page.
        await page.click('#file-list > li:nth-child(1) button.picture-open');
        await page.waitForFunction(() => document.getElementById('picture-view').open);
        assert.deepEqual(await axeViolations(page), [], width + ' px, the picture opened large');
        await page.keyboard.press('Escape');
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(overflow <= 0, `${width} px: the page is wider than the window by ${overflow} px`);
        // The advice's command on one line.
        const command = await page.$eval('#file-list > li:nth-child(2) .reason code', (c) => ({
            text: c.textContent, lines: new Set(Array.from(c.getClientRects(), (r) => r.top)).size}));
        assert.equal(command.text, 'sox in.wav out.wav remix -');
        assert.equal(command.lines, 1, width + ' px: the command breaks over lines');
        if (width === 420) {
            // The report scrolls sideways by the keyboard, and says so where it does.
            const report = '#file-list > li:nth-child(1) pre.report';
            const box = await page.$eval(report, (p) => ({
                wider: p.scrollWidth > p.clientWidth, tab: p.tabIndex,
                hint: document.getElementById(p.getAttribute('aria-describedby')),
                label: p.getAttribute('aria-label')}));
            assert.ok(box.wider && box.tab === 0, JSON.stringify(box));
            assert.match(box.label, /scrolls sideways/);
            const hint = await page.$eval(report + ' + .scroll-hint', (h) => ({
                shown: !h.hidden && h.getBoundingClientRect().height > 0, text: h.textContent}));
            assert.ok(hint.shown, JSON.stringify(hint));
            await page.focus(report);
            await page.keyboard.press('ArrowRight');
            await page.keyboard.press('ArrowRight');
            // The browser may scroll smoothly: the report moves within a moment.
            await page.waitForFunction((r) => document.querySelector(r).scrollLeft > 0, report,
                                       {timeout: 5000})
                .catch(() => assert.fail('the arrow keys do not scroll the report'));
        }
        assert.deepEqual(errors, []);
        await page.close();
    }
}

(async () => {
    for (const n of ['chime.wav', 'pluck.wav', 'stereo.wav']) assert.ok(fs.existsSync(input(n)), n);
    const browser = await launch();
    const tests = [
        ['Listen: marked, position, A/B, no jump, Space', () => listening(browser)],
        ['a long conversion tells its progress and never holds the page', () => longConversion(browser)],
        ['axe-core, narrow window', () => accessible(browser)],
    ];
    if (!(await runTests(browser, tests))) process.exit(1);
})().catch((e) => {
    console.error(e);
    process.exit(1);
});

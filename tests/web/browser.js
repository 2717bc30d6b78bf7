// Headless Chromium for the page's tests and benchmark, through playwright-core (which brings no
// browser of its own). This machine kind has no network for the browser and runs it as root:
// the flags keep Chromium from reaching out and let it start.
'use strict';
const {chromium} = require('playwright-core');

const kChromium = process.env.CHROMIUM || '/usr/bin/chromium';

// playwright-core starts it headless with a new, empty profile folder of its own.
async function launch() {
    const args = ['--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update',
                  '--disable-sync', '--autoplay-policy=no-user-gesture-required'];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    return chromium.launch({executablePath: kChromium, headless: true, args});
}

// Opens the page at `url` and waits until window.tonecast answers (the module is ready once a
// first request returns). `init`, a function, runs in the page before its own scripts.
async function openPage(browser, url, viewport = {width: 1280, height: 800}, init = null) {
    const page = await browser.newPage({viewport, acceptDownloads: true});
    if (init) await page.addInitScript(init);
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    // The page and its worker print nothing of their own but warnings and errors (the worker's
    // console comes here too).
    page.on('console', (m) => {
        if (m.type() !== 'warning' && m.type() !== 'error') return;
        errors.push(`${m.type()}: ${m.text()} (${m.location().url || 'no address'})`);
    });
    await page.goto(url);
    await page.waitForFunction(() => window.tonecast !== undefined);
    await page.evaluate(() => window.tonecast.inspect(new Uint8Array(0), 'warm-up.klng'));
    return {page, errors};
}

// Files dropped on the page's zone, as a person drags them from a file manager: each is a path,
// or [name, bytes] for a file made by the test.
async function dropFiles(page, files) {
    const fs = require('fs');
    const path = require('path');
    const data = files.map((f) => (Array.isArray(f)
        ? [f[0], Buffer.from(f[1]).toString('base64')]
        : [path.basename(f), fs.readFileSync(f).toString('base64')]));
    const transfer = await page.evaluateHandle((data) => {
        const dt = new DataTransfer();
        for (const [name, b64] of data) {
            dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name));
        }
        return dt;
    }, data);
    await page.dispatchEvent('#drop', 'dragenter', {dataTransfer: transfer});
    await page.dispatchEvent('#drop', 'drop', {dataTransfer: transfer});
}

// Runs `tests`, [what, async function] pairs, one after another in `browser`, then closes it;
// ONLY=TEXT runs those whose name holds TEXT. Says "ok" or "FAILED" with the reason for each, and
// returns whether all passed.
async function runTests(browser, tests) {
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
    return failed === 0;
}

module.exports = {launch, openPage, dropFiles, runTests};

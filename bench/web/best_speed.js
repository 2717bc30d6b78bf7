// The page's time for one input with the searching coder and the standard one:
//   node bench/web/best_speed.js PAGE_DIR INPUT.wav OUTPUT_STEM [REPS]
// Opens the page from the disk in headless Chromium, converts INPUT once as a warm-up and then
// REPS times (3 by default) with 'adpcm-best' and with 'adpcm', and prints each kind's median
// and range in milliseconds as a script on the page sees it (the bytes' trip to the worker and
// back included). The outputs go to OUTPUT_STEM.best.klng and OUTPUT_STEM.standard.klng, to be
// compared with the native program's bytes. bench/README.md gives the commands.
'use strict';
const fs = require('fs');
const path = require('path');
const {launch, openPage} = require('../../tests/web/browser.js');

const [pageDir, input, stem, reps = '3'] = process.argv.slice(2);

(async () => {
    const browser = await launch();
    const {page} = await openPage(browser, 'file://' + path.resolve(pageDir, 'index.html'));
    const b64 = fs.readFileSync(input).toString('base64');
    await page.evaluate((b64) => {
        window.benchInput = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    }, b64);
    const convert = (kind) => page.evaluate(async (kind) => {
        const t0 = performance.now();
        const r = await window.tonecast.convert(window.benchInput, 'input.wav', kind);
        const ms = performance.now() - t0;
        if (r.status !== 0) throw new Error(r.stderr);
        return {ms, output: Array.from(r.output)};
    }, kind);
    for (const [kind, name] of [['adpcm-best', 'best'], ['adpcm', 'standard']]) {
        const warm = await convert(kind);
        fs.writeFileSync(`${stem}.${name}.klng`, Buffer.from(warm.output));
        const times = [];
        for (let i = 0; i < Number(reps); ++i) times.push((await convert(kind)).ms);
        times.sort((a, b) => a - b);
        console.log(`${kind.padEnd(12)} median ${times[times.length >> 1].toFixed(0)} ms ` +
                    `(${times[0].toFixed(0)}-${times[times.length - 1].toFixed(0)})`);
    }
    await browser.close();
})().catch((e) => {
    console.error(e);
    process.exit(1);
});

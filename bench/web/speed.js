// bench/web_speed.sh's driver: node speed.js REPS INPUT_DIR NAME... -- PAGE_DIR...
// Opens each page from the disk in a tab of its own (one browser), then for REPS rounds converts
// every input once in every tab, the tabs' order rotated each round; prints each job's median,
// min and max in milliseconds. The first conversion of each input in each tab is a warm-up,
// not counted.
'use strict';
const fs = require('fs');
const path = require('path');
const {launch, openPage} = require('../../tests/web/browser.js');

const args = process.argv.slice(2);
const cut = args.indexOf('--');
const [reps, dir, ...names] = args.slice(0, cut);
const pages = args.slice(cut + 1);

async function timeConvert(page, name) {
    return page.evaluate(async (name) => {
        const bytes = window.benchInputs[name];
        const t0 = performance.now();
        const r = await window.tonecast.convert(bytes, name, 'adpcm');
        const ms = performance.now() - t0;
        if (r.status !== 0) throw new Error(r.stderr);
        let sum = 0;  // a checksum of the output, to compare the builds
        for (let i = 0; i < r.output.length; ++i) sum = (sum * 31 + r.output[i]) >>> 0;
        return {ms, sum, size: r.output.length};
    }, name);
}

(async () => {
    const browser = await launch();
    const tabs = [];
    for (const dir_ of pages) {
        const {page} = await openPage(browser, 'file://' + path.resolve(dir_, 'index.html'));
        for (const name of names) {
            const b64 = fs.readFileSync(path.join(dir, name)).toString('base64');
            await page.evaluate(([name, b64]) => {
                window.benchInputs = window.benchInputs || {};
                window.benchInputs[name] = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
            }, [name, b64]);
            await timeConvert(page, name);
        }
        tabs.push({dir: dir_, page, times: Object.fromEntries(names.map((n) => [n, []])), sums: {}});
    }
    for (let round = 0; round < Number(reps); ++round) {
        for (let k = 0; k < tabs.length; ++k) {
            const tab = tabs[(round + k) % tabs.length];
            for (const name of names) {
                const r = await timeConvert(tab.page, name);
                tab.times[name].push(r.ms);
                tab.sums[name] = r.sum + '/' + r.size;
            }
        }
    }
    console.log('page'.padEnd(36) + 'input'.padEnd(14) + 'median ms   min-max ms');
    for (const tab of tabs) {
        for (const name of names) {
            const t = tab.times[name].slice().sort((a, b) => a - b);
            const median = t[Math.floor(t.length / 2)];
            console.log(tab.dir.padEnd(36) + name.padEnd(14) + median.toFixed(1).padStart(9) +
                        ('   ' + t[0].toFixed(1) + '-' + t[t.length - 1].toFixed(1)));
        }
    }
    for (const name of names) {
        const sums = new Set(tabs.map((t) => t.sums[name]));
        if (sums.size !== 1) throw new Error(name + ': the builds wrote different bytes');
    }
    await browser.close();
})().catch((e) => {
    console.error(e);
    process.exit(1);
});

// bench/web_speed.sh's driver: node speed.js REPS FRESH INPUT_DIR NAME... -- PAGE_DIR...
// Opens each page from the disk in a tab of its own (one browser), then for REPS rounds converts
// every input once in every tab, the tabs' order rotated each round; prints each job's median,
// min and max in milliseconds. The first conversion of each input in each tab is a warm-up,
// not counted. Then FRESH times over, each page is opened in a new tab and the last input
// converted there first thing, as a person's first conversion after opening the page; printed
// as the input's "first" row.
'use strict';
const fs = require('fs');
const path = require('path');
const {launch, openPage} = require('../../tests/web/browser.js');

const args = process.argv.slice(2);
const cut = args.indexOf('--');
const [reps, fresh, dir, ...names] = args.slice(0, cut);
const pages = args.slice(cut + 1);

async function loadInput(page, dir, name) {
    const b64 = fs.readFileSync(path.join(dir, name)).toString('base64');
    await page.evaluate(([name, b64]) => {
        window.benchInputs = window.benchInputs || {};
        window.benchInputs[name] = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    }, [name, b64]);
}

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
            await loadInput(page, dir, name);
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
    const last = names[names.length - 1];
    for (let round = 0; round < Number(fresh); ++round) {
        for (const tab of tabs) {
            const {page} = await openPage(browser, 'file://' + path.resolve(tab.dir, 'index.html'));
            await loadInput(page, dir, last);
            const first = 'first ' + last;
            (tab.times[first] = tab.times[first] || []).push((await timeConvert(page, last)).ms);
            await page.close();
        }
    }
    const rows = Object.keys(tabs[0].times);
    console.log('page'.padEnd(36) + 'input'.padEnd(20) + 'median ms   min-max ms');
    for (const tab of tabs) {
        for (const name of rows) {
            const t = tab.times[name].slice().sort((a, b) => a - b);
            const median = t[Math.floor(t.length / 2)];
            console.log(tab.dir.padEnd(36) + name.padEnd(20) + median.toFixed(1).padStart(9) +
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

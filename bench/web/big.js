// bench/web_big.sh's driver: node big.js INPUT PAGE_DIR...
// For each build of the page, in a fresh headless Chromium: opens it from the disk, chooses
// INPUT through the file chooser as a person does, and waits until its line is done and its
// picture drawn. Prints the time from the choice to the line, the progress the bar showed within
// the file (the values it took strictly between 0 and 1, and the longest time it stood still
// from the choice to the line), the longest task on the page's thread (a 'longtask' observer,
// from the choice to the picture) and the browser's memory: the resident memory of all its
// processes, before the choice, the most while it worked, and after.
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');
const {launch, openPage} = require('../../tests/web/browser.js');

const [file, ...pages] = process.argv.slice(2);

// The resident memory (bytes) of every process under this one: the browser's.
function browserMemory() {
    const children = new Map();
    for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
        try {
            const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
            const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
            if (!children.has(parent)) children.set(parent, []);
            children.get(parent).push(Number(pid));
        } catch (e) { /* gone meanwhile */ }
    }
    let bytes = 0;
    const todo = [...(children.get(process.pid) || [])];
    while (todo.length) {
        const pid = todo.pop();
        todo.push(...(children.get(pid) || []));
        try {
            const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
            if (m) bytes += Number(m[1]) * 1024;
        } catch (e) { /* gone meanwhile */ }
    }
    return bytes;
}

function watch() {
    window.longTasks = [];
    new PerformanceObserver((list) => {
        for (const t of list.getEntries()) window.longTasks.push({start: t.startTime, duration: t.duration});
    }).observe({type: 'longtask', buffered: true});
    window.bar = [];
    document.addEventListener('DOMContentLoaded', () => {
        const bar = document.getElementById('progress');
        new MutationObserver(() => window.bar.push([performance.now(), bar.value, bar.max]))
            .observe(bar, {attributes: true, attributeFilter: ['value', 'max']});
    });
}

const gb = (b) => (b / 2 ** 30).toFixed(2) + ' GB';

(async () => {
    for (const dir of pages) {
        const browser = await launch();
        try {
            const {page} = await openPage(browser, 'file://' + path.resolve(dir, 'index.html'),
                                          undefined, watch);
            await new Promise((r) => setTimeout(r, 1000));
            const before = browserMemory();
            let most = before;
            const sampler = setInterval(() => { most = Math.max(most, browserMemory()); }, 250);
            // TRACE=FILE: Chromium's timeline of the run, to see what a long task did.
            if (process.env.TRACE) {
                await browser.startTracing(page, {path: process.env.TRACE,
                                                  categories: ['devtools.timeline', 'v8', 'disabled-by-default-devtools.timeline']});
            }
            const t0 = await page.evaluate(() => performance.now());
            await page.setInputFiles('#files', file);
            await page.waitForFunction(() => /^Done/.test(document.getElementById('progress-text').textContent),
                                       null, {timeout: 0, polling: 200});
            const t1 = await page.evaluate(() => performance.now());
            await page.waitForSelector('#file-list img.thumbnail', {state: 'attached', timeout: 0});
            await page.click('#file-list details > summary');
            await page.waitForFunction(() => document.querySelector('#file-list img.thumbnail').complete,
                                       null, {timeout: 0});
            await new Promise((r) => setTimeout(r, 1000));
            clearInterval(sampler);
            if (process.env.TRACE) await browser.stopTracing();
            const after = browserMemory();
            most = Math.max(most, after);
            const r = await page.evaluate((t0) => ({
                tasks: window.longTasks.filter((x) => x.start >= t0),
                bar: window.bar.filter((x) => x[0] >= t0),
                line: document.querySelector('#file-list > li').innerText.split('\n')[0],
            }), t0);
            const within = r.bar.filter(([, v, max]) => max === 1 && v > 0 && v < 1);
            let still = 0;
            let last = t0;
            for (const [t] of r.bar.filter(([t]) => t <= t1)) { still = Math.max(still, t - last); last = t; }
            still = Math.max(still, t1 - last);
            console.log(`${dir}: ${r.line}`);
            const steps = r.bar.map(([t, v, max]) => `${((t - t0) / 1000).toFixed(1)}:${(v / max).toFixed(2)}`);
            if (process.env.BAR) console.log('  bar: ' + steps.join(' '));
            console.log(`  time to the line ${((t1 - t0) / 1000).toFixed(1)} s; the bar within the file: ` +
                        `${within.length} steps, stood still at most ${(still / 1000).toFixed(1)} s`);
            const tasks = r.tasks.map((x) => `${Math.round(x.duration)} ms at ` +
                                             `${((x.start - t0) / 1000).toFixed(1)} s`);
            console.log(`  longest task on the page's thread ` +
                        `${Math.round(Math.max(0, ...r.tasks.map((x) => x.duration)))} ms; ` +
                        `those over 50 ms: ${tasks.join(', ') || 'none'}`);
            console.log(`  browser memory ${gb(before)} before, ${gb(most)} at most, ${gb(after)} after`);
        } finally {
            await browser.close();
        }
    }
})().catch((e) => {
    console.error(e);
    process.exit(1);
});

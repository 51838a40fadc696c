// The workbench's benchmark, run by hand (never by the test presets): a
// 4000 x 3000 and an 8000 x 6000 photo at their own size, from choosing
// the picture to its preview drawn, in headless Chromium from file://,
// beside the native tgahex converting the same pixels as a TGA.
//
//   cmake --workflow --preset web
//   cd build/web/web/tests/runner && \
//     WORKBENCH_SITE=../../../site TGAHEX=../../../tgahex CHROMIUM=$(command -v chromium) node bench.mjs
//
// BENCH_RUNS sets the runs of each (5 unless given); the medians are
// printed as a Markdown table.
import {spawnSync} from 'node:child_process';
import {mkdtempSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';
import {pathToFileURL} from 'node:url';
import {chromium} from 'playwright-core';

import {encodePng} from './pictures.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 5);
const sizes = [[4000, 3000], [8000, 6000]];

// A photo's worth of detail: smooth gradients with fine noise, so that the
// PNG is neither trivial to decode nor random.
function photo(width, height) {
  const rgba = new Uint8Array(width * height * 4);
  let seed = 12345;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      const noise = (seed >>> 27) - 16;
      const at = (y * width + x) * 4;
      rgba[at] = Math.max(0, Math.min(255, ((x * 255) / width + noise) | 0));
      rgba[at + 1] = Math.max(0, Math.min(255, ((y * 255) / height + noise) | 0));
      rgba[at + 2] = Math.max(0, Math.min(255, (((x + y) * 127) / (width + height) + 64 + noise) | 0));
      rgba[at + 3] = 255;
    }
  }
  return rgba;
}

// The same pixels as an uncompressed 24-bit TGA, top row first.
function encodeTga(width, height, rgba) {
  const out = Buffer.alloc(18 + width * height * 3);
  out[2] = 2;
  out.writeUInt16LE(width, 12);
  out.writeUInt16LE(height, 14);
  out[16] = 24;
  out[17] = 0x20;
  for (let n = 0, to = 18; n < width * height; ++n, to += 3) {
    out[to] = rgba[n * 4 + 2];
    out[to + 1] = rgba[n * 4 + 1];
    out[to + 2] = rgba[n * 4];
  }
  return out;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const work = mkdtempSync(join(tmpdir(), 'workbench-bench-'));
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM,
  headless: true,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
const rows = [];
try {
  for (const [width, height] of sizes) {
    const rgba = photo(width, height);
    const png = join(work, `photo-${width}.png`);
    writeFileSync(png, encodePng(width, height, rgba));
    writeFileSync(join(work, `photo-${width}.tga`), encodeTga(width, height, rgba));

    const page = await (await browser.newContext({viewport: {width: 1280, height: 800}})).newPage();
    if (process.env.BENCH_LOG) page.on('console', (message) => console.error(message.text()));
    await page.goto(pathToFileURL(join(resolve(process.env.WORKBENCH_SITE), 'index.html')).href);
    const pageTimes = [];
    // A first run to warm the worker and the module up, not counted.
    for (let run = 0; run <= runs; ++run) {
      const count = Number(await page.evaluate(() => document.body.dataset.conversions ?? 0));
      const started = await page.evaluate(() => performance.now());
      await page.setInputFiles('#picture', png);
      // Large pictures wait for a yes: 8000 x 6000 is 48 million pixels.
      // The button is looked for at every frame, as a user sees it: a
      // waitForSelector looks less and less often, up to half a second
      // apart, which the run would count.
      if (width * height > 16000000) {
        await page.waitForFunction(() => !document.getElementById('confirm-large').hidden, null, {timeout: 120000, polling: 'raf'});
        await page.click('#confirm-large');
      }
      // Done when the preview is drawn at the picture's size (a large one
      // is shown reduced).
      const done = await page.waitForFunction(({count, width}) => {
        const preview = document.getElementById('preview');
        return Number(document.body.dataset.conversions ?? 0) > count && preview.width * Number(preview.dataset.scale) === width && performance.now();
      }, {count, width}, {timeout: 120000, polling: 'raf'});
      const took = (await done.jsonValue()) - started;
      if (run > 0) pageTimes.push(took);
    }
    await page.context().close();

    const nativeTimes = [];
    for (let run = 0; run <= runs; ++run) {
      const started = process.hrtime.bigint();
      const converted = spawnSync(resolve(process.env.TGAHEX), [`photo-${width}.tga`, `photo-${width}.hex`], {cwd: work});
      if (converted.status !== 0) throw new Error(`tgahex failed: ${converted.stdout}`);
      if (run > 0) nativeTimes.push(Number(process.hrtime.bigint() - started) / 1e6);
    }
    rows.push({size: `${width} × ${height}`, page: median(pageTimes), native: median(nativeTimes)});
    console.error(`${width} x ${height}: page ${pageTimes.map(Math.round)} ms, native ${nativeTimes.map(Math.round)} ms`);
  }
} finally {
  await browser.close();
  rmSync(work, {recursive: true, force: true});
}
console.log(`medians of ${runs} runs after a warm-up run`);
console.log('| photo | workbench, choosing to preview | native tgahex | workbench / tgahex |');
console.log('|---|---:|---:|---:|');
for (const {size, page, native} of rows) {
  console.log(`| ${size} | ${(page / 1000).toFixed(2)} s | ${(native / 1000).toFixed(2)} s | ${(page / native).toFixed(1)} |`);
}

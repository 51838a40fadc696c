// The workbench page in headless Chromium, served from 127.0.0.1
// (WORKBENCH_ORIGIN=http) or opened from disk (WORKBENCH_ORIGIN=file). Its
// downloads are compared byte for byte with what the native tgahex and
// tgaprepare write.
//
// Environment: WORKBENCH_SITE (the built site), TGAHEX, HEXPREVIEW and
// TGAPREPARE (the native programs),
// WORKBENCH_FIXTURES (the fixture writer), WORKBENCH_EXAMPLES (examples/),
// CHROMIUM (the browser), WORKBENCH_SCREENSHOT (where the served run puts a
// screenshot of the page).
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {createServer} from 'node:http';
import {mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {createRequire} from 'node:module';
import {runInNewContext} from 'node:vm';
import {pathToFileURL} from 'node:url';
import {chromium} from 'playwright-core';

import {encodeBmp, encodeGif, encodePng, paint, tgaSize, withExifOrientation} from './pictures.mjs';

const origin = process.env.WORKBENCH_ORIGIN ?? 'http';
const site = process.env.WORKBENCH_SITE;
const siteFiles = ['index.html', 'workbench_pure.js', 'workbench_memory.js', 'workbench.js', 'workbench.css', 'tgahex-wasm.js', 'fflate.js'];
// What a record line is, as tgahex writes it.
const recordLine = /^\+ 10 [0-9A-F]{8}( [0-9A-F]{2}){16}\r$/;

let work;
let browser;
let server;
let pageUrl;

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'workbench-'));
  const made = spawnSync(process.env.WORKBENCH_FIXTURES, [work], {encoding: 'utf8'});
  assert.equal(made.status, 0, made.stdout);
  if (origin === 'http') {
    server = createServer((request, response) => {
      const name = new URL(request.url, 'http://127.0.0.1').pathname.slice(1) || 'index.html';
      if (!siteFiles.includes(name)) {
        response.writeHead(404).end();
        return;
      }
      const type = name.endsWith('.html') ? 'text/html' : name.endsWith('.css') ? 'text/css' : 'text/javascript';
      response.writeHead(200, {'Content-Type': `${type}; charset=utf-8`}).end(readFileSync(join(site, name)));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    pageUrl = `http://127.0.0.1:${server.address().port}/index.html`;
  } else {
    pageUrl = pathToFileURL(join(site, 'index.html')).href;
  }
  // Playwright passes --no-sandbox itself; these keep Chromium from reaching
  // for the network on its own.
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM,
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
  if (work) rmSync(work, {recursive: true, force: true});
});

// Opens the page in a fresh context. Every request it makes is kept, to
// show that the page loads only its own files and then nothing.
async function openPage({width = 1200, height = 820} = {}) {
  const context = await browser.newContext({acceptDownloads: true, viewport: {width, height}});
  const page = await context.newPage();
  // A loaded machine may take longer than Playwright's 30 s to start a
  // large download; a wait is no measure of speed here.
  page.setDefaultTimeout(120000);
  const requests = [];
  const problems = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  await page.goto(pageUrl);
  const close = async () => {
    const elsewhere = requests.filter((url) => {
      if (url.startsWith('blob:') || url.startsWith('data:')) return false;
      return !siteFiles.some((name) => url === new URL(name, pageUrl).href);
    });
    assert.deepEqual(elsewhere, [], 'the page fetched something beside its own files');
    assert.deepEqual(problems, [], 'the page reported errors');
    await context.close();
  };
  return {page, close};
}

async function conversions(page) {
  return Number(await page.evaluate(() => document.body.dataset.conversions ?? 0));
}

// A conversion of the picture has been shown and the page has nothing left
// to convert: a conversion that a control's change started while the test
// set it may finish after the count was read, and its downloads would be
// taken back when the one asked for arrives.
async function waitForConversion(page, before, name) {
  await page.waitForFunction(({count, name}) => Number(document.body.dataset.conversions ?? 0) > count &&
    document.body.dataset.picture === name && document.getElementById('busy').hidden, {count: before, name});
}

// Sets the controls, then gives the page the picture through its file input
// (or by dropping it on the page) and waits for the conversion.
async function convert(page, path, settings = {}, {dropped = false} = {}) {
  // Every control is set first without events, so that whatever the page
  // converts while the fields are filled in below is already at these
  // settings; the steps beyond the fit are only set so.
  const values = {
    width: String(settings.width ?? ''),
    height: String(settings.height ?? ''),
    fit: settings.fit ?? 'contain',
    background: settings.background ?? '#000000',
    dither: settings.dither ?? 'none',
    enlarge: settings.enlarge ?? false,
    scaling: settings.scaling ?? 'smooth',
    rotate: String(settings.rotate ?? 0),
    flip: settings.flip ?? 'none',
    invert: settings.invert ?? false,
    brightness: String(settings.brightness ?? 0),
    contrast: String(settings.contrast ?? 0),
  };
  await page.evaluate((values) => {
    for (const [id, value] of Object.entries(values)) {
      const control = document.getElementById(id);
      if (control.type === 'checkbox') control.checked = value;
      else control.value = value;
    }
  }, values);
  await page.fill('#width', values.width);
  await page.fill('#height', values.height);
  await page.selectOption('#fit', values.fit);
  await page.fill('#background', values.background);
  await page.selectOption('#dither', values.dither);
  const count = await conversions(page);
  const name = path.split('/').pop();
  if (dropped) {
    await page.evaluate(({name, base64}) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], name));
      document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
    }, {name, base64: readFileSync(path).toString('base64')});
  } else {
    // The field is emptied as a click opens its dialog, which setting its
    // files here does not do: the same file chosen again is a change.
    await page.$eval('#picture', (field) => {
      field.value = '';
    });
    await page.setInputFiles('#picture', path);
  }
  await waitForConversion(page, count, name);
  return (await status(page)).lines;
}

// The status: its first line in words, then the lines that tgahex prints
// ("tga W H D", or its refusal).
async function status(page) {
  const [words, ...lines] = (await page.textContent('#status')).split('\n');
  return {words, lines: lines.join('\n')};
}

// On a loaded machine Chromium now and then takes a click on a download
// link that is in place without starting the download (seen with the link's
// blob URL and name unchanged before and after): the link is clicked again
// once, and only a second silence fails.
const kClickAgainAfterMs = 20000;

async function download(page, id) {
  const clicked = () => Promise.all([page.waitForEvent('download', {timeout: kClickAgainAfterMs}), page.click(`#${id}`)]);
  const [started] = await clicked().catch(() => Promise.all([page.waitForEvent('download'), page.click(`#${id}`)]));
  return {name: started.suggestedFilename(), bytes: readFileSync(await started.path())};
}

// What tgahex prints and writes for a TGA, run where the file is so that
// the lines name it as the page does.
function tgahex(directory, name) {
  const hexName = `${name.replace(/\.tga$/, '')}.tgahex.hex`;
  const run = spawnSync(process.env.TGAHEX, [name, hexName], {cwd: directory, encoding: 'latin1'});
  let hex = null;
  try {
    hex = readFileSync(join(directory, hexName));
  } catch {
    // A refused picture leaves no file.
  }
  return {status: run.status, lines: run.stdout.trimEnd(), hex};
}

// What tgaprepare writes for the picture at path with the options given,
// as the output's extension ('hex' or 'tga') asks.
function tgaprepare(path, options, extension) {
  const output = `${path}.tgaprepare.${extension}`;
  const run = spawnSync(process.env.TGAPREPARE, [...options, path, output], {encoding: 'latin1'});
  assert.equal(run.status, 0, run.stdout);
  return readFileSync(output);
}

// The memory's bytes, read from the records independently of the page.
function recordBytes(hex) {
  const lines = hex.toString('latin1').split('\n');
  assert.equal(lines.pop(), '', 'the file ends with a line end');
  const bytes = [];
  lines.forEach((line, index) => {
    assert.match(line, recordLine);
    assert.equal(line.slice(5, 13), (index * 16).toString(16).toUpperCase().padStart(8, '0'));
    for (let i = 0; i < 16; ++i) bytes.push(Number.parseInt(line.slice(14 + 3 * i, 16 + 3 * i), 16));
  });
  return bytes;
}

// sRGB's transfer function, an 8-bit encoded value to linear light (0 to
// 1) and back.
const linearOf = (v) => (v / 255 <= 0.04045 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4);
const encodedOf = (l) => 255 * (l <= 0.0031308 ? l * 12.92 : 1.055 * l ** (1 / 2.4) - 0.055);

// A byte widened as hexpreview widens it: red and blue round(v x 255 / 7),
// green v x 85.
function widen(byte) {
  const three = (v) => Math.round((v * 255) / 7);
  return [three(byte >> 5), ((byte >> 3) & 3) * 85, three(byte & 7)];
}

// The pixels of a canvas of the page ('preview' or 'original'), which shows
// a bitmap as it is.
async function canvasPixels(page, id) {
  return page.evaluate(async (id) => {
    const canvas = document.getElementById(id);
    if (canvas.width === 0 || canvas.height === 0) return {width: canvas.width, height: canvas.height, rgba: []};
    const copy = new OffscreenCanvas(canvas.width, canvas.height);
    const context = copy.getContext('2d');
    context.drawImage(await createImageBitmap(canvas), 0, 0);
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    return {width: canvas.width, height: canvas.height, rgba: Array.from(data)};
  }, id);
}

async function previewPixels(page) {
  return canvasPixels(page, 'preview');
}

// The RGBA pixels, top row first, of an uncompressed 24-bit TGA stored in
// either row order, as hexpreview writes them.
function tgaPixels(tga) {
  const [width, height] = tgaSize(tga);
  const topFirst = (tga[17] & 0x20) !== 0;
  const rgba = [];
  for (let y = 0; y < height; ++y) {
    const row = topFirst ? y : height - 1 - y;
    for (let x = 0; x < width; ++x) {
      const at = 18 + tga[0] + (row * width + x) * 3;
      rgba.push(tga[at + 2], tga[at + 1], tga[at], 255);
    }
  }
  return rgba;
}

function writePng(name, width, height, colourAt) {
  const path = join(work, name);
  writeFileSync(path, encodePng(width, height, paint(width, height, colourAt)));
  return path;
}

// The members of a zip, by name in the zip's order, read with the page's
// own fflate: fflate.js holds it in the zip worker's function, which run
// alone sets fflate on its global object.
function unzipped(bytes) {
  const {unzipSync} = runInNewContext(`${readFileSync(join(site, 'fflate.js'), 'utf8')}\ntgahexZipWorker();\nfflate`, {});
  return unzipSync(new Uint8Array(bytes));
}

// The converted picture: status, downloads, bytes, preview.
async function result(page) {
  const hex = await download(page, 'download-hex');
  const tga = await download(page, 'download-tga');
  return {status: (await status(page)).lines, hex, tga, bytes: recordBytes(hex.bytes), preview: await previewPixels(page)};
}

describe(`the workbench, from ${origin === 'http' ? '127.0.0.1' : 'file://'}`, () => {
  test('a TGA dropped in gives the same NAME.hex as tgahex, in every form the loader reads', async () => {
    const {page, close} = await openPage();
    const names = readdirSync(work).filter((name) => name.endsWith('.tga') && name !== 'damaged.tga');
    assert.ok(names.length > 30);
    for (const name of names) {
      const expected = tgahex(work, name);
      assert.equal(expected.status, 0, name);
      await convert(page, join(work, name), {}, {dropped: true});
      const got = await result(page);
      assert.equal(got.hex.name, name.replace(/\.tga$/, '.hex'));
      assert.ok(got.hex.bytes.equals(expected.hex), `${name}: the records differ from tgahex's`);
      // The prepared TGA has the picture's size and converts to the same
      // records, with the line shown.
      assert.deepEqual(tgaSize(got.tga.bytes), tgaSize(readFileSync(join(work, name))), `${name}: the size changed`);
      writeFileSync(join(work, `prepared-${name}`), got.tga.bytes);
      const again = tgahex(work, `prepared-${name}`);
      assert.ok(again.hex.equals(expected.hex), `${name}: the prepared TGA converts differently`);
      assert.equal(got.status, again.lines);
    }
    await close();
  });

  test('the sample picture converts as tgahex converts it, and the page is shown', async () => {
    const {page, close} = await openPage();
    const sample = join(process.env.WORKBENCH_EXAMPLES, 'test-card.tga');
    const status = await convert(page, sample);
    assert.equal(status, 'tga 256 192 24');
    const got = await result(page);
    writeFileSync(join(work, 'test-card.tga'), readFileSync(sample));
    assert.ok(got.hex.bytes.equals(tgahex(work, 'test-card.tga').hex));
    if (origin === 'http' && process.env.WORKBENCH_SCREENSHOT) {
      await page.selectOption('#zoom', '2');
      await page.screenshot({path: process.env.WORKBENCH_SCREENSHOT, fullPage: true});
    }
    await close();
  });

  test('a damaged TGA is refused in words and with the lines tgahex prints, a file that is no picture in plain words alone, and nothing is offered', async () => {
    const {page, close} = await openPage();
    writeFileSync(join(work, 'notes.txt'), 'Not a picture at all, but long enough to hold a TGA header.\n');
    // A text file, an empty file and a PNG's first bytes alone, under
    // picture names: plain words, and none of the loader's lines, which
    // belong to files named as TGAs.
    writeFileSync(join(work, 'notpicture.png'), 'Not a picture at all, but long enough to hold a TGA header.\n');
    writeFileSync(join(work, 'empty.png'), '');
    writeFileSync(join(work, 'header-only.png'), encodePng(16, 16, paint(16, 16, () => [1, 2, 3, 255])).subarray(0, 40));
    // A PNG's header declaring 100000 x 100000, and a TIFF's first bytes.
    const huge = Buffer.from(encodePng(16, 16, paint(16, 16, () => [1, 2, 3, 255])).subarray(0, 40));
    huge.writeUInt32BE(100000, 16);
    huge.writeUInt32BE(100000, 20);
    writeFileSync(join(work, 'huge.png'), huge);
    writeFileSync(join(work, 'scan.tif'), Buffer.concat([Buffer.from('II*\0'), Buffer.alloc(60)]));
    for (const [name, firstLines, words] of [
      ['damaged.tga', /^tga 16 2 24\ncouldn't load TGA damaged\.tga\n./, 'damaged.tga: tgahex cannot read this TGA'],
      ['notes.txt', null, 'notes.txt: it is not a picture: its first bytes are those of no picture format'],
      ['notpicture.png', null, 'notpicture.png: it is not a picture: its first bytes are those of no picture format'],
      ['empty.png', null, 'empty.png: the file is empty'],
      ['header-only.png', null,
        'header-only.png: it is a PNG picture, but one that this browser cannot read (it may be damaged); tgaprepare reads it, or says what is wrong with it'],
      ['huge.png', null, 'huge.png: it is a PNG picture of 100000 × 100000 pixels, too large for this browser, which reads at most 268 435 456 pixels: ' +
        'make a smaller copy of it first'],
      ['scan.tif', null, 'scan.tif: it is a TIFF picture, which this browser cannot read: convert it to PNG first (with ImageMagick or an image editor), ' +
        'or use tgaprepare on the PNG']]) {
      // A good picture first, so that the refusal has offers to take back.
      await convert(page, join(work, 'true_colour_24.tga'));
      const expected = tgahex(work, name);
      assert.equal(expected.status, 1, name);
      if (firstLines) {
        assert.match(expected.lines, firstLines);
        assert.equal(await convert(page, join(work, name)), expected.lines);
      } else {
        assert.equal(await convert(page, join(work, name)), '', `${name}: the loader's lines are shown`);
      }
      assert.equal((await status(page)).words, words);
      for (const id of ['download-hex', 'download-tga']) {
        assert.equal(await page.getAttribute(`#${id}`, 'href'), null, `${name}: ${id} still offered`);
      }
      assert.deepEqual((await previewPixels(page)).rgba, [], `${name}: a preview is still shown`);
    }
    // A display wider than a TGA holds: 48 x 20 at a height of 20000.
    await convert(page, join(work, 'true_colour_24.tga'));
    await convert(page, join(work, 'true_colour_24.tga'), {height: 20000, fit: 'stretch'});
    assert.match((await status(page)).words, /^the picture would be 48000 × 20000: a TGA holds at most 32767 × 32767/);
    assert.equal(await page.getAttribute('#download-hex', 'href'), null);
    await close();
  });

  test('SVG, BMP, GIF and WebP pictures are read as the browser shows them', async () => {
    const {page, close} = await openPage();
    // 32 x 16: left half red, right half blue, in each format.
    const halves = paint(32, 16, (x) => (x < 16 ? [255, 0, 0, 255] : [0, 0, 255, 255]));
    const webp = Buffer.from(await page.evaluate(async () => {
      const canvas = new OffscreenCanvas(32, 16);
      const context = canvas.getContext('2d');
      context.fillStyle = '#ff0000';
      context.fillRect(0, 0, 16, 16);
      context.fillStyle = '#0000ff';
      context.fillRect(16, 0, 16, 16);
      const blob = await canvas.convertToBlob({type: 'image/webp', quality: 1});
      return Array.from(new Uint8Array(await blob.arrayBuffer()));
    }));
    const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="16">' +
      '<rect width="16" height="16" fill="#ff0000"/><rect x="16" width="16" height="16" fill="#0000ff"/></svg>';
    const gif = encodeGif(32, 16, Array.from({length: 32 * 16}, (_, n) => (n % 32 < 16 ? 0 : 1)), [[255, 0, 0], [0, 0, 255]]);
    const files = [['halves.svg', svg], ['halves.bmp', encodeBmp(32, 16, halves)], ['halves.gif', gif], ['halves.webp', webp]];
    for (const [name, bytes] of files) {
      writeFileSync(join(work, name), bytes);
      assert.equal(await convert(page, join(work, name)), 'tga 32 16 24', name);
      const {bytes: memory, hex} = await result(page);
      assert.equal(hex.name, name.replace(/\.\w+$/, '.hex'));
      for (const [x, y, byte] of [[2, 2, 0xe0], [13, 13, 0xe0], [18, 2, 0x07], [29, 13, 0x07]]) {
        assert.equal(memory[y * 32 + x], byte, `${name} at (${x}, ${y})`);
      }
    }
    // An SVG is drawn at the size that the fit places it at, as tgaprepare
    // draws one, so that its edges stay sharp: 8 x 8, half red, on a display
    // of 64 x 64, enlarged to it.
    writeFileSync(join(work, 'small.svg'), '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8">' +
      '<rect width="4" height="8" fill="#ff0000"/><rect x="4" width="4" height="8" fill="#0000ff"/></svg>');
    assert.equal(await convert(page, join(work, 'small.svg'), {width: 64, height: 64, enlarge: true}), 'tga 64 64 24');
    const {bytes: sharp} = await result(page);
    for (let y = 0; y < 64; ++y) {
      for (let x = 0; x < 64; ++x) assert.equal(sharp[y * 64 + x], x < 32 ? 0xe0 : 0x07, `small.svg: (${x}, ${y})`);
    }
    // An SVG without a size of its own takes the browser's default, 300 x 150.
    writeFileSync(join(work, 'unsized.svg'), '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 2 1"><rect width="2" height="1" fill="#fff"/></svg>');
    assert.equal(await convert(page, join(work, 'unsized.svg')), 'tga 304 150 24');
    await close();
  });

  test('a PNG 16 wide, fit none, dither none, gives the records tgahex writes for the same pixels as a TGA', async () => {
    const {page, close} = await openPage();
    const tga = readFileSync(join(work, 'noise.tga'));
    const [width, height] = tgaSize(tga);
    const rgba = readFileSync(join(work, 'noise.rgba'));
    const png = writePng('noise.png', width, height, (x, y) => rgba.subarray((y * width + x) * 4, (y * width + x) * 4 + 4));
    assert.equal(await convert(page, png, {fit: 'none', dither: 'none'}), `tga ${width} ${height} 24`);
    const got = await result(page);
    assert.equal(got.hex.name, 'noise.hex');
    assert.ok(got.hex.bytes.equals(tgahex(work, 'noise.tga').hex));
    await close();
  });

  test('three PNGs give the hex files and TGAs that tgaprepare writes with the same settings, for floyd-steinberg, bayer8 and none', async () => {
    const {page, close} = await openPage();
    const noise = readFileSync(join(work, 'noise.rgba'));
    const [noiseWidth] = tgaSize(readFileSync(join(work, 'noise.tga')));
    const noiseAt = (x, y) => noise.subarray((y * noiseWidth + x) * 4, (y * noiseWidth + x) * 4 + 4);
    const pictures = [
      // A gradient at its own size, 70 wide: padded to 80 with the background.
      [writePng('ramp.png', 70, 24, (x, y) => [x * 3, y * 10, 255 - x * 3, 255]), {fit: 'none', background: '#336699'},
        ['--fit', 'none', '--background', '#336699']],
      // Smooth scaling down into a display of another shape.
      [writePng('sky.png', 90, 60, (x, y) => [(x * 7 + y) % 256, (x * y) % 256, 200 - y, 255]), {width: 48, height: 40},
        ['--size', '48x40']],
      // The fixtures' noise, turned and covering a display, half transparent over a colour.
      [writePng('speckle.png', noiseWidth, noise.length / 4 / noiseWidth, (x, y) => [...noiseAt(x, y).subarray(0, 3), x % 2 ? 255 : 0]),
        {width: 32, fit: 'cover', rotate: 90, background: '#ffcc00'}, ['--size', '32x', '--fit', 'cover', '--rotate', '90', '--background', '#ffcc00']],
    ];
    for (const [path, settings, options] of pictures) {
      for (const dither of ['floyd-steinberg', 'bayer8', 'none']) {
        await convert(page, path, {background: '#ffffff', ...settings, dither});
        const {hex, tga} = await result(page);
        const what = `${path.split('/').pop()}, ${dither}`;
        assert.ok(hex.bytes.equals(tgaprepare(path, [...options, '--dither', dither], 'hex')), `${what}: the hex files differ`);
        assert.ok(tga.bytes.equals(tgaprepare(path, [...options, '--dither', dither], 'tga')), `${what}: the TGAs differ`);
      }
    }
    await close();
  });

  test('a transparent area shows the background, not the colour hidden under it', async () => {
    const {page, close} = await openPage();
    // Left half opaque red; right half fully transparent over blue.
    const png = writePng('logo.png', 32, 16, (x) => (x < 16 ? [255, 0, 0, 255] : [0, 0, 255, 0]));
    assert.equal(await convert(page, png, {background: '#00ff00'}), 'tga 32 16 24');
    const {bytes} = await result(page);
    for (let n = 0; n < bytes.length; ++n) {
      assert.equal(bytes[n], n % 32 < 16 ? 0xe0 : 0x18, `byte ${n}`);
    }
    await close();
  });

  test('an EXIF-rotated JPEG comes out the right way up, whole or cut short', async () => {
    const {page, close} = await openPage();
    // Stored W x H, left half red, right half blue, in 4 x 4 blocks of
    // their own shade (so that a JPEG holds enough of its scan to be cut);
    // orientation 6 shows it turned clockwise: H x W, red on top.
    const stored = (width, height) => page.evaluate(async ([width, height]) => {
      const canvas = new OffscreenCanvas(width, height);
      const context = canvas.getContext('2d');
      for (let y = 0; y < height; y += 4) {
        for (let x = 0; x < width; x += 4) {
          const [shade, low] = [220 + ((x * 7 + y * 13) & 31), (x * y) & 31];
          context.fillStyle = x < width / 2 ? `rgb(${shade}, ${low}, ${low})` : `rgb(${low}, ${low}, ${shade})`;
          context.fillRect(x, y, 4, 4);
        }
      }
      const blob = await canvas.convertToBlob({type: 'image/jpeg', quality: 1});
      return Array.from(new Uint8Array(await blob.arrayBuffer()));
    }, [width, height]);
    const small = withExifOrientation(Buffer.from(await stored(64, 32)), 6);
    const large = withExifOrientation(Buffer.from(await stored(256, 128)), 6);
    // Cut short, a JPEG is read by another decoder, which must turn it
    // too: the stored picture's top rows, the shown one's right columns,
    // are there.
    for (const [name, bytes, [width, height], checked] of [
      ['photo.jpg', small, [32, 64], [[16, 8, 'red'], [4, 24, 'red'], [16, 56, 'blue'], [28, 40, 'blue']]],
      ['photo-cut.jpg', large.subarray(0, Math.floor(large.length * 0.8)), [128, 256], [[120, 40, 'red'], [120, 220, 'blue']]]]) {
      const path = join(work, name);
      writeFileSync(path, bytes);
      assert.equal(await convert(page, path), `tga ${width} ${height} 24`, name);
      assert.equal(await page.isVisible('#warning'), name.includes('cut'), name);
      const {preview} = await result(page);
      const at = (x, y) => preview.rgba.slice((y * width + x) * 4, (y * width + x) * 4 + 3);
      for (const [x, y, colour] of checked) {
        const [red, , blue] = at(x, y);
        assert.ok(colour === 'red' ? red > 200 && blue < 60 : blue > 200 && red < 60, `${name}: (${x}, ${y}) should be ${colour}: ${at(x, y)}`);
      }
    }
    await close();
  });

  test('a picture 70 wide with fit none gives 80 x H bytes, padded with the background', async () => {
    const {page, close} = await openPage();
    const png = writePng('rose.png', 70, 10, () => [0, 0, 0, 255]);
    assert.equal(await convert(page, png, {fit: 'none', background: '#ffffff'}), 'tga 80 10 24');
    const {bytes, hex} = await result(page);
    assert.equal(bytes.length, 80 * 10);
    assert.equal(hex.bytes.length, (80 * 10 / 16) * 63);
    for (let n = 0; n < bytes.length; ++n) assert.equal(bytes[n], n % 80 < 70 ? 0x00 : 0xff, `byte ${n}`);
    await close();
  });

  test('each fit places the picture as it says', async () => {
    const {page, close} = await openPage();
    // 32 x 16: left half red, right half blue.
    const png = writePng('halves.png', 32, 16, (x) => (x < 16 ? [255, 0, 0, 255] : [0, 0, 255, 255]));
    const cases = [
      // settings, width, height, then [x, y, byte] samples away from edges
      [{width: 32, height: 32, fit: 'contain', background: '#ffffff'}, 32, 32, [[8, 2, 0xff], [8, 16, 0xe0], [24, 16, 0x07], [24, 29, 0xff]]],
      [{width: 16, height: 16, fit: 'cover'}, 16, 16, [[2, 8, 0xe0], [13, 8, 0x07]]],
      [{width: 16, height: 32, fit: 'stretch'}, 16, 32, [[3, 2, 0xe0], [3, 29, 0xe0], [12, 16, 0x07]]],
      [{width: 48, height: 32, fit: 'none', background: '#ffffff'}, 48, 32, [[2, 2, 0xff], [10, 12, 0xe0], [38, 12, 0x07], [2, 30, 0xff]]],
      // Only the width: the height follows at the picture's proportions;
      // contain enlarges the picture only when told to.
      [{width: 64, fit: 'contain', enlarge: true}, 64, 32, [[8, 16, 0xe0], [56, 16, 0x07]]],
      [{width: 64, fit: 'contain', background: '#ffffff'}, 64, 32, [[8, 16, 0xff], [20, 16, 0xe0], [40, 16, 0x07], [56, 16, 0xff], [30, 4, 0xff]]],
    ];
    for (const [settings, width, height, samples] of cases) {
      const status = await convert(page, png, settings);
      assert.equal(status, `tga ${width} ${height} 24`, JSON.stringify(settings));
      const {bytes} = await result(page);
      for (const [x, y, byte] of samples) {
        assert.equal(bytes[y * width + x], byte, `${JSON.stringify(settings)} at (${x}, ${y})`);
      }
    }
    await close();
  });

  test('dithering: none drops the low bits, nearest takes the nearest 3-2-3 colour', async () => {
    const {page, close} = await openPage();
    // Red 31, green 63, blue 31: just below the first step of each channel.
    const png = writePng('dark.png', 16, 4, () => [31, 63, 31, 255]);
    for (const [dither, byte] of [['none', 0x00], ['nearest', 0x29]]) {
      await convert(page, png, {dither});
      const {bytes} = await result(page);
      assert.deepEqual([...new Set(bytes)], [byte], dither);
    }
    await close();
  });

  test('floyd-steinberg gives only 3-2-3 colours, keeps the mean colour, and the preview equals the records and the prepared TGA', async () => {
    const {page, close} = await openPage();
    const flat = [100, 150, 200];
    const png = writePng('flat.png', 64, 32, () => [...flat, 255]);
    await convert(page, png, {dither: 'floyd-steinberg'});
    const {bytes, hex, tga, preview} = await result(page);
    // Every pixel of the prepared TGA is one of the 256 colours.
    const pixels = tga.bytes.subarray(18 + tga.bytes[0]);
    for (let i = 0; i < pixels.length; i += 3) {
      const [blue, green, red] = pixels.subarray(i, i + 3);
      const packed = (red & 0xe0) | ((green >> 6) << 3) | (blue >> 5);
      assert.deepEqual(widen(packed), [red, green, blue], `pixel ${i / 3} is not a 3-2-3 colour`);
    }
    // The preview is the records' bytes, widened, and the picture that
    // hexpreview makes of the downloaded file.
    assert.equal(preview.width * preview.height, bytes.length);
    for (let n = 0; n < bytes.length; ++n) {
      assert.deepEqual(preview.rgba.slice(n * 4, n * 4 + 4), [...widen(bytes[n]), 255], `preview pixel ${n}`);
    }
    writeFileSync(join(work, 'flat.hex'), hex.bytes);
    const previewed = spawnSync(process.env.HEXPREVIEW, ['flat.hex', String(preview.width), 'flat-preview.tga'], {cwd: work});
    assert.equal(previewed.status, 0);
    const fromHexpreview = tgaPixels(readFileSync(join(work, 'flat-preview.tga')));
    assert.deepEqual(fromHexpreview, preview.rgba, 'the page shows another picture than hexpreview writes');
    // And the prepared TGA holds the very pixels of memory's view.
    assert.deepEqual(tgaPixels(tga.bytes), preview.rgba, 'the prepared TGA is another picture than memory\'s view');
    // Error diffusion keeps the mean in linear light, the light that the
    // eye adds up, where dropping the low bits would not (red 100 drops to
    // 109, green 150 to 170).
    for (let c = 0; c < 3; ++c) {
      let sum = 0;
      for (const byte of bytes) sum += linearOf(widen(byte)[c]);
      const mean = encodedOf(sum / bytes.length);
      assert.ok(Math.abs(mean - flat[c]) < 3, `channel ${c}: mean ${mean}`);
    }
    assert.ok(new Set(bytes).size > 1, 'a flat colour between levels dithers to several colours');
    await close();
  });

  test('the page is never wider than the window: the pictures scroll in their frames, side by side or stacked', async () => {
    // A picture 4000 wide, at zoom 8.
    const png = writePng('wide.png', 4000, 60, (x) => (x < 2000 ? [255, 0, 0, 255] : [0, 0, 255, 255]));
    for (const [width, height] of [[390, 844], [1280, 800]]) {
      const {page, close} = await openPage({width, height});
      await convert(page, png);
      for (const zoom of ['1', '8', 'fit']) {
        await page.selectOption('#zoom', zoom);
        const layout = await page.evaluate(() => {
          const box = (id) => document.getElementById(id).getBoundingClientRect();
          return {
            page: document.documentElement.scrollWidth, window: window.innerWidth, viewport: window.innerHeight,
            status: box('status'), original: box('original'), preview: box('preview'),
            frame: document.getElementById('preview').parentElement.getBoundingClientRect(),
            figures: ['original', 'preview'].map((id) => document.getElementById(id).closest('figure').getBoundingClientRect()),
          };
        });
        const what = `${width} × ${height} at zoom ${zoom}`;
        assert.equal(layout.page, layout.window, `${what}: the page is wider than the window`);
        assert.ok(layout.frame.right <= layout.window, `${what}: the frame leaves the window`);
        if (zoom === 'fit') assert.ok(layout.preview.width <= layout.frame.width, `${what}: fit is wider than its frame`);
        if (zoom === '8') assert.equal(layout.preview.width, 4000 * 8, what);
        // The status and the top of the preview are in view.
        assert.ok(layout.status.top >= 0 && layout.status.top < layout.viewport, `${what}: the status is out of view`);
        assert.ok(layout.frame.top < layout.viewport, `${what}: the preview is out of view`);
        // Side by side on a wide screen, stacked on a phone.
        const [left, right] = layout.figures;
        const sideBySide = left.right <= right.left && left.top < right.bottom && right.top < left.bottom;
        const stacked = left.top >= right.bottom;
        assert.ok(width > 800 ? sideBySide : stacked, `${what}: original and preview placed wrongly`);
      }
      await close();
    }
  });

  test('while it converts the page says so and never blocks: no task over 100 ms for a 4000 × 3000 picture', async () => {
    const {page, close} = await openPage();
    const png = writePng('photo-4000.png', 4000, 3000, (x, y) => [x & 255, y & 255, (x + y) & 255, 255]);
    await page.evaluate(() => {
      globalThis.longTasks = [];
      new PerformanceObserver((list) => globalThis.longTasks.push(...list.getEntries().map((entry) => entry.duration)))
        .observe({type: 'longtask', buffered: false});
    });
    const count = await conversions(page);
    const started = Date.now();
    await page.setInputFiles('#picture', png);
    await page.waitForSelector('#busy', {state: 'visible'});
    await waitForConversion(page, count, 'photo-4000.png');
    const took = Date.now() - started;
    await page.waitForSelector('#busy', {state: 'hidden'});
    // A frame for the last drawing to be measured.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 200))));
    const longTasks = await page.evaluate(() => globalThis.longTasks);
    console.log(`# 4000 × 3000 converted in ${took} ms; main-thread tasks over 50 ms: ${JSON.stringify(longTasks.map(Math.round))}`);
    assert.ok(longTasks.every((duration) => duration <= 100), `tasks of ${longTasks} ms`);
    assert.equal((await status(page)).words, '4000 × 3000 pixels, 12 000 000 bytes in 750 000 records');
    // Shown reduced, at the picture's size on the page.
    assert.match(await page.textContent('#reduced'), /shown reduced 2 × each way/);
    assert.deepEqual(await page.$eval('#preview', (canvas) => [canvas.width, canvas.style.width]), [2000, '4000px']);
    await close();
  });

  test('the size fields wait for typing to pause, a newer request replaces an older, and a very large result waits for a yes', async () => {
    const {page, close} = await openPage();
    const png = writePng('small.png', 32, 16, (x) => (x < 16 ? [255, 0, 0, 255] : [0, 0, 255, 255]));
    await convert(page, png);
    // Typing 640 converts once, at 640.
    let count = await conversions(page);
    await page.type('#width', '640', {delay: 60});
    await page.waitForFunction((count) => Number(document.body.dataset.conversions) > count, count);
    await page.waitForTimeout(800);
    assert.equal(await conversions(page), count + 1);
    assert.equal((await status(page)).words, '640 × 320 pixels, 204 800 bytes in 12 800 records');
    // 4000 x 4004 is over 16 million pixels: the size is said, nothing is
    // converted until the button is pressed.
    count = await conversions(page);
    await page.fill('#width', '4000');
    await page.fill('#height', '4004');
    await page.selectOption('#fit', 'stretch');
    await page.waitForSelector('#confirm-large', {state: 'visible'});
    await page.waitForFunction((count) => Number(document.body.dataset.conversions) > count, count);
    assert.match((await status(page)).words, /^4000 × 4004 is 16 016 000 pixels, more than 16 000 000 pixels: its hex file would be 63 063 000 bytes/);
    assert.equal(await page.getAttribute('#download-hex', 'href'), null);
    // Confirmed, it converts, showing that it works; a smaller size given
    // meanwhile replaces it.
    count = await conversions(page);
    await page.click('#confirm-large');
    await page.waitForSelector('#busy', {state: 'visible'});
    // Confirmed once, it stays so: a change of dithering converts it again
    // without asking (the worker reports its first step past the size's
    // check).
    await page.selectOption('#dither', 'bayer8');
    await page.waitForFunction(() => document.getElementById('progress').value >= 0.2 / 1);
    assert.ok(await page.isHidden('#confirm-large'), 'asked again after a setting changed');
    await page.fill('#height', '40');
    await page.waitForFunction((count) => Number(document.body.dataset.conversions) > count, count);
    await page.waitForSelector('#busy', {state: 'hidden'});
    assert.equal((await status(page)).words, '4000 × 40 pixels, 160 000 bytes in 10 000 records');
    assert.equal(await conversions(page), count + 1, 'the replaced conversion was shown');
    await close();
  });

  test('a PNG or JPEG cut short converts with a warning', async () => {
    const {page, close} = await openPage();
    const png = encodePng(64, 64, paint(64, 64, (x, y) => [x * 4, y * 4, 128, 255]));
    const jpeg = Buffer.from(await page.evaluate(async () => {
      const canvas = new OffscreenCanvas(64, 64);
      const context = canvas.getContext('2d');
      for (let y = 0; y < 64; y += 4) {
        for (let x = 0; x < 64; x += 4) {
          context.fillStyle = `rgb(${(x * 37 + y * 11) & 255}, ${(x * 5 + y * 53) & 255}, ${(x * y) & 255})`;
          context.fillRect(x, y, 4, 4);
        }
      }
      const blob = await canvas.convertToBlob({type: 'image/jpeg', quality: 1});
      return Array.from(new Uint8Array(await blob.arrayBuffer()));
    }));
    for (const [name, bytes, cut] of [['whole.png', png, false], ['cut.png', png.subarray(0, png.length - 20), true],
      ['whole.jpg', jpeg, false], ['cut.jpg', jpeg.subarray(0, Math.floor(jpeg.length * 0.7)), true]]) {
      writeFileSync(join(work, name), bytes);
      assert.equal(await convert(page, join(work, name)), 'tga 64 64 24', name);
      const shown = await page.isVisible('#warning');
      assert.equal(shown, cut, name);
      if (cut) assert.match(await page.textContent('#warning'), new RegExp(`^${name.replace('.', '\\.')}: the file looks cut short`));
    }
    await close();
  });

  test('several pictures dropped at once are listed, each can be shown, and one zip holds every hex file and prepared TGA', async () => {
    const {page, close} = await openPage();
    const files = [
      ['red.png', encodePng(32, 16, paint(32, 16, () => [255, 0, 0, 255]))],
      ['true_colour_24.tga', readFileSync(join(work, 'true_colour_24.tga'))],
      ['noise.png', readFileSync(writePng('noise-several.png', 20, 10, (x, y) => [x * 12, y * 25, (x * y) & 255, 255]))],
    ];
    const count = await conversions(page);
    await page.evaluate((files) => {
      const transfer = new DataTransfer();
      for (const [name, base64] of files) transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
      document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
    }, files.map(([name, bytes]) => [name, Buffer.from(bytes).toString('base64')]));
    await waitForConversion(page, count, 'red.png');
    await page.waitForSelector('#download-zip[aria-disabled="false"]');
    const listed = await page.$$eval('#pictures button', (buttons) => buttons.map((button) => button.textContent));
    assert.deepEqual(listed, ['red.png: 32 × 16 pixels, 512 bytes in 32 records',
      'true_colour_24.tga: 48 × 20 pixels, 960 bytes in 60 records',
      'noise.png: 32 × 10 pixels (padded from 20 columns), 320 bytes in 20 records']);
    // The second one shown, with its own downloads: a TGA's prepared TGA
    // is never named as the TGA.
    const before = await conversions(page);
    await page.click('#pictures li:nth-child(2) button');
    await waitForConversion(page, before, 'true_colour_24.tga');
    assert.equal((await download(page, 'download-tga')).name, 'true_colour_24-prepared.tga');
    assert.equal((await download(page, 'download-hex')).name, 'true_colour_24.hex');
    const zip = await download(page, 'download-zip');
    assert.equal(zip.name, 'tgahex-pictures.zip');
    const members = unzipped(zip.bytes);
    assert.deepEqual(Object.keys(members), ['red.hex', 'red-prepared.tga', 'true_colour_24.hex', 'true_colour_24-prepared.tga', 'noise.hex',
      'noise-prepared.tga']);
    const directory = mkdtempSync(join(work, 'zip-'));
    for (const base of ['red', 'true_colour_24', 'noise']) {
      const tgaName = `${base}-prepared.tga`;
      writeFileSync(join(directory, tgaName), members[tgaName]);
      const expected = tgahex(directory, tgaName);
      assert.equal(expected.status, 0, tgaName);
      assert.ok(Buffer.from(members[`${base}.hex`]).equals(expected.hex), `${base}.hex differs from tgahex's`);
    }
    await close();
  });

  test('going back to a picture in the list shows its preview and offers its own files', async () => {
    const {page, close} = await openPage();
    const files = [['left.png', writePng('left.png', 32, 16, () => [255, 0, 0, 255])], ['right.png', writePng('right.png', 16, 8, () => [0, 0, 255, 255])]];
    const count = await conversions(page);
    await page.setInputFiles('#picture', files.map(([, path]) => path));
    await waitForConversion(page, count, 'left.png');
    await page.waitForSelector('#download-zip[aria-disabled="false"]');
    const expected = Object.fromEntries(files.map(([name, path]) => [name, {hex: tgaprepare(path, ['--background', '#000000', '--dither', 'none'], 'hex'),
      tga: tgaprepare(path, ['--background', '#000000', '--dither', 'none'], 'tga')}]));
    for (const [index, name, width, colour] of [[2, 'right.png', 16, [0, 0, 255, 255]], [1, 'left.png', 32, [255, 0, 0, 255]],
      [2, 'right.png', 16, [0, 0, 255, 255]]]) {
      const before = await conversions(page);
      await page.click(`#pictures li:nth-child(${index}) button`);
      await waitForConversion(page, before, name);
      const preview = await previewPixels(page);
      assert.equal(preview.width, width, `${name}: the preview is not its own`);
      assert.deepEqual(preview.rgba.slice(0, 4), colour, name);
      const base = name.replace(/\.png$/, '');
      const hex = await download(page, 'download-hex');
      const tga = await download(page, 'download-tga');
      assert.deepEqual([hex.name, tga.name], [`${base}.hex`, `${base}.tga`]);
      assert.ok(hex.bytes.equals(expected[name].hex), `${name}: the hex file is another's`);
      assert.ok(tga.bytes.equals(expected[name].tga), `${name}: the TGA is another's`);
      assert.match(await page.textContent('#summary'), new RegExp(`^${base}\\.png gives ${base}\\.hex`));
    }
    await close();
  });

  test('while a newer conversion of a large picture is made, the older result\'s files are not offered', async () => {
    const {page, close} = await openPage();
    const png = writePng('photo-offers.png', 4000, 3000, (x, y) => [x & 255, y & 255, (x * y) & 255, 255]);
    await convert(page, png, {dither: 'none'});
    assert.notEqual(await page.getAttribute('#download-hex', 'href'), null);
    // Read in the task that changes the dithering: the new job has begun.
    const during = await page.evaluate(() => {
      const dither = document.getElementById('dither');
      dither.value = 'bayer8';
      dither.dispatchEvent(new Event('change', {bubbles: true}));
      return ['download-hex', 'download-tga'].map((id) => [document.getElementById(id).getAttribute('href'),
        document.getElementById(id).getAttribute('aria-disabled')]);
    });
    assert.deepEqual(during, [[null, 'true'], [null, 'true']]);
    const count = await conversions(page);
    await page.waitForSelector('#busy', {state: 'visible'});
    assert.equal(await page.getAttribute('#download-hex', 'href'), null, 'offered while converting');
    await waitForConversion(page, count, 'photo-offers.png');
    const hex = await download(page, 'download-hex');
    assert.equal(hex.name, 'photo-offers.hex');
    assert.ok(hex.bytes.equals(tgaprepare(png, ['--background', '#000000', '--dither', 'bayer8'], 'hex')), 'the hex file is not the newer settings\'');
    await close();
  });

  // The picture placed on the display, before its colours are reduced, as
  // the page shows it once it is
  // drawn (a frame after the preview), taken in the task that sees it drawn:
  // a later result of the same settings may clear it again.
  async function originalPixels(page, width) {
    return page.evaluate(async (width) => {
      const canvas = document.getElementById('original');
      while (canvas.width !== width) await new Promise((resolve) => requestAnimationFrame(resolve));
      const bitmap = await createImageBitmap(canvas);
      const copy = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = copy.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      return {width: bitmap.width, height: bitmap.height, rgba: Array.from(context.getImageData(0, 0, bitmap.width, bitmap.height).data)};
    }, width);
  }

  test('turn, flip, invert, brightness and contrast, nearest-pixel scaling and never enlarging each give the picture worked out here', async () => {
    const {page, close} = await openPage();
    // 5 x 3, every pixel its own colour.
    const [W, H] = [5, 3];
    const colourAt = (x, y) => [x * 50, y * 80 + 20, 200 - x * 30, 255];
    const png = writePng('steps.png', W, H, colourAt);
    const white = [255, 255, 255, 255];
    // Where a pixel of the turned and flipped picture comes from.
    const turned = (rotate, flip) => {
      const [w, h] = rotate % 180 === 0 ? [W, H] : [H, W];
      return {w, h, from: (X, Y) => {
        if (flip === 'horizontal') X = w - 1 - X;
        if (flip === 'vertical') Y = h - 1 - Y;
        return {0: [X, Y], 90: [Y, H - 1 - X], 180: [W - 1 - X, H - 1 - Y], 270: [W - 1 - Y, X]}[rotate];
      }};
    };
    const tone = (table) => (colour) => [...colour.slice(0, 3).map(table), 255];
    const slope = Math.tan((1.5 * Math.PI) / 4);
    const cases = [];
    for (const [rotate, flip] of [[90, 'none'], [180, 'none'], [270, 'none'], [0, 'horizontal'], [0, 'vertical'], [90, 'horizontal'], [270, 'vertical']]) {
      const {w, h, from} = turned(rotate, flip);
      cases.push([{rotate, flip, fit: 'none'}, w, h, (X, Y) => colourAt(...from(X, Y))]);
    }
    cases.push([{invert: true, fit: 'none'}, W, H, (X, Y) => tone((v) => 255 - v)(colourAt(X, Y))]);
    cases.push([{brightness: 20, contrast: 50, fit: 'none'}, W, H,
      (X, Y) => tone((v) => Math.min(255, Math.max(0, Math.round((v + 51 - 127.5) * slope + 127.5))))(colourAt(X, Y))]);
    // Three times as large by the nearest pixel, and 7 x 2 from 5 x 3.
    cases.push([{width: 15, height: 9, fit: 'stretch', scaling: 'nearest'}, 15, 9, (X, Y) => colourAt(Math.floor(X / 3), Math.floor(Y / 3))]);
    cases.push([{width: 7, height: 2, fit: 'stretch', scaling: 'nearest'}, 7, 2,
      (X, Y) => colourAt(Math.floor(((X + 0.5) * 5) / 7), Math.floor(((Y + 0.5) * 3) / 2))]);
    // Turned, then scaled by the nearest pixel: 3 x 5 doubled.
    cases.push([{width: 6, height: 10, fit: 'stretch', scaling: 'nearest', rotate: 90}, 6, 10,
      (X, Y) => colourAt(...turned(90, 'none').from(Math.floor(X / 2), Math.floor(Y / 2)))]);
    // Contain never enlarges unless told: the picture at its own size,
    // centred in 32 x 32.
    cases.push([{width: 32, height: 32, fit: 'contain', background: '#ffffff'}, 32, 32,
      (X, Y) => (X >= 13 && X < 18 && Y >= 14 && Y < 17 ? colourAt(X - 13, Y - 14) : white)]);
    for (const [settings, width, height, expected] of cases) {
      const what = JSON.stringify(settings);
      const background = settings.background ?? '#ffffff';
      assert.equal(await convert(page, png, {background, ...settings}), `tga ${Math.ceil(width / 16) * 16} ${height} 24`, what);
      const padded = Math.ceil(width / 16) * 16;
      const shown = await originalPixels(page, padded);
      for (let Y = 0; Y < height; ++Y) {
        for (let X = 0; X < padded; ++X) {
          const at = (Y * padded + X) * 4;
          assert.deepEqual(shown.rgba.slice(at, at + 4), X < width ? expected(X, Y) : white, `${what} at (${X}, ${Y})`);
        }
      }
    }
    // Enlarging when told: the picture fills the width.
    await convert(page, png, {width: 32, height: 32, fit: 'contain', enlarge: true, background: '#ffffff'});
    const enlarged = await originalPixels(page, 32);
    assert.notDeepEqual(enlarged.rgba.slice((16 * 32 + 1) * 4, (16 * 32 + 1) * 4 + 4), white, 'not enlarged');
    await close();
  });

  test('ordered dithering repeats its matrix and gives only 3-2-3 colours', async () => {
    const {page, close} = await openPage();
    // Red 128, between the levels 109 and 146: a flat colour takes both,
    // in a pattern that repeats every 4 pixels each way; green 85 is level
    // 1, blue 0 level 0.
    const flat = writePng('bayer.png', 16, 8, () => [128, 85, 0, 255]);
    await convert(page, flat, {dither: 'bayer4'});
    const {bytes} = await result(page);
    assert.deepEqual([...new Set(bytes)].sort((a, b) => a - b), [(3 << 5) | (1 << 3), (4 << 5) | (1 << 3)]);
    for (let y = 0; y < 8; ++y) {
      for (let x = 0; x < 16; ++x) assert.equal(bytes[y * 16 + x], bytes[(y % 4) * 16 + (x % 4)], `(${x}, ${y})`);
    }
    const gradient = writePng('bayer-gradient.png', 64, 16, (x, y) => [x * 4, y * 16, 255 - x * 4, 255]);
    for (const dither of ['bayer4', 'bayer8']) {
      await convert(page, gradient, {dither});
      const {tga, preview, bytes: memory} = await result(page);
      const pixels = tga.bytes.subarray(18 + tga.bytes[0]);
      for (let i = 0; i < pixels.length; i += 3) {
        const [blue, green, red] = pixels.subarray(i, i + 3);
        const packed = (red & 0xe0) | ((green >> 6) << 3) | (blue >> 5);
        assert.deepEqual(widen(packed), [red, green, blue], `${dither}: pixel ${i / 3} is not a 3-2-3 colour`);
      }
      assert.ok(new Set(memory).size > 16, `${dither}: a gradient dithers to many colours`);
      assert.equal(preview.width * preview.height, memory.length);
    }
    await close();
  });

  test('a common display fills the size fields, and the settings survive a reload until reset', async () => {
    const {page, close} = await openPage();
    const png = writePng('kept.png', 32, 16, () => [0, 0, 255, 255]);
    await convert(page, png);
    let count = await conversions(page);
    await page.selectOption('#preset', '320x240');
    await page.waitForFunction((count) => Number(document.body.dataset.conversions) > count, count);
    assert.deepEqual([await page.inputValue('#width'), await page.inputValue('#height')], ['320', '240']);
    assert.equal((await status(page)).words, '320 × 240 pixels, 76 800 bytes in 4 800 records');
    // A size typed by hand is no longer the display's.
    await page.fill('#height', '200');
    assert.equal(await page.inputValue('#preset'), '');
    await page.fill('#height', '240');
    assert.equal(await page.inputValue('#preset'), '320x240');
    const chosen = {fit: 'cover', scaling: 'nearest', rotate: '270', flip: 'vertical', dither: 'bayer8', zoom: '4'};
    // Enlarging is a choice of contain alone: checked first, then closed
    // to cover.
    await page.check('#enlarge');
    for (const [id, value] of Object.entries(chosen)) await page.selectOption(`#${id}`, value);
    assert.ok(await page.isDisabled('#enlarge'));
    await page.check('#invert');
    await page.fill('#background', '#336699');
    for (const [id, value] of [['brightness', '-30'], ['contrast', '45']]) {
      await page.$eval(`#${id}`, (range, value) => {
        range.value = value;
        range.dispatchEvent(new Event('input', {bubbles: true}));
        range.dispatchEvent(new Event('change', {bubbles: true}));
      }, value);
    }
    const read = () => page.evaluate(() => Object.fromEntries(['preset', 'width', 'height', 'fit', 'scaling', 'rotate', 'flip', 'dither', 'zoom',
      'background', 'brightness', 'contrast', 'enlarge', 'invert'].map((id) => {
      const control = document.getElementById(id);
      return [id, control.type === 'checkbox' ? control.checked : control.value];
    })));
    const expected = {...chosen, preset: '320x240', width: '320', height: '240', background: '#336699', brightness: '-30', contrast: '45',
      enlarge: true, invert: true};
    assert.deepEqual(await read(), expected);
    await page.reload();
    assert.deepEqual(await read(), expected, 'after a reload');
    assert.equal(await page.textContent('#brightness-value'), '-30');
    await page.click('#reset');
    const defaults = {preset: '', width: '', height: '', fit: 'contain', scaling: 'smooth', rotate: '0', flip: 'none', dither: 'floyd-steinberg', zoom: '1',
      background: '#ffffff', brightness: '0', contrast: '0', enlarge: false, invert: false};
    assert.deepEqual(await read(), defaults);
    assert.ok(await page.isEnabled('#enlarge'));
    await page.reload();
    assert.deepEqual(await read(), defaults, 'after reset and a reload');
    // What is kept is put back only where it would have been taken if typed.
    await page.evaluate(() => localStorage.setItem('tgahex-workbench-settings', JSON.stringify(
      {width: '1e3', height: '40', dither: 'bogus', background: 'red', zoom: '3', brightness: '500', invert: 'yes', fit: 'cover'})));
    await page.reload();
    assert.deepEqual(await read(), {...defaults, height: '40', fit: 'cover'}, 'what was kept is checked');
    await convert(page, png, {height: 40, fit: 'cover'});
    assert.equal((await status(page)).words, '80 × 40 pixels, 3 200 bytes in 200 records');
    await page.click('#reset');
    // Every control in the tab order, in the order of the page.
    await page.focus('#picture');
    const reached = [];
    for (let n = 0; n < 30; ++n) {
      await page.keyboard.press('Tab');
      reached.push(await page.evaluate(() => document.activeElement?.id ?? ''));
    }
    const order = ['preset', 'width', 'height', 'fit', 'enlarge', 'scaling', 'background', 'dither', 'rotate', 'flip', 'invert', 'brightness',
      'contrast', 'reset', 'zoom'];
    assert.deepEqual(reached.filter((id) => order.includes(id)).slice(0, order.length), order);
    await close();
  });

  test('a size field holding anything but a whole number that a TGA holds is marked, said, and changes nothing', async () => {
    const {page, close} = await openPage();
    const png = writePng('sized.png', 32, 16, () => [0, 255, 0, 255]);
    await convert(page, png, {width: 64});
    const shown = await page.textContent('#status');
    const count = await conversions(page);
    // A width over 32752 would be padded past a TGA's 32767.
    for (const value of ['0', '-5', '12.9', '1e3', '99999', '32768', '32753']) {
      await page.fill('#width', value);
      await page.waitForTimeout(600);
      assert.equal(await page.getAttribute('#width', 'aria-invalid'), 'true', value);
      assert.match(await page.textContent('#size-message'), /^A width is a whole number from 1 to 32752 .*a height one from 1 to 32767/, value);
      assert.equal(await conversions(page), count, `${value} converted`);
      assert.equal(await page.textContent('#status'), shown, value);
    }
    await page.fill('#width', '32');
    await page.waitForFunction((count) => Number(document.body.dataset.conversions) > count, count);
    assert.equal(await page.getAttribute('#width', 'aria-invalid'), 'false');
    assert.equal(await page.textContent('#size-message'), '');
    assert.equal((await status(page)).words, '32 × 16 pixels, 512 bytes in 32 records');
    // Every control has a name, and the pictures theirs.
    const unnamed = await page.evaluate(() => [...document.querySelectorAll('input, select, button, canvas')]
      .filter((control) => !control.hidden && !(control.labels?.length || control.getAttribute('aria-labelledby') || control.getAttribute('aria-label') ||
        control.textContent.trim()))
      .map((control) => control.id));
    assert.deepEqual(unnamed, []);
    // Each view by what it shows, its frame by its caption.
    assert.equal(await page.getAttribute('#preview', 'aria-label'), 'sized.png, 32 × 16 pixels, as memory will show it');
    assert.equal(await page.getAttribute('#status', 'aria-live'), 'polite');
    await close();
  });
  test('a picture of several may have its own size, the others keep the common one, and the file field names what is chosen', async () => {
    const {page, close} = await openPage();
    const files = [
      ['wide.png', encodePng(32, 16, paint(32, 16, () => [255, 0, 0, 255]))],
      ['tall.png', encodePng(16, 32, paint(16, 32, () => [0, 0, 255, 255]))],
    ];
    await page.fill('#width', '64');
    let before = await conversions(page);
    await page.evaluate((files) => {
      const transfer = new DataTransfer();
      for (const [name, base64] of files) transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
      document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
    }, files.map(([name, bytes]) => [name, Buffer.from(bytes).toString('base64')]));
    await waitForConversion(page, before, 'wide.png');
    assert.deepEqual(await page.$eval('#picture', (field) => [...field.files].map((file) => file.name)), ['wide.png', 'tall.png']);
    // The list once it says what is expected, or as it is after a while.
    const listed = () => page.$$eval('#pictures button', (buttons) => buttons.map((button) => button.textContent));
    const listedAs = async (expected) => {
      await page.waitForFunction((expected) => [...document.querySelectorAll('#pictures button')].map((button) => button.textContent).join('\n') === expected,
        expected.join('\n'), {timeout: 30000}).catch(() => {});
      assert.deepEqual(await listed(), expected);
    };
    await listedAs(['wide.png: 64 × 32 pixels, 2 048 bytes in 128 records', 'tall.png: 64 × 128 pixels, 8 192 bytes in 512 records']);
    // Shows the picture in the list at index, once it is shown.
    const choose = async (index, name) => {
      const count = await conversions(page);
      await page.click(`#pictures li:nth-child(${index}) button`);
      await waitForConversion(page, count, name);
    };
    // The second one shown gets a width of its own.
    await choose(2, 'tall.png');
    assert.ok(await page.isVisible('#own-size'));
    await page.check('#own-size');
    await page.fill('#width', '16');
    await listedAs(['wide.png: 64 × 32 pixels, 2 048 bytes in 128 records', 'tall.png: 16 × 32 pixels, 512 bytes in 32 records']);
    // Going back to the first shows the common size, and a change of it
    // leaves the second's own.
    await choose(1, 'wide.png');
    assert.equal(await page.inputValue('#width'), '64');
    assert.ok(!await page.isChecked('#own-size'));
    await page.fill('#width', '48');
    await listedAs(['wide.png: 48 × 24 pixels, 1 152 bytes in 72 records', 'tall.png: 16 × 32 pixels, 512 bytes in 32 records']);
    await choose(2, 'tall.png');
    assert.equal(await page.inputValue('#width'), '16');
    assert.ok(await page.isChecked('#own-size'));
    // What is kept for the next visit is the common size.
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('tgahex-workbench-settings'))).width, '48');
    await close();
  });

  test('a crop gives the hex file and TGA that tgaprepare --crop writes with the same settings', async () => {
    const {page, close} = await openPage();
    const png = writePng('cropped.png', 60, 40, (x, y) => [(x * 13 + y * 7) % 256, (x * y) % 256, 255 - y * 6, x % 3 ? 255 : 0]);
    const setCrop = (left, top, width, height) => page.evaluate((values) => {
      for (const [field, value] of Object.entries(values)) document.getElementById(`crop-${field}`).value = value;
    }, {left, top, width, height});
    for (const [crop, settings, options] of [
      // Turned and flipped first: the crop is of the 40 x 60 picture, then
      // covers the display.
      [['10', '5', '20', '30'], {width: 32, height: 24, fit: 'cover', rotate: 90, flip: 'horizontal', dither: 'floyd-steinberg'},
        ['--size', '32x24', '--fit', 'cover', '--rotate', '90', '--flip', 'horizontal', '--crop', '20x30+10+5', '--dither', 'floyd-steinberg']],
      // An empty left and top are 0; the height follows the crop's
      // proportions.
      [['', '', '15', '10'], {height: 24, enlarge: true, scaling: 'nearest', dither: 'bayer8'},
        ['--size', 'x24', '--enlarge', '--scaling', 'nearest', '--crop', '15x10+0+0', '--dither', 'bayer8']],
    ]) {
      await setCrop(...crop);
      await convert(page, png, {background: '#ffffff', ...settings});
      const {hex, tga} = await result(page);
      const what = crop.join(', ');
      assert.ok(hex.bytes.equals(tgaprepare(png, [...options, '--background', '#ffffff'], 'hex')), `${what}: the hex files differ`);
      assert.ok(tga.bytes.equals(tgaprepare(png, [...options, '--background', '#ffffff'], 'tga')), `${what}: the TGAs differ`);
    }
    await close();
  });

  test('a crop field holding what it does not take is marked, said, and changes nothing; a crop past the picture is refused for it', async () => {
    const {page, close} = await openPage();
    const png = writePng('crop-me.png', 48, 32, (x) => (x < 24 ? [255, 0, 0, 255] : [0, 0, 255, 255]));
    await convert(page, png);
    const shown = await page.textContent('#status');
    const count = await conversions(page);
    for (const [field, value, others] of [['width', '0', ['', '', '', '8']], ['left', '-1', ['', '', '8', '8']],
      ['height', '', ['', '', '8', '']], ['top', '1.5', ['', '', '8', '8']], ['width', '65536', ['', '', '', '8']]]) {
      // All four set, then typed into the one: as the user leaves them.
      await page.evaluate(({field, value, others}) => {
        ['left', 'top', 'width', 'height'].forEach((name, index) => {
          document.getElementById(`crop-${name}`).value = name === field ? value : others[index];
        });
        document.getElementById(`crop-${field}`).dispatchEvent(new Event('input', {bubbles: true}));
      }, {field, value, others});
      await page.waitForTimeout(600);
      assert.equal(await page.getAttribute(`#crop-${field}`, 'aria-invalid'), 'true', `${field} ${value}`);
      assert.match(await page.textContent('#crop-message'), /^A crop's left and top are whole numbers from 0, its width and height ones from 1/);
      assert.equal(await conversions(page), count, `${field} ${value} converted`);
      assert.equal(await page.textContent('#status'), shown, `${field} ${value}`);
    }
    // Within the picture: the right half, blue, 24 x 32, padded to 32.
    let before = await conversions(page);
    await page.fill('#crop-left', '24');
    await page.fill('#crop-top', '');
    await page.fill('#crop-width', '24');
    await page.fill('#crop-height', '32');
    await waitForConversion(page, before, 'crop-me.png');
    assert.equal(await page.textContent('#crop-message'), '');
    assert.equal((await status(page)).words, '32 × 32 pixels (padded from 24 columns), 1 024 bytes in 64 records');
    const {bytes} = await result(page);
    for (let n = 0; n < bytes.length; ++n) assert.equal(bytes[n], n % 32 < 24 ? 0x07 : 0x00, `byte ${n}`);
    // Past the picture, which is 32 x 48 once turned.
    before = await conversions(page);
    await page.selectOption('#rotate', '90');
    await waitForConversion(page, before, 'crop-me.png');
    assert.equal(await page.textContent('#status'),
      'crop-me.png: the crop 24x32+24+0 (left 24, top 0, 24 × 32) reaches past this picture, which is 32 × 48 once turned: give a crop within it');
    assert.ok(await page.evaluate(() => document.getElementById('status').classList.contains('refused')));
    assert.equal(await page.getAttribute('#download-hex', 'aria-disabled'), 'true');
    // Kept for the next visit, and forgotten by the reset.
    await page.reload();
    assert.deepEqual(await page.evaluate(() => ['left', 'top', 'width', 'height'].map((name) => document.getElementById(`crop-${name}`).value)),
      ['24', '', '24', '32']);
    await page.click('#reset');
    assert.deepEqual(await page.evaluate(() => ['left', 'top', 'width', 'height'].map((name) => document.getElementById(`crop-${name}`).value)),
      ['', '', '', '']);
    assert.equal(await page.evaluate(() => localStorage.getItem('tgahex-workbench-settings')), null);
    // A kept crop that does not convert comes back not at all.
    await page.evaluate(() => localStorage.setItem('tgahex-workbench-settings', JSON.stringify({'crop-width': '8', 'crop-left': '2'})));
    await page.reload();
    assert.deepEqual(await page.evaluate(() => ['left', 'top', 'width', 'height'].map((name) => document.getElementById(`crop-${name}`).value)),
      ['', '', '', '']);
    await close();
  });

  test('axe-core finds nothing serious or critical in either colour scheme: a picture shown, several listed, a refusal, a question', async () => {
    // Injected by evaluate, which the page's policy (no inline script) does
    // not govern; it stays with the page through every state. It reads the
    // style sheets as the page has them: fetching them again (for a page
    // from file://, whose sheets it cannot read) is what the page's policy
    // forbids.
    const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
    const {page, close} = await openPage();
    const check = async (what) => {
      for (const colorScheme of ['light', 'dark']) {
        await page.emulateMedia({colorScheme});
        if (!await page.evaluate(() => 'axe' in globalThis)) await page.evaluate(axeSource);
        const found = await page.evaluate(async () => (await globalThis.axe.run(document, {resultTypes: ['violations'], preload: false})).violations
          .filter((violation) => ['serious', 'critical'].includes(violation.impact))
          .map((violation) => `${violation.id}: ${violation.nodes.map((node) => `${node.target.join(' ')} (${node.failureSummary})`).join('; ')}`));
        assert.deepEqual(found, [], `${what}, ${colorScheme}`);
      }
    };
    await convert(page, join(process.env.WORKBENCH_EXAMPLES, 'test-card.tga'));
    await check('a picture shown');
    const count = await conversions(page);
    await page.setInputFiles('#picture', [writePng('axe-red.png', 32, 16, () => [255, 0, 0, 255]),
      writePng('axe-blue.png', 16, 8, () => [0, 0, 255, 255]), join(work, 'damaged.tga')]);
    await waitForConversion(page, count, 'axe-red.png');
    await page.waitForFunction(() => ![...document.querySelectorAll('#pictures button')].some((button) => button.textContent.includes('converting')));
    await check('several listed, one refused');
    writeFileSync(join(work, 'axe-notpicture.png'), 'Not a picture at all, but long enough to hold a TGA header.\n');
    await convert(page, join(work, 'axe-notpicture.png'));
    await check('a refusal shown');
    await convert(page, join(process.env.WORKBENCH_EXAMPLES, 'test-card.tga'), {width: 4000, height: 4004, fit: 'stretch'});
    assert.ok(await page.isVisible('#confirm-large'));
    await check('a very large picture waiting for a yes');
    await close();
  });

  test('the picture frames take the focus and scroll by the arrow keys, the list keeps it on the chosen entry, and a question takes it as it appears', async () => {
    const {page, close} = await openPage();
    const wide = writePng('focus-wide.png', 2000, 40, (x) => [x & 255, 0, 0, 255]);
    await convert(page, wide);
    // Each frame named by its caption, reached by Tab after the zoom, its
    // ring drawn, and scrolled by the arrow keys.
    assert.deepEqual(await page.$$eval('.frame', (frames) => frames.map((frame) => [frame.tabIndex, frame.getAttribute('role'),
      document.getElementById(frame.getAttribute('aria-labelledby')).textContent.split(',')[0]])),
    [[0, 'group', 'The picture placed on the display'], [0, 'group', 'What memory will show']]);
    await page.focus('#zoom');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.deepEqual(await page.evaluate(() => {
      const frame = document.activeElement;
      return [frame === document.getElementById('preview').parentElement, getComputedStyle(frame).outlineStyle, frame.scrollLeft];
    }), [true, 'solid', 0]);
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => document.activeElement.scrollLeft > 0);
    // An entry chosen, by a click or by the keyboard, keeps the focus, and
    // keeps it while the list is made again as results come in.
    const names = ['focus-a.png', 'focus-b.png', 'focus-c.png'];
    let count = await conversions(page);
    await page.setInputFiles('#picture', names.map((name, n) => writePng(name, 16 + 16 * n, 8, () => [0, 80 * n, 0, 255])));
    await waitForConversion(page, count, 'focus-a.png');
    const focused = () => page.evaluate(() => (document.activeElement.closest('#pictures') ? document.activeElement.textContent.split(':')[0] : document.activeElement.tagName));
    count = await conversions(page);
    await page.click('#pictures li:nth-child(2) button');
    await waitForConversion(page, count, 'focus-b.png');
    assert.equal(await focused(), 'focus-b.png');
    await page.keyboard.press('Tab');
    count = await conversions(page);
    await page.keyboard.press('Enter');
    await waitForConversion(page, count, 'focus-c.png');
    assert.equal(await focused(), 'focus-c.png');
    count = await conversions(page);
    await page.evaluate(() => {
      const dither = document.getElementById('dither');
      dither.value = 'bayer4';
      dither.dispatchEvent(new Event('change'));
    });
    await waitForConversion(page, count, 'focus-c.png');
    await page.waitForFunction(() => ![...document.querySelectorAll('#pictures button')].some((button) => button.textContent.includes('converting')));
    assert.equal(await focused(), 'focus-c.png');
    // A download focused as a change of setting takes it back keeps the
    // focus, and is offered again there.
    await page.focus('#download-hex');
    count = await conversions(page);
    await page.$eval('#dither', (list) => {
      list.value = 'bayer4';
      list.dispatchEvent(new Event('change', {bubbles: true}));
    });
    assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.activeElement.getAttribute('aria-disabled')]),
      ['download-hex', 'true']);
    await waitForConversion(page, count, 'focus-c.png');
    assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.activeElement.hasAttribute('href')]), ['download-hex', true]);
    // A picture chosen that would be very large: the question takes the
    // focus; answered, it goes, leaving the focus where the answer will be.
    await page.fill('#width', '4000');
    await page.fill('#height', '4004');
    await page.selectOption('#fit', 'stretch');
    await page.waitForSelector('#confirm-large', {state: 'visible'});
    // Asked while the user is at a setting, it leaves the focus there.
    assert.ok(await page.evaluate(() => document.getElementById('controls').contains(document.activeElement)));
    await page.evaluate(() => document.activeElement.blur());
    count = await conversions(page);
    await page.setInputFiles('#picture', wide);
    await waitForConversion(page, count, 'focus-wide.png');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'confirm-large');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#confirm-large', {state: 'hidden'});
    assert.ok(await page.evaluate(() => document.activeElement === document.getElementById('preview').parentElement));
    await close();
  });

  test('on a phone and a tablet what memory will show stays in sight while the settings scroll, and on a wide screen the page takes the width and fit fills the frame', async () => {
    const sample = join(process.env.WORKBENCH_EXAMPLES, 'test-card.tga');
    for (const [width, height] of [[360, 640], [768, 1024], [1920, 1080]]) {
      const {page, close} = await openPage({width, height});
      await convert(page, sample);
      const what = `${width} × ${height}`;
      // Each control brought into view from the top of the page, as
      // scrolling down to it would: it is clear to use, and what memory
      // will show is whole in sight (beside it or below it).
      for (const id of ['width', 'dither', 'rotate', 'contrast', 'reset', 'status', 'download-hex', 'download-tga', 'zoom']) {
        const seen = await page.evaluate((id) => {
          const control = document.getElementById(id);
          window.scrollTo(0, 0);
          control.scrollIntoView({block: 'nearest'});
          const box = control.getBoundingClientRect();
          const view = document.getElementById('preview').getBoundingClientRect();
          return {clear: document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2) === control,
            inSight: view.top >= 0 && view.bottom <= window.innerHeight + 1 && view.height > 100};
        }, id);
        assert.ok(seen.clear, `${what}: #${id} is covered`);
        if (!['status', 'download-hex', 'download-tga', 'zoom'].includes(id)) assert.ok(seen.inSight, `${what}: memory's view is out of sight at #${id}`);
      }
      if (origin === 'http' && process.env.WORKBENCH_SCREENSHOT) {
        await page.$eval('#dither', (control) => control.scrollIntoView({block: 'center'}));
        await page.screenshot({path: process.env.WORKBENCH_SCREENSHOT.replace(/\.png$/, `-${width}x${height}.png`)});
      }
      await page.selectOption('#zoom', 'fit');
      const layout = await page.evaluate(() => {
        const canvas = document.getElementById('preview');
        const frame = canvas.parentElement;
        return {page: document.documentElement.scrollWidth, window: window.innerWidth, main: document.querySelector('main').getBoundingClientRect().width,
          canvas: canvas.getBoundingClientRect().toJSON(), room: frame.parentElement.clientWidth - 2, tall: Number.parseFloat(getComputedStyle(frame).maxHeight) - 2};
      });
      assert.equal(layout.page, layout.window, `${what}: the page is wider than the window`);
      assert.ok(layout.main > layout.window * 0.9, `${what}: the page leaves the window's width unused`);
      // Fit: as large as the frame's room allows, whole.
      const filled = Math.max(layout.canvas.width / layout.room, layout.canvas.height / layout.tall);
      assert.ok(filled > 0.99 && filled < 1.01, `${what}: fit fills ${filled} of the frame`);
      if (width > 1800) assert.ok(layout.canvas.width > 700, `${what}: fit gives ${layout.canvas.width} px`);
      await close();
    }
  });

  test('cancel stops a conversion: the busy sign goes, nothing is offered, and a later setting change converts again', async () => {
    const {page, close} = await openPage();
    const png = writePng('photo-cancel.png', 4000, 3000, (x, y) => [(x * 3) & 255, y & 255, (x ^ y) & 255, 255]);
    assert.ok(!await page.isVisible('#cancel'), 'offered with nothing to cancel');
    await page.evaluate(() => {
      document.getElementById('background').value = '#000000';
      document.getElementById('dither').value = 'bayer8';
    });
    const count = await conversions(page);
    await page.setInputFiles('#picture', png);
    await page.click('#cancel');
    assert.ok(await page.isHidden('#busy'));
    assert.ok(await page.isHidden('#cancel'));
    assert.equal(await page.evaluate(() => document.activeElement.id), 'picture', 'the focus is lost with the button');
    assert.match(await page.textContent('#status'), /^cancelled: change a setting or choose a picture to convert again$/);
    // Nothing of the cancelled job arrives afterwards.
    await page.waitForTimeout(3000);
    assert.equal(await conversions(page), count);
    for (const id of ['download-hex', 'download-tga']) {
      assert.equal(await page.getAttribute(`#${id}`, 'href'), null, id);
      assert.equal(await page.getAttribute(`#${id}`, 'aria-disabled'), 'true', id);
    }
    assert.ok(await page.isHidden('#first-records'));
    // Escape stops one as the button does, wherever the focus is.
    await page.selectOption('#dither', 'atkinson');
    await page.waitForSelector('#cancel', {state: 'visible'});
    await page.focus('#width');
    await page.keyboard.press('Escape');
    assert.ok(await page.isHidden('#busy'));
    assert.match(await page.textContent('#status'), /^cancelled: /);
    assert.equal(await conversions(page), count);
    await page.selectOption('#dither', 'none');
    await page.waitForSelector('#cancel', {state: 'visible'});
    await waitForConversion(page, count, 'photo-cancel.png');
    assert.ok(await page.isHidden('#cancel'));
    const expected = tgaprepare(png, ['--background', '#000000', '--dither', 'none'], 'hex');
    const hex = await download(page, 'download-hex');
    assert.ok(hex.bytes.equals(expected), 'the hex file is not tgaprepare\'s');
    // Memory's view is the whole picture reduced 2 x each way: the red and
    // green of a view's pixel (the blue is noise) are those of the 2 x 2
    // pixels it stands for. The pointer still names each pixel of the whole
    // picture, an odd one too.
    assert.equal(await page.getAttribute('#preview', 'data-scale'), '2');
    const byteAt = (x, y) => {
      const at = y * 4000 + x;
      const line = expected.toString('latin1', Math.floor(at / 16) * 63, Math.floor(at / 16) * 63 + 61);
      return Number.parseInt(line.slice(14 + 3 * (at % 16), 16 + 3 * (at % 16)), 16);
    };
    const viewed = [[150, 75], [1900, 1400]];
    // Only these pixels of the view are read: all of them would be slow to
    // hand over.
    const view = await page.evaluate(async (viewed) => {
      const canvas = document.getElementById('preview');
      const copy = new OffscreenCanvas(canvas.width, canvas.height);
      const context = copy.getContext('2d');
      context.drawImage(await createImageBitmap(canvas), 0, 0);
      return viewed.map(([x, y]) => Array.from(context.getImageData(x, y, 1, 1).data));
    }, viewed);
    for (const [index, [x, y]] of viewed.entries()) {
      const block = [[0, 0], [1, 0], [0, 1], [1, 1]].map(([dx, dy]) => widen(byteAt(2 * x + dx, 2 * y + dy)));
      for (const channel of [0, 1]) {
        const mean = block.reduce((sum, colour) => sum + colour[channel], 0) / 4;
        const got = view[index][channel];
        assert.ok(Math.abs(got - mean) <= 40, `the view's (${x}, ${y}) is ${got}, not about ${mean}`);
      }
    }
    await page.$eval('#preview', (canvas) => canvas.scrollIntoView({block: 'start', inline: 'start'}));
    const box = await page.locator('#preview').boundingBox();
    const [x, y] = [301, 151];
    await page.mouse.move(box.x + x + 0.5, box.y + y + 0.5);
    const address = y * 4000 + x;
    const byte = byteAt(x, y).toString(16).toUpperCase().padStart(2, '0');
    await page.waitForFunction(() => document.getElementById('pointed').textContent !== '');
    assert.equal(await page.textContent('#pointed'), `address 0x${address.toString(16).toUpperCase().padStart(8, '0')}: byte 0x${byte} (x ${x}, y ${y})`);
    await close();
  });

  test('a picture pasted on the page converts as pasted.png, and one pasted into a size field or a paste of text is left alone', async () => {
    const {page, close} = await openPage();
    const png = writePng('paste-me.png', 40, 20, (x, y) => [x * 6, y * 12, (x * y) & 255, 255]);
    await page.evaluate(() => {
      document.getElementById('background').value = '#000000';
      document.getElementById('dither').value = 'none';
    });
    // A paste of the picture as the clipboard holds it: a file named by its
    // kind. Returns whether the page took it (prevented the browser's own).
    const paste = (selector, name, text) => page.evaluate(({selector, name, text, base64}) => {
      const transfer = new DataTransfer();
      if (name) transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name, {type: 'image/png'}));
      if (text) transfer.setData('text/plain', text);
      const target = document.querySelector(selector);
      target.focus();
      return !target.dispatchEvent(new ClipboardEvent('paste', {clipboardData: transfer, bubbles: true, cancelable: true}));
    }, {selector, name, text, base64: readFileSync(png).toString('base64')});
    let count = await conversions(page);
    assert.equal(await paste('body', 'image.png'), true);
    await waitForConversion(page, count, 'pasted.png');
    assert.deepEqual(await page.$eval('#picture', (field) => [...field.files].map((file) => file.name)), ['pasted.png']);
    const hex = await download(page, 'download-hex');
    assert.equal(hex.name, 'pasted.hex');
    assert.ok(hex.bytes.equals(tgaprepare(png, ['--background', '#000000', '--dither', 'none'], 'hex')), 'the hex file is not tgaprepare\'s');
    assert.equal((await download(page, 'download-tga')).name, 'pasted.tga');
    // Into the width field, the paste is the field's; text pasted on the
    // page is nothing to convert.
    count = await conversions(page);
    assert.equal(await paste('#width', 'image.png'), false);
    assert.equal(await paste('body', null, '64'), false);
    await page.waitForTimeout(1000);
    assert.equal(await conversions(page), count);
    assert.ok(await page.isHidden('#busy'));
    assert.equal(await page.inputValue('#width'), '');
    await close();
  });

  test('the first records are shown as tgahex writes them, emptied for a refusal, and copy-records copies them', async () => {
    const {page, close} = await openPage();
    if (origin === 'http') await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], {origin: new URL(pageUrl).origin});
    const png = writePng('records.png', 48, 20, (x, y) => [x * 5, y * 12, (x + y) * 4, 255]);
    await convert(page, png, {fit: 'none'});
    const hex = await download(page, 'download-hex');
    const lines = hex.bytes.toString('latin1').split('\r\n');
    await page.waitForSelector('#records', {state: 'visible'});
    const shown = await page.textContent('#records');
    assert.equal(shown.split('\n')[0], lines[0]);
    assert.equal(shown, lines.slice(0, 16).join('\n'));
    assert.equal(await page.textContent('#records-more'), '… and 44 more records');
    await page.click('#copy-records');
    await page.waitForFunction(() => document.getElementById('copy-said').textContent !== '');
    const said = await page.textContent('#copy-said');
    if (origin === 'http') {
      assert.equal(said, 'copied');
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), shown);
    } else {
      // From file:// the browser may keep the clipboard from the page: the
      // records are copied or left selected.
      assert.match(said, /^(copied|selected: copy them with Ctrl\+C)$/);
      if (said !== 'copied') assert.equal(await page.evaluate(() => getSelection().toString()), shown);
    }
    // A file that is no picture leaves no records.
    const text = join(work, 'records-notes.png');
    writeFileSync(text, 'Not a picture at all\n');
    await convert(page, text);
    assert.equal(await page.textContent('#records'), '');
    assert.ok(await page.isHidden('#first-records'));
    assert.ok(await page.isDisabled('#copy-records'));
    await close();
  });

  test('the pointer over memory\'s view says the address and byte of the pixel under it, padding too', async () => {
    const {page, close} = await openPage();
    // 40 wide is padded to 48 with the background: an address counts the
    // padded width.
    const png = writePng('pointed.png', 40, 20, (x, y) => [(x * 37) & 255, (y * 53) & 255, (x * y * 7) & 255, 255]);
    await convert(page, png, {fit: 'none', background: '#3060c0'});
    await page.selectOption('#zoom', '4');
    const bytes = recordBytes((await download(page, 'download-hex')).bytes);
    const box = await page.locator('#preview').boundingBox();
    assert.deepEqual([box.width, box.height], [192, 80]);
    const words = (x, y) => `address 0x${(y * 48 + x).toString(16).toUpperCase().padStart(8, '0')}: byte 0x${
      bytes[y * 48 + x].toString(16).toUpperCase().padStart(2, '0')} (x ${x}, y ${y})`;
    for (const [x, y] of [[0, 0], [37, 13], [39, 19], [45, 2], [47, 19]]) {
      await page.mouse.move(box.x + x * 4 + 2, box.y + y * 4 + 2);
      await page.waitForFunction((expected) => document.getElementById('pointed').textContent === expected, words(x, y));
    }
    assert.equal(await page.getAttribute('#pointed', 'aria-live'), 'off');
    await page.mouse.move(box.x + box.width + 20, box.y + box.height + 20);
    await page.waitForFunction(() => document.getElementById('pointed').textContent === '');
    await close();
  });

  test('five 4000 × 3000 pictures are zipped off the page: it says so with its progress, no task is over 200 ms, and the zip holds what tgaprepare writes', async () => {
    const {page, close} = await openPage();
    const paths = [1, 2, 3, 4, 5].map((n) => writePng(`photo-${n}.png`, 4000, 3000, (x, y) => [(x * n) & 255, (y + 40 * n) & 255, (x ^ y) & 255, 255]));
    await page.evaluate(() => {
      for (const [id, value] of [['fit', 'contain'], ['background', '#000000'], ['dither', 'none']]) document.getElementById(id).value = value;
      globalThis.longTasks = [];
      new PerformanceObserver((list) => globalThis.longTasks.push(...list.getEntries().map((entry) => entry.duration)))
        .observe({type: 'longtask', buffered: false});
      // What the busy sign said while the zip was made.
      globalThis.zipProgress = [];
      const busy = document.getElementById('busy');
      new MutationObserver(() => {
        if (!busy.hidden && busy.textContent.startsWith('making the zip…')) globalThis.zipProgress.push(document.getElementById('progress').value);
      }).observe(busy, {subtree: true, childList: true, characterData: true, attributes: true});
    });
    await page.setInputFiles('#picture', paths);
    await page.waitForSelector('#download-zip[aria-disabled="false"]', {timeout: 240000});
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 200))));
    const {longTasks, zipProgress} = await page.evaluate(() => ({longTasks: globalThis.longTasks, zipProgress: globalThis.zipProgress}));
    console.log(`# five 4000 × 3000 converted and zipped; main-thread tasks over 50 ms: ${JSON.stringify(longTasks.map(Math.round))}`);
    assert.ok(longTasks.every((duration) => duration <= 200), `tasks of ${longTasks} ms`);
    assert.ok(zipProgress.some((value) => value > 0 && value < 1), `the zip's progress: ${zipProgress}`);
    assert.ok(await page.isHidden('#busy'));
    assert.equal(await page.textContent('#download-zip'), 'Download all as tgahex-pictures.zip');
    const members = unzipped((await download(page, 'download-zip')).bytes);
    assert.deepEqual(Object.keys(members), [1, 2, 3, 4, 5].flatMap((n) => [`photo-${n}.hex`, `photo-${n}-prepared.tga`]));
    for (const [index, path] of paths.entries()) {
      const options = ['--background', '#000000', '--dither', 'none'];
      assert.ok(Buffer.from(members[`photo-${index + 1}.hex`]).equals(tgaprepare(path, options, 'hex')), `photo-${index + 1}.hex`);
      assert.ok(Buffer.from(members[`photo-${index + 1}-prepared.tga`]).equals(tgaprepare(path, options, 'tga')), `photo-${index + 1}-prepared.tga`);
    }
    await close();
  });

  test('the zip of rose.png and rose.tga holds neither name and pairs their files, and says which pictures it is without and why', async () => {
    const {page, close} = await openPage();
    const files = [
      ['rose.png', encodePng(32, 16, paint(32, 16, (x) => [x * 8, 0, 255 - x * 8, 255]))],
      ['rose.tga', readFileSync(join(work, 'true_colour_24.tga'))],
      // Over 16 million pixels: it waits for its yes.
      ['big.png', encodePng(4100, 4000, paint(4100, 4000, () => [20, 40, 60, 255]))],
      ['notes.png', Buffer.from('not a picture\n')],
    ];
    await page.evaluate((files) => {
      const transfer = new DataTransfer();
      for (const [name, base64] of files) transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
      document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
    }, files.map(([name, bytes]) => [name, Buffer.from(bytes).toString('base64')]));
    await page.waitForSelector('#download-zip[aria-disabled="false"]');
    assert.equal(await page.textContent('#download-zip'), 'Download all as tgahex-pictures.zip (without big.png, notes.png: see missing.txt in it)');
    const members = unzipped((await download(page, 'download-zip')).bytes);
    assert.deepEqual(Object.keys(members), ['rose.png.hex', 'rose.png-prepared.tga', 'rose.tga.hex', 'rose.tga-prepared.tga', 'missing.txt']);
    const missing = Buffer.from(members['missing.txt']).toString('utf8').split('\n');
    assert.match(missing[0], /^big\.png: waiting for its yes/);
    assert.match(missing[1], /^notes\.png: \S/);
    assert.equal(missing[2], '');
    // Each pair is one picture's: its hex file is what tgahex writes for its
    // prepared TGA, and the PNG's prepared TGA is 32 wide, the TGA's 48.
    const directory = mkdtempSync(join(work, 'roses-'));
    for (const [stem, width] of [['rose.png', 32], ['rose.tga', 48]]) {
      const tgaName = `${stem}-prepared.tga`;
      writeFileSync(join(directory, tgaName), members[tgaName]);
      assert.equal(tgaSize(Buffer.from(members[tgaName]))[0], width, tgaName);
      const expected = tgahex(directory, tgaName);
      assert.equal(expected.status, 0, tgaName);
      assert.ok(Buffer.from(members[`${stem}.hex`]).equals(expected.hex), `${stem}.hex differs from tgahex's`);
    }
    await close();
  });

  test('a large PNG cut short is read in the worker: no task over 100 ms, and it converts with a warning', async () => {
    const {page, close} = await openPage();
    const whole = encodePng(4000, 3000, paint(4000, 3000, (x, y) => [x & 255, y & 255, (x + y) & 255, 255]));
    const path = join(work, 'cut-4000.png');
    writeFileSync(path, whole.subarray(0, Math.floor(whole.length * 0.6)));
    await page.evaluate(() => {
      globalThis.longTasks = [];
      new PerformanceObserver((list) => globalThis.longTasks.push(...list.getEntries().map((entry) => entry.duration)))
        .observe({type: 'longtask', buffered: false});
    });
    assert.equal(await convert(page, path), 'tga 4000 3000 24');
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 200))));
    const longTasks = await page.evaluate(() => globalThis.longTasks);
    console.log(`# a cut 4000 × 3000 PNG; main-thread tasks over 50 ms: ${JSON.stringify(longTasks.map(Math.round))}`);
    assert.ok(longTasks.every((duration) => duration <= 100), `tasks of ${longTasks} ms`);
    assert.match(await page.textContent('#warning'), /^cut-4000\.png: the file looks cut short/);
    await close();
  });
});

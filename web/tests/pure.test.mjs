// The workbench's pure functions (workbench_pure.js, at WORKBENCH_PURE),
// under node, with cases worked out by hand.
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {createRequire} from 'node:module';

const pure = createRequire(import.meta.url)(process.env.WORKBENCH_PURE);

// The levels that memory shows: red and blue round(v x 255 / 7), green
// v x 85.
const threeBitLevels = [0, 36, 73, 109, 146, 182, 219, 255];
const twoBitLevels = [0, 85, 170, 255];

// The 256 colours as the module hands them to the page: red, green, blue and
// a pad for each 3-2-3 byte RRRGGBBB.
const colours = new Uint8Array(256 * 4);
for (let packed = 0; packed < 256; ++packed) {
  colours.set([threeBitLevels[packed >> 5], twoBitLevels[(packed >> 3) & 3], threeBitLevels[packed & 7], 0], packed * 4);
}

describe('the display', () => {
  test('a field gives a whole number from 1 to 32767, 0 when empty, null for anything else', () => {
    for (const [text, value] of [['', 0], ['  ', 0], ['64', 64], [' 64 ', 64], ['007', 7], ['1', 1], ['32767', 32767],
      ['32768', null], ['99999', null], ['3.9', null], ['12.0', null], ['12px', null], ['1e3', null], ['0', null],
      ['-5', null], ['+5', null], ['abc', null], ['0x10', null]]) {
      assert.equal(pure.fieldValue(text), value, JSON.stringify(text));
    }
    // A width takes only what, padded to whole records, a TGA holds.
    for (const [text, value] of [['32752', 32752], ['32753', null], ['32767', null], ['16', 16]]) {
      assert.equal(pure.fieldValue(text, pure.kLargestWidth), value, text);
    }
  });

  test('an empty side follows the other at the picture\'s proportions', () => {
    for (const [picture, fields, size] of [
      [[32, 16], [0, 0], [32, 16]],
      [[32, 16], [64, 0], [64, 32]],
      [[32, 16], [0, 8], [16, 8]],
      [[32, 16], [10, 10], [10, 10]],
      // Odd sizes round to the nearest whole pixel: 7 x 10 / 3 = 23.3,
      // 3 x 10 / 7 = 4.3, 3 x 3 / 2 = 4.5.
      [[3, 7], [10, 0], [10, 23]],
      [[3, 7], [0, 10], [4, 10]],
      [[2, 3], [3, 0], [3, 5]],
      // A side never rounds away to nothing.
      [[1000, 1], [10, 0], [10, 1]],
      [[1, 1000], [0, 10], [1, 10]],
      // A picture without pixels has no proportions to follow.
      [[0, 5], [0, 0], [0, 5]],
      [[0, 5], [16, 0], [16, 5]],
      [[5, 0], [0, 3], [5, 3]],
    ]) {
      assert.deepEqual(pure.displaySize(...picture, ...fields), size, `${picture} with fields ${fields}`);
    }
  });

  test('the width is padded to whole records of 16', () => {
    for (const [width, padded] of [[0, 0], [1, 16], [15, 16], [16, 16], [17, 32], [70, 80], [300, 304], [32752, 32752],
      [32753, 32768]]) {
      assert.equal(pure.paddedWidth(width, 16), padded, String(width));
    }
  });

  test('an SVG is drawn at the size that the fit places it at once turned, a side left empty rounded up', () => {
    const settings = {width: 0, height: 0, fit: 'contain', enlarge: false, rotate: 0};
    for (const [changed, own, drawn] of [
      [{}, [300, 150], [300, 150]],
      [{width: 64, height: 64}, [8, 8], [8, 8]],
      [{width: 64, height: 64, enlarge: true}, [8, 8], [64, 64]],
      [{width: 64, height: 32, fit: 'cover'}, [10, 10], [64, 64]],
      [{width: 64, height: 32, fit: 'stretch'}, [10, 10], [64, 32]],
      [{width: 40, height: 20, fit: 'none'}, [10, 30], [10, 30]],
      // Turned: the stored picture is drawn so that, turned, it is placed.
      [{width: 60, height: 20, enlarge: true, rotate: 90}, [10, 30], [20, 60]],
      // 7 wide into 3: the display's height, 10 x 3 / 7 = 4.3, rounds up to 5,
      // and the picture placed on it is 3 x 4.
      [{width: 3, enlarge: true}, [7, 10], [3, 4]],
    ]) {
      assert.deepEqual(pure.svgDrawSize(...own, {...settings, ...changed}), drawn, JSON.stringify([changed, own]));
    }
  });

  test('the size list gives each display\'s width and height', () => {
    assert.deepEqual(pure.presetSize('320x240'), [320, 240]);
    assert.equal(pure.presetSize(''), null);
    for (const [size] of pure.kDisplaySizes) {
      const [width, height] = pure.presetSize(size);
      assert.ok(width >= 1 && width <= pure.kLargestSide && height >= 1 && height <= pure.kLargestSide, size);
    }
    for (const size of ['128x64', '160x128', '240x240', '320x240', '480x272', '640x480', '800x480']) {
      assert.ok(pure.kDisplaySizes.some(([listed]) => listed === size), size);
    }
  });
});

describe('the pictures shown', () => {
  test('a picture of more than 2048 x 2048 pixels is shown reduced by the smallest whole factor that fits', () => {
    for (const [width, height, scale] of [[16, 16, 1], [2048, 2048, 1], [4096, 1024, 1], [2049, 2048, 2], [4000, 3000, 2],
      [8000, 6000, 4], [32752, 16, 1], [32752, 32767, 16], [6000, 6000, 3]]) {
      assert.equal(pure.shownScale(width, height), scale, `${width} x ${height}`);
      assert.ok(Math.ceil(width / scale) * Math.ceil(height / scale) <= pure.kShownPixels);
    }
  });
});

describe('the settings as tgaprepare\'s options', () => {
  const settings = {width: 0, height: 0, fit: 'contain', enlarge: false, scaling: 'smooth', rotate: 0, flip: 'none', invert: false,
    brightness: 0, contrast: 0, background: '#ffffff', dither: 'floyd-steinberg'};
  const steps = ['--fit', 'contain', '--scaling', 'smooth', '--rotate', '0', '--flip', 'none'];
  const tone = ['--brightness', '0', '--contrast', '0'];

  test('each setting as its option, in the program\'s words; the size only when a side is given', () => {
    for (const [changed, options] of [
      [{}, [...steps, ...tone, '--background', '#ffffff', '--dither', 'floyd-steinberg']],
      [{width: 320, height: 240}, ['--size', '320x240', ...steps, ...tone, '--background', '#ffffff', '--dither', 'floyd-steinberg']],
      [{width: 320}, ['--size', '320x', ...steps, ...tone, '--background', '#ffffff', '--dither', 'floyd-steinberg']],
      [{height: 64}, ['--size', 'x64', ...steps, ...tone, '--background', '#ffffff', '--dither', 'floyd-steinberg']],
      [{fit: 'cover', scaling: 'nearest', rotate: 270, flip: 'vertical', enlarge: true, invert: true, brightness: -30, contrast: 45,
        background: '#336699', dither: 'blue-noise'},
      ['--fit', 'cover', '--scaling', 'nearest', '--rotate', '270', '--flip', 'vertical', '--enlarge', '--invert', '--brightness', '-30',
        '--contrast', '45', '--background', '#336699', '--dither', 'blue-noise']],
    ]) {
      assert.deepEqual(pure.prepareOptions({...settings, ...changed}), options, JSON.stringify(changed));
    }
  });
});

describe('names and pixel layouts', () => {
  test('names', () => {
    for (const [name, tga] of [['a.tga', true], ['A.TGA', true], ['b.icb', true], ['c.vda', true], ['d.VST', true],
      ['e.tga.png', false], ['tga', false], ['f.targa', false]]) {
      assert.equal(pure.readsAsTga(name), tga, name);
    }
    for (const [name, base] of [['photo.jpg', 'photo'], ['archive.tar.gz', 'archive.tar'], ['.hidden', '.hidden'], ['plain', 'plain']]) {
      assert.equal(pure.baseName(name), base, name);
    }
    for (const [name, path] of [['a.tga', '/work/a.tga'], ['a/b\\c.tga', '/work/a_b_c.tga'], ['', '/work/picture']]) {
      assert.equal(pure.modulePath(name), path, name);
    }
  });

  test('the loader\'s pixels become opaque canvas pixels, and memory its colours', () => {
    const rgba = new Uint8ClampedArray(8);
    pure.rgbaFromBgra(Uint8Array.of(1, 2, 3, 0, 250, 251, 252, 9), rgba);
    assert.deepEqual(Array.from(rgba), [3, 2, 1, 255, 252, 251, 250, 255]);
    const shown = new Uint8ClampedArray(4 * 4);
    pure.widenMemory(Uint8Array.of(0x00, 0xe0, 0x18, 0x29), colours, shown);
    assert.deepEqual(Array.from(shown), [0, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 36, 85, 36, 255]);
  });
});

describe('the words', () => {
  test('counts, singular and plural, with their digits grouped', () => {
    for (const [count, words] of [[0, '0 records'], [1, '1 record'], [2, '2 records'], [999, '999 records'], [1000, '1 000 records'],
      [4800, '4 800 records'], [1234567, '1 234 567 records']]) {
      assert.equal(pure.counted(count, 'record', 'records'), words);
    }
    assert.equal(pure.resultWords(320, 240, 320, 4800), '320 × 240 pixels, 76 800 bytes in 4 800 records');
    assert.equal(pure.resultWords(16, 1, 1, 1), '16 × 1 pixels (padded from 1 column), 16 bytes in 1 record');
    assert.equal(pure.resultWords(80, 10, 70, 50), '80 × 10 pixels (padded from 70 columns), 800 bytes in 50 records');
  });

  test('the prepared TGA is never named as the picture it comes from', () => {
    for (const [name, hex, tga] of [['photo.png', 'photo.hex', 'photo.tga'], ['shot.tga', 'shot.hex', 'shot-prepared.tga'],
      ['SHOT.TGA', 'SHOT.hex', 'SHOT-prepared.tga'], ['old.vda', 'old.hex', 'old.tga'], ['a.tga.png', 'a.tga.hex', 'a.tga.tga']]) {
      const names = pure.outputNames(name);
      assert.deepEqual([names.hex, names.tga], [hex, tga], name);
    }
  });

  test('the files of a zip pair NAME.hex with NAME-prepared.tga, are unique ignoring case and are never a chosen file', () => {
    const pairs = (...stems) => stems.map((stem) => ({hex: `${stem}.hex`, tga: `${stem}-prepared.tga`}));
    for (const [names, stems, note] of [
      [['red.png', 'blue.jpg'], ['red', 'blue'], 'missing.txt'],
      // A base name shared, ignoring case: the full names.
      [['rose.png', 'rose.tga', 'Rose.gif', 'leaf.png'], ['rose.png', 'rose.tga', 'Rose.gif', 'leaf'], 'missing.txt'],
      // The same name twice (from two folders).
      [['a.png', 'A.PNG'], ['a.png', 'A.PNG-2'], 'missing.txt'],
      // Chosen files that a pair or the note would be.
      [['a.png', 'a.hex', 'b.png', 'b-prepared.tga', 'missing.txt'], ['a.png', 'a.hex', 'b-2', 'b-prepared', 'missing'], 'missing-2.txt'],
      [['c-2.png', 'c.png', 'C.hex'], ['c-2', 'c.png', 'C.hex'], 'missing.txt'],
      [['noext', 'noext.png'], ['noext', 'noext.png'], 'missing.txt'],
    ]) {
      const made = pure.zipNames(names);
      assert.deepEqual(made, {pairs: pairs(...stems), note}, names.join(' '));
      const given = [...made.pairs.flatMap((pair) => [pair.hex, pair.tga]), made.note].map((name) => name.toLowerCase());
      assert.equal(new Set(given).size, given.length, names.join(' '));
      assert.ok(names.every((name) => !given.includes(name.toLowerCase())), names.join(' '));
    }
  });

  test('a picture\'s type is told by its first bytes, and a file cut short reaches its rows once its pixels begin', () => {
    const png = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
    const chunk = (name, length) => [0, 0, 0, length, ...[...name].map((letter) => letter.charCodeAt(0)), ...new Array(length).fill(7), 1, 2, 3, 4];
    const ascii = (text) => [...text].map((letter) => letter.charCodeAt(0));
    for (const [bytes, type, rows] of [
      [[...png, ...chunk('IHDR', 13), ...chunk('IDAT', 5)], 'image/png', true],
      [[...png, ...chunk('IHDR', 13), ...chunk('IDAT', 5).slice(0, 9)], 'image/png', true],
      [[...png, ...chunk('IHDR', 13), ...chunk('IDAT', 5).slice(0, 8)], 'image/png', false],
      [[...png, ...chunk('IHDR', 13), ...chunk('IDAT', 0)], 'image/png', false],
      [[...png, ...chunk('IHDR', 13)], 'image/png', false],
      [[0xff, 0xd8, 0xff, 0xe0, 0, 4, 1, 2, 0xff, 0xda, 0, 8, 1], 'image/jpeg', true],
      [[0xff, 0xd8, 0xff, 0xe0, 0, 4, 1, 2, 0xff, 0xdb], 'image/jpeg', false],
      [ascii('GIF89a'), 'image/gif', true],
      [[...ascii('RIFF'), 0, 0, 0, 0, ...ascii('WEBPVP8 ')], 'image/webp', true],
      [ascii('BM'), 'image/bmp', true],
      [[0, 0, 0, 28, ...ascii('ftypavif')], 'image/avif', true],
      [ascii('II*\0'), null, false],
      [[], null, false],
    ]) {
      assert.equal(pure.pictureType(new Uint8Array(bytes)), type, JSON.stringify(bytes));
      assert.equal(pure.holdsRows(new Uint8Array(bytes)), rows, JSON.stringify(bytes));
    }
  });

  test('a PNG without IEND and a JPEG without its end marker look cut short', () => {
    const png = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
    const iend = [0, 0, 0, 0, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82];
    const jpeg = [0xff, 0xd8, 0xff, 0xe0, 1, 2, 3];
    for (const [bytes, cut] of [[[...png, 1, 2, 3, ...iend], false], [[...png, 1, 2, 3], true], [[...png, ...iend.slice(0, 8)], true],
      [[...jpeg, 0xff, 0xd9], false], [[...jpeg, 0xff, 0xd9, 0, 0], false], [jpeg, true], [[...jpeg, 0xff], true],
      [[0x42, 0x4d, 1, 2], false], [[], false]]) {
      assert.equal(pure.cutShortWarning(new Uint8Array(bytes)) !== '', cut, JSON.stringify(bytes));
    }
  });

  test('the size a header declares, and a file that the browser cannot read in plain words', () => {
    const big = (value, count) => Array.from({length: count}, (_, i) => (value >> (8 * (count - 1 - i))) & 255);
    const little = (value, count) => Array.from({length: count}, (_, i) => Math.floor(value / 256 ** i) & 255);
    const png = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, ...[...'IHDR'].map((c) => c.charCodeAt(0))];
    const bytes = (text) => [...text].map((c) => c.charCodeAt(0));
    for (const [what, header, size] of [
      ['PNG', [...png, ...big(100000, 4), ...big(70000, 4)], {width: 100000, height: 70000}],
      ['GIF', [...bytes('GIF89a'), ...little(320, 2), ...little(240, 2)], {width: 320, height: 240}],
      // Stored top row first: a negative height.
      ['BMP', [...bytes('BM'), ...Array(16).fill(0), ...little(64, 4), ...little(2 ** 32 - 48, 4)], {width: 64, height: 48}],
      ['WebP', [...bytes('RIFF'), 0, 0, 0, 0, ...bytes('WEBPVP8X'), ...Array(8).fill(0), ...little(1919, 3), ...little(1079, 3)],
        {width: 1920, height: 1080}],
      // An APP1 segment of 4 bytes, then the frame header.
      ['JPEG', [0xff, 0xd8, 0xff, 0xe1, 0, 6, 1, 2, 3, 4, 0xff, 0xc2, 0, 17, 8, ...big(600, 2), ...big(800, 2), 3], {width: 800, height: 600}],
      ['PNG cut in its header', png, null],
      ['text', bytes('Not a picture at all'), null]]) {
      assert.deepEqual(pure.declaredSize(new Uint8Array(header)), size, what);
    }
    for (const [shown, size, words] of [
      ['', null, /^it is not a picture: /],
      ['an ELF file', null, /^it is an ELF file, not a picture$/],
      ['a PNG picture', {width: 100000, height: 100000}, /^it is a PNG picture of 100000 × 100000 pixels, too large for this browser, which reads at most 268 435 456 pixels/],
      ['a PNG picture', {width: 40000, height: 2}, /^it is a PNG picture of 40000 × 2 pixels, too large/],
      ['a PNG picture', {width: 16, height: 16}, /^it is a PNG picture, but one that this browser cannot read \(it may be damaged\); tgaprepare reads it/],
      ['an ICO icon', null, /tgaprepare reads it/],
      ['a TIFF picture', {width: 16, height: 16}, /^it is a TIFF picture, which this browser cannot read: convert it to PNG first/]]) {
      assert.match(pure.unreadWords(shown, size), words, `${shown} ${JSON.stringify(size)}`);
    }
  });
});

describe('the crop', () => {
  const settings = {width: 0, height: 0, fit: 'contain', enlarge: false, scaling: 'smooth', rotate: 90, flip: 'horizontal', invert: false,
    brightness: 0, contrast: 0, background: '#ffffff', dither: 'floyd-steinberg'};

  test('the four fields give the crop, nothing for all empty, or the fields that are wrong', () => {
    const fields = (left, top, width, height) => ({left, top, width, height});
    for (const [texts, value] of [
      [fields('', '', '', ''), null],
      [fields(' ', '', '  ', ''), null],
      [fields('5', '7', '20', '10'), {crop: {x: 5, y: 7, width: 20, height: 10}}],
      [fields('', '', '1', '1'), {crop: {x: 0, y: 0, width: 1, height: 1}}],
      [fields(' 0 ', '007', '65535', '65535'), {crop: {x: 0, y: 7, width: 65535, height: 65535}}],
      // A width and a height are needed once any field is filled.
      [fields('5', '', '', ''), {invalid: ['width', 'height']}],
      [fields('', '', '20', ''), {invalid: ['height']}],
      [fields('-1', '1.5', '0', '65536'), {invalid: ['left', 'top', 'width', 'height']}],
      [fields('1e3', '+2', '10', '10'), {invalid: ['left', 'top']}],
      [fields('0', '0', '0x10', '12px'), {invalid: ['width', 'height']}],
    ]) {
      assert.deepEqual(pure.cropValue(texts), value, JSON.stringify(texts));
    }
  });

  test('a crop is tgaprepare\'s --crop WxH+X+Y, after the turn and the flip', () => {
    assert.deepEqual(pure.prepareOptions({...settings, crop: {x: 5, y: 0, width: 20, height: 10}}),
      ['--fit', 'contain', '--scaling', 'smooth', '--rotate', '90', '--flip', 'horizontal', '--crop', '20x10+5+0', '--brightness', '0',
        '--contrast', '0', '--background', '#ffffff', '--dither', 'floyd-steinberg']);
    assert.ok(!pure.prepareOptions({...settings, crop: null}).includes('--crop'));
  });

  test('the placed picture is the crop\'s size, or none when the crop reaches past the picture', () => {
    for (const [turned, crop, size] of [
      [[30, 20], null, [30, 20]],
      [[30, 20], {x: 0, y: 0, width: 30, height: 20}, [30, 20]],
      [[30, 20], {x: 29, y: 19, width: 1, height: 1}, [1, 1]],
      [[30, 20], {x: 10, y: 5, width: 20, height: 15}, [20, 15]],
      [[30, 20], {x: 11, y: 5, width: 20, height: 15}, null],
      [[30, 20], {x: 0, y: 6, width: 20, height: 15}, null],
      [[30, 20], {x: 0, y: 0, width: 31, height: 1}, null],
    ]) {
      assert.deepEqual(pure.croppedSize(...turned, crop), size, JSON.stringify(crop));
    }
    assert.equal(pure.cropPastWords('rose.png', {x: 11, y: 5, width: 20, height: 15}, 30, 20),
      'rose.png: the crop 20x15+11+5 (left 11, top 5, 20 × 15) reaches past this picture, which is 30 × 20 once turned: give a crop within it');
  });

  test('a cropped SVG is drawn at its own size, in whose pixels the crop is counted', () => {
    const display = {...settings, width: 64, height: 64, rotate: 0};
    assert.deepEqual(pure.svgDrawSize(100, 50, display), [64, 32]);
    assert.deepEqual(pure.svgDrawSize(100, 50, {...display, crop: {x: 0, y: 0, width: 10, height: 10}}), [100, 50]);
  });
});

describe('pasting, the records as text and the pixel under the pointer', () => {
  test('a pasted picture that the clipboard names by its kind alone is named pasted, with its type\'s extension', () => {
    for (const [name, type, index, count, expected] of [
      ['image.png', 'image/png', 0, 1, 'pasted.png'],
      ['image.jpg', 'image/jpeg', 0, 1, 'pasted.jpg'],
      ['', 'image/webp', 0, 1, 'pasted.webp'],
      ['image', '', 0, 1, 'pasted'],
      ['image.tga', '', 0, 1, 'pasted.tga'],
      ['image.png', 'image/png', 1, 2, 'pasted-2.png'],
      // A file copied in a file manager keeps its name.
      ['rose.png', 'image/png', 0, 1, 'rose.png'],
      ['image-1.png', 'image/png', 0, 1, 'image-1.png']]) {
      assert.equal(pure.pastedName(name, type, index, count), expected, `${name} ${type}`);
    }
  });

  test('a point of a view, reduced or zoomed, is the pixel of the whole picture under it, and off it null', () => {
    // Shown at 4 x 4 screen pixels a pixel.
    assert.deepEqual(pure.pointedPixel(13.5, 6, {width: 192, height: 80}, {width: 48, height: 20}, 48, 20), [3, 1]);
    // Reduced 3 x from 7 x 5 to 3 x 2, which spans 9 x 6, shown at 1 x.
    assert.deepEqual(pure.pointedPixel(6.5, 4.2, {width: 9, height: 6}, {width: 9, height: 6}, 7, 5), [6, 4]);
    for (const [x, y] of [[7.5, 1], [1, 5.5], [-0.5, 1], [1, -1]]) {
      assert.equal(pure.pointedPixel(x, y, {width: 9, height: 6}, {width: 9, height: 6}, 7, 5), null, `${x}, ${y}`);
    }
    assert.equal(pure.pointedPixel(0, 0, {width: 0, height: 0}, {width: 0, height: 0}, 0, 0), null);
  });

  test('a record line gives its address and bytes, anything else null; the words say both in hex', () => {
    const line = `+ 10 000001F0 ${Array.from({length: 16}, (_, i) => (0xb0 + i).toString(16).toUpperCase()).join(' ')}\r\n`;
    assert.deepEqual(pure.recordOf(line), {address: 0x1f0, bytes: Array.from({length: 16}, (_, i) => 0xb0 + i)});
    for (const bad of ['', '\r\n', '+ 10 000001F0 B0 B1', 'x 10 000001F0 B0', '+ 02 00000000 b0 b1', '+ 01 0000000G 00']) {
      assert.equal(pure.recordOf(bad), null, JSON.stringify(bad));
    }
    assert.equal(pure.pointedWords(115, 12, 0x1f3, 0xb6), 'address 0x000001F3: byte 0xB6 (x 115, y 12)');
  });

  test('the first records are the head\'s lines without their ends, with how many more there are', () => {
    const lines = Array.from({length: 3}, (_, n) => `+ 10 ${(n * 16).toString(16).padStart(8, '0')} 00`);
    const head = lines.map((line) => `${line}\r\n`).join('');
    assert.deepEqual(pure.firstRecords(head, 4800, 2), {text: lines.slice(0, 2).join('\n'), more: '… and 4 798 more records'});
    assert.deepEqual(pure.firstRecords(head, 4, 16), {text: lines.join('\n'), more: '… and 1 more record'});
    assert.deepEqual(pure.firstRecords(head, 3, 16), {text: lines.join('\n'), more: ''});
  });
});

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
const nearest = pure.nearestLevels(colours);

// A picture of RGBA pixels, every alpha 255, from [red, green, blue] each.
const picture = (pixels) => new Uint8ClampedArray(pixels.flatMap((pixel) => [...pixel, 255]));
const pixelsOf = (rgba) => Array.from({length: rgba.length / 4}, (_, n) => Array.from(rgba.subarray(n * 4, n * 4 + 3)));

describe('the display', () => {
  test('a field gives a whole number from 1 to 32767, 0 when empty, null for anything else', () => {
    for (const [text, value] of [['', 0], ['  ', 0], ['64', 64], [' 64 ', 64], ['007', 7], ['1', 1], ['32767', 32767],
      ['32768', null], ['99999', null], ['3.9', null], ['12.0', null], ['12px', null], ['1e3', null], ['0', null],
      ['-5', null], ['+5', null], ['abc', null], ['0x10', null]]) {
      assert.equal(pure.fieldValue(text), value, JSON.stringify(text));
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

  test('each fit places the picture as it says', () => {
    for (const [fit, picture, display, place] of [
      ['stretch', [30, 10], [16, 32], [0, 0, 16, 32]],
      ['stretch', [3, 5], [7, 7], [0, 0, 7, 7]],
      // Contain: the whole picture, as large as fits, centred.
      ['contain', [32, 16], [32, 32], [0, 8, 32, 16]],
      ['contain', [32, 16], [64, 64], [0, 16, 64, 32]],
      ['contain', [3, 5], [10, 10], [2, 0, 6, 10]],
      // 16 / 7 is the scale: 3 x 16 / 7 = 6.9 rows, 9 left over.
      ['contain', [7, 3], [16, 16], [0, 4, 16, 7]],
      ['contain', [1000, 1], [10, 10], [0, 4, 10, 1]],
      // Cover: the display filled, the rest cut off on both sides.
      ['cover', [32, 16], [16, 16], [-8, 0, 32, 16]],
      ['cover', [32, 16], [64, 64], [-32, 0, 128, 64]],
      // 10 / 3 is the scale: 5 x 10 / 3 = 16.7 rows, 7 cut off.
      ['cover', [3, 5], [10, 10], [0, -4, 10, 17]],
      // None: the picture's own size, centred.
      ['none', [70, 10], [70, 10], [0, 0, 70, 10]],
      ['none', [32, 16], [48, 32], [8, 8, 32, 16]],
      ['none', [5, 3], [16, 8], [5, 2, 5, 3]],
      ['none', [40, 40], [16, 16], [-12, -12, 40, 40]],
      ['none', [3, 3], [16, 16], [6, 6, 3, 3]],
    ]) {
      const [x, y, width, height] = place;
      assert.deepEqual(pure.placement(fit, ...picture, ...display), {x, y, width, height}, `${fit} ${picture} on ${display}`);
    }
  });

  test('contain without enlarging shrinks a larger picture and leaves a smaller one at its own size', () => {
    for (const [picture, display, place] of [
      [[32, 16], [64, 64], [16, 24, 32, 16]],
      [[32, 16], [32, 32], [0, 8, 32, 16]],
      [[64, 32], [32, 32], [0, 8, 32, 16]],
      [[3, 5], [10, 10], [3, 2, 3, 5]],
      [[16, 16], [16, 16], [0, 0, 16, 16]],
      // Larger one way only: shrunk to fit that way.
      [[40, 10], [20, 30], [0, 12, 20, 5]],
    ]) {
      const [x, y, width, height] = place;
      assert.deepEqual(pure.placement('contain', ...picture, ...display, false), {x, y, width, height}, `${picture} on ${display}`);
    }
    // The other fits do as they do with enlarging.
    for (const fit of ['cover', 'stretch', 'none']) {
      assert.deepEqual(pure.placement(fit, 10, 5, 40, 40, false), pure.placement(fit, 10, 5, 40, 40, true), fit);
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

describe('turning, flipping and scaling by the nearest pixel', () => {
  // A 3 x 2 picture's pixels by letter, row by row: a b c / d e f.
  const letters = [['a', 'b', 'c'], ['d', 'e', 'f']];
  // What each turn and flip shows, row by row, worked out on paper.
  const cases = [
    [0, 'none', ['abc', 'def']],
    [90, 'none', ['da', 'eb', 'fc']],
    [180, 'none', ['fed', 'cba']],
    [270, 'none', ['cf', 'be', 'ad']],
    [0, 'horizontal', ['cba', 'fed']],
    [0, 'vertical', ['def', 'abc']],
    [90, 'horizontal', ['ad', 'be', 'cf']],
    [90, 'vertical', ['fc', 'eb', 'da']],
    [180, 'horizontal', ['def', 'abc']],
    [270, 'horizontal', ['fc', 'eb', 'da']],
    [270, 'vertical', ['ad', 'be', 'cf']],
  ];

  test('each turn, then flip, puts every pixel where it belongs', () => {
    for (const [rotate, flip, rows] of cases) {
      const turn = pure.orientation(rotate, flip, 3, 2);
      assert.deepEqual([turn.width, turn.height], [rows[0].length, rows.length], `${rotate} ${flip}: size`);
      const shown = rows.map((row) => [...row].map(() => '?'));
      for (let y = 0; y < 2; ++y) {
        for (let x = 0; x < 3; ++x) {
          const [to, down] = pure.orientedPixel(turn, x, y);
          shown[down][to] = letters[y][x];
        }
      }
      assert.deepEqual(shown.map((row) => row.join('')), rows, `${rotate} ${flip}`);
    }
  });

  test('the nearest pixel is the one under each pixel\'s centre', () => {
    for (const [placed, size, sources] of [
      [4, 2, [0, 0, 1, 1]],
      [6, 2, [0, 0, 0, 1, 1, 1]],
      [3, 2, [0, 1, 1]],
      // Halved: each pixel's centre lies between two, and the right one is
      // taken.
      [2, 4, [1, 3]],
      [3, 9, [1, 4, 7]],
      [5, 5, [0, 1, 2, 3, 4]],
      [1, 7, [3]],
    ]) {
      assert.deepEqual(Array.from({length: placed}, (_, at) => pure.nearestSource(at, placed, size)), sources, `${size} to ${placed}`);
    }
  });

  test('placed by the nearest pixel, clipped to the display, transparent around it', () => {
    // A 2 x 2 picture (p q / r s) doubled, at (1, -1) on a 16 x 3 layer
    // whose display is 5 x 3.
    const source = picture([[10, 0, 0], [20, 0, 0], [30, 0, 0], [40, 0, 0]]);
    const layer = pure.placeNearest(source, 2, 2, {x: 1, y: -1, width: 4, height: 4}, 16, 3, 5, 3);
    const reds = Array.from({length: 3}, (_, y) => Array.from({length: 16}, (_, x) => (layer[(y * 16 + x) * 4 + 3] ? layer[(y * 16 + x) * 4] : '.')));
    assert.deepEqual(reds.map((row) => row.join(' ')), [
      '. 10 10 20 20 . . . . . . . . . . .',
      '. 30 30 40 40 . . . . . . . . . . .',
      '. 30 30 40 40 . . . . . . . . . . .',
    ]);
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

describe('the tone', () => {
  test('invert, brightness and contrast, in that order, each value through one table', () => {
    assert.equal(pure.toneTable({}), null, 'nothing to change');
    assert.equal(pure.toneTable({invert: false, brightness: 0, contrast: 0}), null);
    for (const [tone, values] of [
      [{invert: true}, [[0, 255], [255, 0], [100, 155], [128, 127]]],
      // 2.55 x 20 = 51 brighter, up to 255.
      [{brightness: 20}, [[0, 51], [100, 151], [204, 255], [255, 255]]],
      [{brightness: -100}, [[0, 0], [255, 0]]],
      [{brightness: 100}, [[0, 255]]],
      // tan(67.5 degrees) = 2.414 about 127.5: 100 becomes 61.1, 150 181.8.
      [{contrast: 50}, [[100, 61], [150, 182], [127, 126], [128, 129], [0, 0], [255, 255]]],
      // tan(22.5 degrees) = 0.414: 0 becomes 74.7.
      [{contrast: -50}, [[0, 75], [255, 180], [100, 116]]],
      [{contrast: -100}, [[0, 128], [255, 128]]],
      [{contrast: 100}, [[127, 0], [128, 255]]],
      // Inverted, then 51 brighter: 100 becomes 206.
      [{invert: true, brightness: 20}, [[100, 206], [0, 255]]],
      // 51 brighter, then the contrast: (100 + 51 - 127.5) x 2.414 + 127.5.
      [{brightness: 20, contrast: 50}, [[100, 184]]],
    ]) {
      const table = pure.toneTable(tone);
      for (const [from, to] of values) assert.equal(table[from], to, `${JSON.stringify(tone)}: ${from}`);
    }
    const rgba = picture([[0, 100, 255], [10, 20, 30]]);
    rgba[7] = 0;
    pure.applyTone(rgba, pure.toneTable({invert: true}));
    assert.deepEqual(Array.from(rgba), [255, 155, 0, 255, 245, 235, 225, 0], 'alpha stays');
  });

  test('a layer over the background keeps opaque pixels and blends the others', () => {
    const rgba = new Uint8ClampedArray([200, 100, 50, 255, 200, 100, 50, 0, 255, 0, 0, 128, 10, 20, 30, 51]);
    pure.flatten(rgba, [0, 255, 0]);
    // 255 x 128 / 255 = 128; 255 x 127 / 255 = 127. 10 x 51 / 255 = 2,
    // 255 x 204 / 255 + 20 x 51 / 255 = 208.
    assert.deepEqual(Array.from(rgba), [200, 100, 50, 255, 0, 255, 0, 255, 128, 127, 0, 255, 2, 208, 6, 255]);
  });
});

describe('dithering', () => {
  test('each channel\'s nearest level, the lower of two equally near', () => {
    const cases = [
      // [channel, value, level]
      [0, 0, 0], [0, 17, 0], [0, 18, 0], [0, 19, 36], [0, 31, 36], [0, 100, 109], [0, 127, 109], [0, 128, 146], [0, 237, 219], [0, 238, 255],
      [0, 255, 255],
      [1, 42, 0], [1, 43, 85], [1, 63, 85], [1, 127, 85], [1, 128, 170], [1, 212, 170], [1, 213, 255],
      [2, 54, 36], [2, 55, 73], [2, 200, 182], [2, 201, 219], [2, 236, 219],
    ];
    for (const [channel, value, level] of cases) assert.equal(nearest[channel][value], level, `channel ${channel}, ${value}`);
  });

  test('nearest gives only the 3-2-3 levels, each the nearest one, and keeps alpha', () => {
    const rgba = new Uint8ClampedArray(256 * 4);
    for (let value = 0; value < 256; ++value) rgba.set([value, value, value, value], value * 4);
    pure.ditherNearest(rgba, nearest);
    for (let value = 0; value < 256; ++value) {
      [threeBitLevels, twoBitLevels, threeBitLevels].forEach((levels, c) => {
        const got = rgba[value * 4 + c];
        assert.ok(levels.includes(got), `channel ${c}: ${value} became ${got}`);
        assert.ok(levels.every((level) => Math.abs(level - value) >= Math.abs(got - value)), `channel ${c}: ${value} became ${got}`);
      });
      assert.equal(rgba[value * 4 + 3], value, 'alpha');
    }
    const dark = picture([[31, 63, 31], [18, 42, 19]]);
    pure.ditherNearest(dark, nearest);
    assert.deepEqual(pixelsOf(dark), [[36, 85, 36], [0, 0, 36]]);
  });

  test('Floyd-Steinberg passes each pixel\'s error on, 7/16 right, 3/16, 5/16, 1/16 below', () => {
    for (const [width, height, pixels, expected] of [
      // Red 100 takes 109 (error -9): 96.06 on its right and 97.19, 99.44
      // below. 96 takes 109 (error -12.94): below become 94.76, 95.39. The
      // second row: 95 takes 109 (error -14.24), leaving 89.17 on the right,
      // which takes 73. Green 128 takes 170 (the upper of 85 and 170 by 1)
      // and passes -42 on: 109.63 on the right takes 85 (error 24.63); below,
      // 114.88 and 125.38 become 119.49 and 133.07; 119.49 takes 85 (error
      // 34.49) and leaves 148.16 on the right, which takes 170. Blue 200 takes
      // 182 (error 18): 207.88 on the right takes 219 (error -11.13); below,
      // 205.63 and 201.13 become 203.54 and 197.65; 203.54 takes 219 (error
      // -15.46) and leaves 190.88, which takes 182.
      [2, 2, Array(4).fill([100, 128, 200]), [[109, 170, 182], [109, 85, 219], [109, 85, 219], [73, 170, 182]]],
      // Red and blue 28 take 36 (error -8): 24.5 on the right, 25.5 and 27.5
      // below. 24.5 takes 36 (error -11.5), so below become 23.34 and 23.91.
      // 23.34 takes 36 (error -12.66) and leaves 18.37 on the right: as near
      // 0 as 36, it takes 0. Green 28 takes 0 (error 28): 40.25 on the
      // right, 36.75 and 29.75 below. 40.25 takes 0, so below become 44.30
      // and 42.33; 44.30 takes 85 (error -40.70) and leaves 24.52, which
      // takes 0.
      [2, 2, Array(4).fill([28, 28, 28]), [[36, 0, 36], [36, 0, 36], [36, 85, 36], [0, 0, 0]]],
      // One row: only 7/16 to the right. Red and blue 50 take 36 (error 14),
      // 56.13 takes 73 (error -16.88), 42.62 takes 36. Green 50 takes 85
      // (error -35), 34.69 takes 0 (error 34.69), 65.18 takes 85.
      [3, 1, Array(3).fill([50, 50, 50]), [[36, 85, 36], [73, 0, 73], [36, 85, 36]]],
      // One column: only 5/16 below. Red and blue 50 take 36 (error 14),
      // 54.38 takes 36 (error 18.38), 55.74 takes 73. Green 50 takes 85
      // (error -35), 39.06 takes 0 (error 39.06), 62.21 takes 85.
      [1, 3, Array(3).fill([50, 50, 50]), [[36, 85, 36], [36, 0, 36], [73, 85, 73]]],
      // Levels pass no error on, and values carried past either end clamp:
      // white's neighbours are already white.
      [2, 2, [[255, 255, 255], [255, 255, 255], [0, 0, 0], [255, 255, 255]],
        [[255, 255, 255], [255, 255, 255], [0, 0, 0], [255, 255, 255]]],
    ]) {
      const rgba = picture(pixels);
      pure.ditherFloydSteinberg(rgba, width, height, nearest);
      assert.deepEqual(pixelsOf(rgba), expected, `${width} x ${height}`);
      for (let n = 0; n < width * height; ++n) assert.equal(rgba[n * 4 + 3], 255, 'alpha');
    }
  });
});

describe('ordered dithering', () => {
  test('the Bayer matrices hold each threshold once, the 4 x 4 one as printed', () => {
    assert.deepEqual(pure.bayerMatrix(2), [[0, 2], [3, 1]]);
    assert.deepEqual(pure.bayerMatrix(4), [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]);
    const eight = pure.bayerMatrix(8);
    assert.deepEqual(eight.flat().sort((a, b) => a - b), Array.from({length: 64}, (_, n) => n));
    assert.deepEqual(eight[0], [0, 32, 8, 40, 2, 34, 10, 42]);
    assert.deepEqual(eight[7], [63, 31, 55, 23, 61, 29, 53, 21]);
  });

  test('a flat colour between two levels takes the upper one where the matrix is high enough', () => {
    // Red 128 lies between 109 and 146, just past the middle: moved by
    // ((m + 1/2) / (n x n) - 1/2) x 255 / 7, it stays 128 or more, nearer
    // 146, where m is 8 or more of 16 (m = 7 moves it by -1.1, to 127,
    // nearer 109), or 31 or more of 64. Green 85 and blue 0 sit on levels.
    const width = 8;
    const height = 8;
    for (const [n, upper] of [[4, 8], [8, 31]]) {
      const rgba = picture(Array.from({length: width * height}, () => [128, 85, 0]));
      pure.ditherBayer(rgba, width, height, nearest, n);
      const matrix = pure.bayerMatrix(n);
      for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) {
          const at = (y * width + x) * 4;
          assert.equal(rgba[at], matrix[y % n][x % n] >= upper ? 146 : 109, `${n}: red at (${x}, ${y})`);
          assert.deepEqual([rgba[at + 1], rgba[at + 2], rgba[at + 3]], [85, 0, 255], `${n}: green, blue, alpha at (${x}, ${y})`);
        }
      }
    }
  });

  test('ordered dithering gives only the 3-2-3 levels', () => {
    const rgba = picture(Array.from({length: 64}, (_, n) => [n * 4, 255 - n * 3, (n * 37) & 255]));
    pure.ditherBayer(rgba, 8, 8, nearest, 8);
    for (const [red, green, blue] of pixelsOf(rgba)) {
      assert.ok(threeBitLevels.includes(red) && twoBitLevels.includes(green) && threeBitLevels.includes(blue), `${red} ${green} ${blue}`);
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

  test('the files of a zip have names of their own', () => {
    assert.deepEqual(pure.uniqueNames(['a.hex', 'b.hex', 'a.hex', 'A.HEX', 'a-2.hex', 'notes']),
      ['a.hex', 'b.hex', 'a-2.hex', 'A-3.HEX', 'a-2-2.hex', 'notes']);
    assert.deepEqual(pure.uniqueNames(['x', 'x', '.hex', '.hex']), ['x', 'x-2', '.hex', '.hex-2']);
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
});

// The workbench's pure functions: sizes, placement, the fields' numbers,
// dithering to the 256 colours and the copies between pixel layouts. They
// touch no page and no module, so that node can test them. A plain script,
// since a page opened from file:// cannot import modules: in the browser it
// sets globalThis.workbenchPure, and under node it is require()'s result.
'use strict';

((root, define) => {
  const pure = define();
  if (typeof module === 'object' && module.exports) module.exports = pure;
  else root.workbenchPure = pure;
})(globalThis, () => {
  // Names that the TGA loader reads; the browser cannot decode these.
  const kTgaName = /\.(tga|icb|vda|vst)$/i;

  function readsAsTga(name) {
    return kTgaName.test(name);
  }

  function baseName(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name;
  }

  // A file name that is safe as one path component in the module's files.
  function modulePath(name) {
    return `/work/${name.replace(/[/\\]/g, '_') || 'picture'}`;
  }

  // The names of what a picture gives: NAME.hex and NAME.tga, the prepared
  // TGA named so that it is never the picture itself (a TGA's, say, which
  // saving it would overwrite).
  function outputNames(name) {
    const base = baseName(name);
    const tga = `${base}.tga`;
    return {hex: `${base}.hex`, tga: tga.toLowerCase() === name.toLowerCase() ? `${base}-prepared.tga` : tga};
  }

  // Names for the files of a zip, in order: each as given, or, where an
  // earlier one has it already (ignoring case, as some file systems do),
  // with -2, -3... before its extension.
  function uniqueNames(names) {
    const taken = new Set();
    return names.map((name) => {
      const dot = name.lastIndexOf('.');
      const [stem, extension] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
      let unique = name;
      for (let n = 2; taken.has(unique.toLowerCase()); ++n) unique = `${stem}-${n}${extension}`;
      taken.add(unique.toLowerCase());
      return unique;
    });
  }

  // The largest side a width or height field takes: a TGA's.
  const kLargestSide = 32767;

  // A width or height field's number: a whole number from 1 to 32767, 0 for
  // an empty field (the side follows the picture), null for anything else.
  function fieldValue(text) {
    const trimmed = text.trim();
    if (trimmed === '') return 0;
    if (!/^[0-9]+$/.test(trimmed)) return null;
    const value = Number(trimmed);
    return value >= 1 && value <= kLargestSide ? value : null;
  }

  // Above this many pixels a picture is converted only once the user says so.
  const kLargePixels = 16000000;

  // A warning when a picture's bytes end before its format's end marker: a
  // PNG's IEND chunk, a JPEG's end of image. An empty string otherwise.
  function cutShortWarning(bytes) {
    const startsWith = (signature) => signature.every((byte, i) => bytes[i] === byte);
    if (startsWith([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) {
      // IEND: an empty chunk, its type, its CRC: the file's last 12 bytes.
      const end = [0x49, 0x45, 0x4e, 0x44];
      const at = bytes.length - 8;
      if (at < 8 || !end.every((byte, i) => bytes[at + i] === byte)) {
        return 'the file looks cut short: a PNG ends with an IEND chunk, and this one has none, so part of the picture may be missing';
      }
    }
    if (startsWith([0xff, 0xd8, 0xff])) {
      let last = bytes.length;
      // Some writers pad a JPEG after its end marker.
      while (last > 0 && bytes[last - 1] === 0) --last;
      if (last < 4 || bytes[last - 2] !== 0xff || bytes[last - 1] !== 0xd9) {
        return 'the file looks cut short: a JPEG ends with an end-of-image marker, and this one has none, so part of the picture may be missing';
      }
    }
    return '';
  }

  // A count in words, its digits grouped in threes: "1 record", "4 800
  // records".
  function counted(count, one, many) {
    const digits = String(count).replace(/\B(?=(\d{3})+(?!\d))/g, ' ');
    return `${digits} ${count === 1 ? one : many}`;
  }

  // The status's first line: what came out, in words.
  function resultWords(width, height, displayWidth, records) {
    const padded = width !== displayWidth ? ` (padded from ${counted(displayWidth, 'column', 'columns')})` : '';
    return `${width} × ${height} pixels${padded}, ${counted(width * height, 'byte', 'bytes')} in ${counted(records, 'record', 'records')}`;
  }

  // The display's size: as given, an empty side following the other at the
  // picture's proportions, or the picture's own size.
  function displaySize(pictureWidth, pictureHeight, width, height) {
    if (width && height) return [width, height];
    if (pictureWidth === 0 || pictureHeight === 0) return [width || pictureWidth, height || pictureHeight];
    if (width) return [width, Math.max(1, Math.round((pictureHeight * width) / pictureWidth))];
    if (height) return [Math.max(1, Math.round((pictureWidth * height) / pictureHeight)), height];
    return [pictureWidth, pictureHeight];
  }

  // The width that fills whole records: the display's, padded on the right
  // to the next multiple of unit.
  function paddedWidth(displayWidth, unit) {
    return Math.ceil(displayWidth / unit) * unit;
  }

  // Where the picture lands on the display: {x, y, width, height}. Unless
  // enlarge, contain only ever shrinks the picture.
  function placement(fit, pictureWidth, pictureHeight, width, height, enlarge = true) {
    if (fit === 'stretch') return {x: 0, y: 0, width, height};
    let scale = 1;
    if (fit === 'contain') scale = Math.min(width / pictureWidth, height / pictureHeight, enlarge ? Infinity : 1);
    if (fit === 'cover') scale = Math.max(width / pictureWidth, height / pictureHeight);
    const placedWidth = Math.max(1, Math.round(pictureWidth * scale));
    const placedHeight = Math.max(1, Math.round(pictureHeight * scale));
    return {
      x: Math.floor((width - placedWidth) / 2),
      y: Math.floor((height - placedHeight) / 2),
      width: placedWidth,
      height: placedHeight,
    };
  }

  // For red, green and blue, the nearest level of each 8-bit value, from a
  // table of the 256 colours as memory shows them (4 bytes an entry: red,
  // green, blue, a pad). The levels are the values each channel takes in the
  // table; the palette is every combination of them, so the nearest colour
  // is the nearest level in each channel. Of two levels equally near, the
  // lower is taken.
  function nearestLevels(colours) {
    return [0, 1, 2].map((c) => {
      const levels = new Set();
      for (let entry = 0; entry < 256; ++entry) levels.add(colours[entry * 4 + c]);
      const channel = [...levels].sort((a, b) => a - b);
      const nearest = new Uint8Array(256);
      for (let value = 0; value < 256; ++value) {
        let best = channel[0];
        for (const level of channel) if (Math.abs(level - value) < Math.abs(best - value)) best = level;
        nearest[value] = best;
      }
      return nearest;
    });
  }

  // Each pixel of rgba (4 bytes a pixel) to its nearest colour; alpha stays.
  function ditherNearest(rgba, nearest) {
    for (let i = 0; i < rgba.length; i += 4) {
      for (let c = 0; c < 3; ++c) rgba[i + c] = nearest[c][rgba[i + c]];
    }
  }

  // Floyd-Steinberg error diffusion to the 256 colours: each pixel takes its
  // nearest colour and passes the difference on, 7/16 to the right and 3/16,
  // 5/16, 1/16 to the row below.
  function ditherFloydSteinberg(rgba, width, height, nearest) {
    // The values with the error received so far: this row and the next.
    let row = new Float32Array(width * 3);
    let below = new Float32Array(width * 3);
    for (let y = 0; y < height; ++y) {
      if (y === 0) for (let i = 0; i < width * 3; ++i) row[i] = rgba[Math.floor(i / 3) * 4 + (i % 3)];
      const last = y === height - 1;
      for (let i = 0; !last && i < width * 3; ++i) below[i] = rgba[((y + 1) * width + Math.floor(i / 3)) * 4 + (i % 3)];
      for (let x = 0; x < width; ++x) {
        for (let c = 0; c < 3; ++c) {
          const at = x * 3 + c;
          const old = row[at];
          const level = nearest[c][Math.min(255, Math.max(0, Math.round(old)))];
          rgba[(y * width + x) * 4 + c] = level;
          const error = old - level;
          if (x + 1 < width) row[at + 3] += (error * 7) / 16;
          if (last) continue;
          if (x > 0) below[at - 3] += (error * 3) / 16;
          below[at] += (error * 5) / 16;
          if (x + 1 < width) below[at + 3] += error / 16;
        }
      }
      [row, below] = [below, row];
    }
  }

  // The loader's pixels (blue, green, red, alpha) as a canvas takes them
  // (red, green, blue, alpha), opaque: tgahex ignores a TGA's alpha, and so
  // does the page.
  function rgbaFromBgra(bgra, rgba) {
    for (let i = 0; i < bgra.length; i += 4) {
      rgba[i] = bgra[i + 2];
      rgba[i + 1] = bgra[i + 1];
      rgba[i + 2] = bgra[i];
      rgba[i + 3] = 255;
    }
  }

  // What memory shows: each byte as its colour from the table of
  // nearestLevels, opaque, into rgba: a whole pixel at a time, as one 32-bit
  // word in the machine's own byte order.
  function widenMemory(bytes, colours, rgba) {
    const words = new Uint32Array(256);
    const word = new Uint8Array(words.buffer);
    for (let entry = 0; entry < 256; ++entry) word.set([colours[entry * 4], colours[entry * 4 + 1], colours[entry * 4 + 2], 255], entry * 4);
    if (rgba.byteOffset % 4 === 0) {
      const pixels = new Uint32Array(rgba.buffer, rgba.byteOffset, bytes.length);
      for (let n = 0; n < bytes.length; ++n) pixels[n] = words[bytes[n]];
      return;
    }
    for (let n = 0; n < bytes.length; ++n) rgba.set(word.subarray(bytes[n] * 4, bytes[n] * 4 + 4), n * 4);
  }

  // The steps of preparation beyond the fit: turning and mirroring, scaling
  // by the nearest pixel, the tone, ordered dithering. Turning is clockwise,
  // by 0, 90, 180 or 270 degrees, and the flip (none, horizontal: left and
  // right swapped, vertical: top and bottom) comes after it. The picture's
  // size once turned, and the canvas matrix [a, b, c, d, e, f] that draws a
  // width x height picture so: a point (x, y) lands on (a x + c y + e,
  // b x + d y + f).
  function orientation(rotate, flip, width, height) {
    const turned = {
      0: [1, 0, 0, 1, 0, 0],
      90: [0, 1, -1, 0, height, 0],
      180: [-1, 0, 0, -1, width, height],
      270: [0, -1, 1, 0, 0, width],
    }[rotate] ?? [1, 0, 0, 1, 0, 0];
    const sideways = rotate === 90 || rotate === 270;
    const [newWidth, newHeight] = sideways ? [height, width] : [width, height];
    let [a, b, c, d, e, f] = turned;
    if (flip === 'horizontal') [a, c, e] = [-a, -c, newWidth - e];
    if (flip === 'vertical') [b, d, f] = [-b, -d, newHeight - f];
    return {width: newWidth, height: newHeight, matrix: [a, b, c, d, e, f]};
  }

  // Where pixel (x, y) of the picture lands once turned and flipped: the
  // matrix applied to its centre.
  function orientedPixel({matrix: [a, b, c, d, e, f]}, x, y) {
    return [Math.floor(a * (x + 0.5) + c * (y + 0.5) + e), Math.floor(b * (x + 0.5) + d * (y + 0.5) + f)];
  }

  // Scaling by the nearest pixel: which of size source pixels shows at
  // position at of the placed picture, placed size wide: the one under the
  // pixel's centre, (at + 1/2) x size / placed, worked out in whole numbers.
  function nearestSource(at, placed, size) {
    return Math.min(size - 1, Math.floor(((2 * at + 1) * size) / (2 * placed)));
  }

  // The picture (its RGBA pixels, sourceWidth x sourceHeight) placed as
  // place says by the nearest pixel, on a transparent width x height layer
  // whose first displayWidth x displayHeight pixels are the display.
  function placeNearest(source, sourceWidth, sourceHeight, place, width, height, displayWidth, displayHeight) {
    const layer = new Uint8ClampedArray(width * height * 4);
    const words = new Uint32Array(source.buffer, source.byteOffset, sourceWidth * sourceHeight);
    const out = new Uint32Array(layer.buffer);
    const left = Math.max(0, place.x);
    const right = Math.min(displayWidth, place.x + place.width);
    const columns = new Int32Array(Math.max(0, right - left));
    for (let x = left; x < right; ++x) columns[x - left] = nearestSource(x - place.x, place.width, sourceWidth);
    for (let y = Math.max(0, place.y); y < Math.min(displayHeight, place.y + place.height); ++y) {
      const from = nearestSource(y - place.y, place.height, sourceHeight) * sourceWidth;
      const to = y * width + left;
      for (let i = 0; i < columns.length; ++i) out[to + i] = words[from + columns[i]];
    }
    return layer;
  }

  // The tone, as a table of each 8-bit value's new value, the same for red,
  // green and blue; null when nothing changes. Inverted first (v becomes
  // 255 - v), then brightened by 2.55 x brightness (-100 to 100), then the
  // contrast (-100 to 100) stretches it about the middle, 127.5, by
  // tan((contrast / 100 + 1) x 45 degrees): 0 flat grey, 1 as it is,
  // without end a threshold.
  function toneTable({invert = false, brightness = 0, contrast = 0}) {
    if (!invert && brightness === 0 && contrast === 0) return null;
    const slope = contrast === 0 ? 1 : Math.tan(((contrast / 100 + 1) * Math.PI) / 4);
    const table = new Uint8Array(256);
    for (let value = 0; value < 256; ++value) {
      const inverted = invert ? 255 - value : value;
      const toned = (inverted + 2.55 * brightness - 127.5) * slope + 127.5;
      table[value] = Math.min(255, Math.max(0, Math.round(toned)));
    }
    return table;
  }

  // The tone table applied to red, green and blue; alpha stays.
  function applyTone(rgba, table) {
    for (let i = 0; i < rgba.length; i += 4) {
      rgba[i] = table[rgba[i]];
      rgba[i + 1] = table[rgba[i + 1]];
      rgba[i + 2] = table[rgba[i + 2]];
    }
  }

  // A layer over the background colour ([red, green, blue]): each pixel
  // a / 255 of its own colour and the rest background, rounded, opaque.
  function flatten(rgba, background) {
    for (let i = 0; i < rgba.length; i += 4) {
      const alpha = rgba[i + 3];
      if (alpha !== 255) {
        for (let c = 0; c < 3; ++c) rgba[i + c] = Math.round((rgba[i + c] * alpha + background[c] * (255 - alpha)) / 255);
        rgba[i + 3] = 255;
      }
    }
  }

  // The Bayer matrix of size n (a power of 2): each of 0 ... n x n - 1 once,
  // each quarter of the matrix of size 2n the one of size n times 4, plus 0
  // (top left), 2 (top right), 3 (bottom left), 1 (bottom right). Row by row.
  function bayerMatrix(n) {
    let matrix = [[0]];
    for (let size = 1; size < n; size *= 2) {
      const next = [];
      for (let y = 0; y < size * 2; ++y) {
        next.push([]);
        for (let x = 0; x < size * 2; ++x) next[y].push(4 * matrix[y % size][x % size] + [[0, 2], [3, 1]][Math.floor(y / size)][Math.floor(x / size)]);
      }
      matrix = next;
    }
    return matrix;
  }

  // Ordered dithering to the 256 colours: each channel's value moved by
  // ((m + 1/2) / (n x n) - 1/2) x its step between levels (255 / 7 for red
  // and blue, 255 / 3 for green), m the matrix's entry at (x mod n, y mod
  // n), then rounded and taken to its nearest level.
  function ditherBayer(rgba, width, height, nearest, n) {
    const matrix = bayerMatrix(n);
    const offsets = [0, 1, 2].map((c) => {
      const step = 255 / (new Set(nearest[c]).size - 1);
      return matrix.map((row) => row.map((m) => ((m + 0.5) / (n * n) - 0.5) * step));
    });
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) {
        const at = (y * width + x) * 4;
        for (let c = 0; c < 3; ++c) {
          const moved = Math.min(255, Math.max(0, Math.round(rgba[at + c] + offsets[c][y % n][x % n])));
          rgba[at + c] = nearest[c][moved];
        }
      }
    }
  }

  // The most pixels that the page shows of a picture: a larger one is shown
  // reduced by a whole factor, since painting a canvas of more would hold
  // the page up for longer than a frame or two.
  const kShownPixels = 2048 * 2048;

  // The factor a width x height picture is shown reduced by: 1, or the
  // smallest whole number that brings it to kShownPixels or fewer.
  function shownScale(width, height) {
    let scale = 1;
    while (Math.ceil(width / scale) * Math.ceil(height / scale) > kShownPixels) ++scale;
    return scale;
  }

  // Common displays, "WIDTHxHEIGHT" and what they are.
  const kDisplaySizes = [
    ['128x64', 'small monochrome OLED'],
    ['160x128', '1.8" TFT'],
    ['240x240', '1.3" round or square TFT'],
    ['320x240', 'QVGA, 2.4" to 3.2" TFT'],
    ['480x272', '4.3" TFT'],
    ['480x320', '3.5" TFT'],
    ['640x480', 'VGA'],
    ['800x480', '5" and 7" TFT'],
    ['800x600', 'SVGA'],
    ['1024x600', '7" TFT'],
  ];

  // A preset's width and height, or null for none.
  function presetSize(value) {
    const match = /^(\d+)x(\d+)$/.exec(value);
    return match ? [Number(match[1]), Number(match[2])] : null;
  }

  return {
    readsAsTga,
    baseName,
    outputNames,
    uniqueNames,
    modulePath,
    kLargestSide,
    fieldValue,
    kLargePixels,
    cutShortWarning,
    counted,
    resultWords,
    displaySize,
    paddedWidth,
    placement,
    nearestLevels,
    ditherNearest,
    ditherFloydSteinberg,
    rgbaFromBgra,
    widenMemory,
    orientation,
    orientedPixel,
    nearestSource,
    placeNearest,
    toneTable,
    applyTone,
    flatten,
    bayerMatrix,
    ditherBayer,
    kDisplaySizes,
    presetSize,
    kShownPixels,
    shownScale,
  };
});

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
    return {base, hex: `${base}.hex`, tga: tga.toLowerCase() === name.toLowerCase() ? `${base}-prepared.tga` : tga};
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
  // The bytes of a record line: "+ 10 ", the address, 16 bytes, CR LF.
  const kRecordLineBytes = 63;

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

  // Where the picture lands on the display: {x, y, width, height}.
  function placement(fit, pictureWidth, pictureHeight, width, height) {
    if (fit === 'stretch') return {x: 0, y: 0, width, height};
    let scale = 1;
    if (fit === 'contain') scale = Math.min(width / pictureWidth, height / pictureHeight);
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
  // nearestLevels, opaque, into rgba.
  function widenMemory(bytes, colours, rgba) {
    for (let n = 0; n < bytes.length; ++n) {
      const entry = bytes[n] * 4;
      rgba[n * 4] = colours[entry];
      rgba[n * 4 + 1] = colours[entry + 1];
      rgba[n * 4 + 2] = colours[entry + 2];
      rgba[n * 4 + 3] = 255;
    }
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
    kRecordLineBytes,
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
  };
});

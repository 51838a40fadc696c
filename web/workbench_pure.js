// The workbench's pure functions: sizes, placement, the fields' numbers,
// the settings as tgaprepare's options and the copies between pixel
// layouts. They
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

  // The type of picture that a file's first bytes show, as ImageDecoder
  // names it, or null: the page's files often come with no type.
  function pictureType(bytes) {
    const starts = (...values) => values.every((value, at) => bytes[at] === value);
    const text = (at, word) => [...word].every((letter, n) => bytes[at + n] === letter.charCodeAt(0));
    if (starts(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a)) return 'image/png';
    if (starts(0xff, 0xd8, 0xff)) return 'image/jpeg';
    if (text(0, 'GIF8')) return 'image/gif';
    if (text(0, 'RIFF') && text(8, 'WEBP')) return 'image/webp';
    if (text(0, 'BM')) return 'image/bmp';
    if (text(4, 'ftypavif')) return 'image/avif';
    return null;
  }

  // Whether a picture's bytes reach its pixels, which a decoder may give
  // rows of though the file is cut short: a PNG's first IDAT chunk with
  // bytes of its own, a JPEG's start of scan with bytes after it; any other
  // picture is taken to.
  function holdsRows(bytes) {
    const type = pictureType(bytes);
    const at = (offset) => (bytes[offset] << 24 | bytes[offset + 1] << 16 | bytes[offset + 2] << 8 | bytes[offset + 3]) >>> 0;
    if (type === 'image/png') {
      for (let chunk = 8; chunk + 8 <= bytes.length; chunk += 12 + at(chunk)) {
        if (String.fromCharCode(...bytes.subarray(chunk + 4, chunk + 8)) === 'IDAT') return at(chunk) > 0 && chunk + 8 < bytes.length;
      }
      return false;
    }
    if (type === 'image/jpeg') {
      for (let n = 2; n + 2 < bytes.length; ++n) {
        if (bytes[n] === 0xff && bytes[n + 1] === 0xda) return true;
      }
      return false;
    }
    return type !== null;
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

  // The names in a zip of the files of the chosen pictures named names:
  // pairs, for each picture {hex, tga}, NAME.hex with NAME-prepared.tga, NAME
  // its base name or, where chosen pictures share that (ignoring case, as
  // some file systems do), its full name; made unique with -2, -3... after
  // NAME, and never a chosen file's name, which unpacking the zip beside the
  // pictures would overwrite. And note, the name of the text that says what
  // the zip is without.
  function zipNames(names) {
    const folded = (name) => name.toLowerCase();
    const taken = new Set(names.map(folded));
    const bases = names.map(baseName);
    const sharing = new Map();
    for (const base of bases) sharing.set(folded(base), (sharing.get(folded(base)) ?? 0) + 1);
    const freeName = (make) => {
      for (let n = 1; ; ++n) {
        const made = make(n === 1 ? '' : `-${n}`);
        if (Object.values(made).every((name) => !taken.has(folded(name)))) {
          for (const name of Object.values(made)) taken.add(folded(name));
          return made;
        }
      }
    };
    const pairs = names.map((name, index) => {
      const stem = sharing.get(folded(bases[index])) > 1 ? name : bases[index];
      return freeName((suffix) => ({hex: `${stem}${suffix}.hex`, tga: `${stem}${suffix}-prepared.tga`}));
    });
    return {pairs, note: freeName((suffix) => ({note: `missing${suffix}.txt`})).note};
  }

  // The largest side a height field takes: a TGA's.
  const kLargestSide = 32767;
  // The largest width a width field takes: the widest whose width, padded
  // to whole 16-byte records, a TGA still holds.
  const kLargestWidth = 32752;

  // A width or height field's number: a whole number from 1 to largest, 0
  // for an empty field (the side follows the picture), null for anything
  // else.
  function fieldValue(text, largest = kLargestSide) {
    const trimmed = String(text).trim();
    if (trimmed === '') return 0;
    if (!/^[0-9]+$/.test(trimmed)) return null;
    const value = Number(trimmed);
    return value >= 1 && value <= largest ? value : null;
  }

  // The crop's fields, as the page names them, and the largest number that
  // each takes: what 16 bits hold, beyond every picture that the page reads
  // (a browser's are at most 32767 pixels a side), so that a larger crop is
  // one past the picture.
  const kCropFields = ['left', 'top', 'width', 'height'];
  const kLargestCrop = 65535;

  // The crop fields' texts, {left, top, width, height}, as the crop that
  // --crop takes: null when all four are empty (the whole picture), else
  // {crop: {x, y, width, height}}, an empty left or top counting as 0, or
  // {invalid: the names of the fields that hold what they do not take}; a
  // width and a height are needed once any field is filled.
  function cropValue(texts) {
    const trimmed = Object.fromEntries(kCropFields.map((field) => [field, String(texts[field] ?? '').trim()]));
    if (kCropFields.every((field) => trimmed[field] === '')) return null;
    const number = (text, lowest) => (/^[0-9]+$/.test(text) && Number(text) >= lowest && Number(text) <= kLargestCrop ? Number(text) : null);
    const crop = {
      x: trimmed.left === '' ? 0 : number(trimmed.left, 0),
      y: trimmed.top === '' ? 0 : number(trimmed.top, 0),
      width: number(trimmed.width, 1),
      height: number(trimmed.height, 1),
    };
    const keys = {left: 'x', top: 'y', width: 'width', height: 'height'};
    const invalid = kCropFields.filter((field) => crop[keys[field]] === null);
    return invalid.length > 0 ? {invalid} : {crop};
  }

  // A crop in tgaprepare's words, ImageMagick's geometry: WxH+X+Y.
  function cropGeometry({x, y, width, height}) {
    return `${width}x${height}+${x}+${y}`;
  }

  // The size of the picture that is placed: the crop's, or the picture's
  // own once turned; null when the crop reaches past the picture.
  function croppedSize(turnedWidth, turnedHeight, crop) {
    if (!crop) return [turnedWidth, turnedHeight];
    return crop.x + crop.width <= turnedWidth && crop.y + crop.height <= turnedHeight ? [crop.width, crop.height] : null;
  }

  // Why a crop is refused for a picture of turnedWidth x turnedHeight once
  // turned, in words for that picture.
  function cropPastWords(name, crop, turnedWidth, turnedHeight) {
    return `${name}: the crop ${cropGeometry(crop)} (left ${crop.x}, top ${crop.y}, ${crop.width} × ${crop.height}) reaches past this ` +
      `picture, which is ${turnedWidth} × ${turnedHeight} once turned: give a crop within it`;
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

  // The size that a picture file's header declares, {width, height}, read
  // from its first bytes (PNG, GIF, BMP, WebP, JPEG), or null when they do
  // not hold one.
  function declaredSize(bytes) {
    const has = (at, text) => [...text].every((c, i) => bytes[at + i] === c.charCodeAt(0));
    const big16 = (at) => (bytes[at] << 8) | bytes[at + 1];
    const little = (at, count) => bytes.subarray(at, at + count).reduceRight((value, byte) => value * 256 + byte, 0);
    const sized = (width, height) => (bytes.length > 0 && Number.isFinite(width) && Number.isFinite(height) ? {width, height} : null);
    if (bytes.length >= 24 && has(1, 'PNG') && has(12, 'IHDR')) return sized(big16(16) * 65536 + big16(18), big16(20) * 65536 + big16(22));
    if (bytes.length >= 10 && has(0, 'GIF8')) return sized(little(6, 2), little(8, 2));
    if (bytes.length >= 26 && has(0, 'BM')) {
      const height = little(22, 4);
      return sized(little(18, 4), height >= 2 ** 31 ? 2 ** 32 - height : height);
    }
    if (bytes.length >= 30 && has(0, 'RIFF') && has(8, 'WEBPVP8X')) return sized(little(24, 3) + 1, little(27, 3) + 1);
    if (bytes.length >= 4 && bytes[0] === 0xff && bytes[1] === 0xd8) {
      // Segment by segment to the frame header (SOF0 to SOF15, which are
      // not DHT, JPG or DAC).
      for (let at = 2; at + 9 <= bytes.length && bytes[at] === 0xff;) {
        const marker = bytes[at + 1];
        if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) return sized(big16(at + 7), big16(at + 5));
        at += marker === 0xff ? 1 : 2 + big16(at + 2);
      }
    }
    return null;
  }

  // The most pixels that this browser decodes a picture into, and the
  // longest side: a canvas's limits in Chromium.
  const kBrowserPixels = 2 ** 28;
  const kBrowserSide = 32767;

  // The formats that tgaprepare reads, by the words that their signatures
  // are named with.
  const kPreparedFormats = /^an? (PNG|JPEG|GIF|BMP|WebP|SVG) picture$|^an ICO icon$/;

  // Why a file that the browser cannot read is refused, as the user would
  // say it: from shown, what its first bytes show ('a PNG picture', 'an
  // ELF file', or empty), and size, the size its header declares (or
  // null).
  function unreadWords(shown, size) {
    if (!shown) return 'it is not a picture: its first bytes are those of no picture format';
    if (!/ (picture|icon)$/.test(shown)) return `it is ${shown}, not a picture`;
    if (size && (size.width * size.height > kBrowserPixels || size.width > kBrowserSide || size.height > kBrowserSide)) {
      return `it is ${shown} of ${size.width} × ${size.height} pixels, too large for this browser, which reads at most ` +
        `${counted(kBrowserPixels, 'pixel', 'pixels')}: make a smaller copy of it first`;
    }
    if (kPreparedFormats.test(shown)) {
      return `it is ${shown}, but one that this browser cannot read (it may be damaged); tgaprepare reads it, or says what is wrong with it`;
    }
    return `it is ${shown}, which this browser cannot read: convert it to PNG first (with ImageMagick or an image editor), or use tgaprepare on the PNG`;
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

  // Where a picture lands on a display: {x, y, width, height}, as the engine
  // places it (contain only grows a picture with enlarge).
  function placement(fit, pictureWidth, pictureHeight, width, height, enlarge) {
    if (fit === 'stretch') return {x: 0, y: 0, width, height};
    let scale = 1;
    if (fit === 'contain') scale = Math.min(width / pictureWidth, height / pictureHeight, enlarge ? Infinity : 1);
    if (fit === 'cover') scale = Math.max(width / pictureWidth, height / pictureHeight);
    const placedWidth = Math.max(1, Math.round(pictureWidth * scale));
    const placedHeight = Math.max(1, Math.round(pictureHeight * scale));
    return {x: Math.floor((width - placedWidth) / 2), y: Math.floor((height - placedHeight) / 2), width: placedWidth, height: placedHeight};
  }

  // The size an SVG of width x height (its own, as stored) is drawn at, as
  // tgaprepare draws one: the size that the fit places it at once turned,
  // so that its edges are sharp on the display (a side left empty follows
  // the other, rounded up); its own size when the display follows it, or
  // when it is cropped.
  function svgDrawSize(width, height, settings) {
    const sideways = settings.rotate === 90 || settings.rotate === 270;
    const [shownWidth, shownHeight] = sideways ? [height, width] : [width, height];
    let displayWidth = settings.width;
    let displayHeight = settings.height;
    // A crop is counted in the picture's own pixels.
    if (settings.crop || (!displayWidth && !displayHeight)) return [width, height];
    if (!displayHeight) displayHeight = Math.ceil((displayWidth * shownHeight) / shownWidth);
    if (!displayWidth) displayWidth = Math.ceil((displayHeight * shownWidth) / shownHeight);
    const placed = placement(settings.fit, shownWidth, shownHeight, displayWidth, displayHeight, settings.enlarge);
    return sideways ? [placed.height, placed.width] : [placed.width, placed.height];
  }

  // The settings as tgaprepare's options, which the module reads with
  // tgaprepare's own parser: the page's words are the program's.
  function prepareOptions(settings) {
    const options = [];
    if (settings.width || settings.height) options.push('--size', `${settings.width || ''}x${settings.height || ''}`);
    options.push('--fit', settings.fit, '--scaling', settings.scaling, '--rotate', String(settings.rotate), '--flip', settings.flip);
    if (settings.crop) options.push('--crop', cropGeometry(settings.crop));
    if (settings.enlarge) options.push('--enlarge');
    if (settings.invert) options.push('--invert');
    options.push('--brightness', String(settings.brightness), '--contrast', String(settings.contrast));
    options.push('--background', settings.background, '--dither', settings.dither);
    return options;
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

  // A pasted picture's name: its own when it came with one (a file copied in
  // a file manager), or, for one that the clipboard names only by its kind
  // ("image.png") or not at all, "pasted" with its type's extension, so that
  // its files are pasted.hex and pasted.tga; numbered when several come at
  // once, since the zip's names would be numbered anyway.
  const kPastedExtensions = new Map([['image/png', '.png'], ['image/jpeg', '.jpg'], ['image/gif', '.gif'], ['image/webp', '.webp'],
    ['image/bmp', '.bmp'], ['image/svg+xml', '.svg'], ['image/x-icon', '.ico'], ['image/vnd.microsoft.icon', '.ico']]);

  function pastedName(name, type, index = 0, count = 1) {
    if (name && !/^image(\.[a-z0-9]+)?$/i.test(name)) return name;
    const ownExtension = /\.[a-z0-9]+$/i.exec(name ?? '')?.[0] ?? '';
    const extension = kPastedExtensions.get(type) ?? ownExtension;
    return `pasted${count > 1 ? `-${index + 1}` : ''}${extension}`;
  }

  // The pixel of a picture under a point of a view of it: the view spans
  // spanWidth x spanHeight of the picture's pixels (more than the picture,
  // when it is reduced by a factor that does not divide it) and is shown
  // shownWidth x shownHeight on the page (zoomed); the point is from the
  // view's top-left corner, in the page's pixels. [x, y], or null off the
  // picture.
  function pointedPixel(pointX, pointY, shown, span, width, height) {
    if (!(shown.width > 0 && shown.height > 0)) return null;
    const x = Math.floor((pointX * span.width) / shown.width);
    const y = Math.floor((pointY * span.height) / shown.height);
    return x >= 0 && y >= 0 && x < width && y < height ? [x, y] : null;
  }

  // The data bytes of a record line of the hex file: after the mark, the
  // count and the address, each a space apart. {address, bytes}, or null
  // for a line that is not a record.
  function recordOf(line) {
    const [mark, count, address, ...bytes] = line.trim().split(' ');
    const hex = /^[0-9A-F]+$/;
    if (mark !== '+' || !hex.test(count ?? '') || !hex.test(address ?? '') || !bytes.every((byte) => hex.test(byte))) return null;
    if (bytes.length !== Number.parseInt(count, 16)) return null;
    return {address: Number.parseInt(address, 16), bytes: bytes.map((byte) => Number.parseInt(byte, 16))};
  }

  // The line under memory's view: a pixel's address in memory and its byte,
  // in the hex file's digits.
  function pointedWords(x, y, address, byte) {
    const hex = (value, digits) => `0x${value.toString(16).toUpperCase().padStart(digits, '0')}`;
    return `address ${hex(address, 8)}: byte ${hex(byte, 2)} (x ${x}, y ${y})`;
  }

  // The first lines of the hex file's text head, as they are shown, with
  // each line's end dropped, and what says how many records follow them.
  function firstRecords(head, records, shown) {
    const lines = head.split('\n').map((line) => line.replace(/\r$/, '')).filter((line) => line !== '').slice(0, shown);
    const more = records - lines.length;
    return {text: lines.join('\n'), more: more > 0 ? `… and ${counted(more, 'more record', 'more records')}` : ''};
  }

  return {
    readsAsTga,
    baseName,
    outputNames,
    zipNames,
    modulePath,
    pictureType,
    holdsRows,
    kLargestSide,
    kLargestWidth,
    fieldValue,
    kCropFields,
    kLargestCrop,
    cropValue,
    cropGeometry,
    croppedSize,
    cropPastWords,
    kLargePixels,
    cutShortWarning,
    declaredSize,
    kBrowserPixels,
    unreadWords,
    counted,
    resultWords,
    displaySize,
    paddedWidth,
    placement,
    svgDrawSize,
    prepareOptions,
    rgbaFromBgra,
    widenMemory,
    kDisplaySizes,
    presetSize,
    kShownPixels,
    shownScale,
    pastedName,
    pointedPixel,
    recordOf,
    pointedWords,
    firstRecords,
  };
});

// The workbench page: takes the user's picture, prepares it for the display
// (size, fit, background, width padded to whole records, dithering) on a
// canvas, writes the prepared picture as a TGA and converts that with
// tgahex's own loader and record writer, compiled to WebAssembly in
// tgahex-wasm.js. The preview is drawn from the records themselves.
'use strict';

(() => {
  // A TGA's width and height are signed 16-bit numbers.
  const kTgaMaxSide = 32767;
  // Every row of the picture must fill whole 16-byte records.
  const kWidthUnit = 16;
  // An SVG without a size of its own is drawn at the size that browsers give
  // such an image by default.
  const kUnsizedPictureWidth = 300;
  const kUnsizedPictureHeight = 150;
  // Names that the TGA loader reads; the browser cannot decode these.
  const kTgaName = /\.(tga|icb|vda|vst)$/i;

  // The TGA that the page writes: an 18-byte header, then the pixels, top
  // row first (descriptor bit 5), each as blue, green, red.
  const kTgaHeaderBytes = 18;
  const kTgaTrueColour = 2;
  const kTgaTopRowFirst = 0x20;

  // A record as tgahex writes it: "+ 10 AAAAAAAA", then 16 bytes each as a
  // space and 2 hex digits, then CR LF (the format is described in
  // src/hex_records.h). The first data byte's digits start at column 14.
  const kRecordBytes = 16;
  const kRecordLineLength = 63;
  const kFirstDataDigit = 14;

  const element = (id) => document.getElementById(id);
  const picture = element('picture');
  const drop = element('drop');
  const widthField = element('width');
  const heightField = element('height');
  const fitChoice = element('fit');
  const backgroundChoice = element('background');
  const ditherChoice = element('dither');
  const zoomChoice = element('zoom');
  const statusLine = element('status');
  const summary = element('summary');
  const preview = element('preview');
  const downloadHex = element('download-hex');
  const downloadTga = element('download-tga');

  // The module's console lines, as tgahex prints them, since the last load.
  let consoleLines = [];
  const converter = createTgahexModule({
    print: (line) => consoleLines.push(line),
    printErr: (line) => console.warn(line),
  });

  // The picture being worked on: {name, drawable, width, height, url}, or
  // {name, refusal: [lines]} when it could not be read.
  let source = null;
  let downloadUrls = [];
  let conversions = 0;

  function baseName(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name;
  }

  // A file name that is safe as one path component in the module's files.
  function modulePath(name) {
    return `/work/${name.replace(/[/\\]/g, '_') || 'picture'}`;
  }

  // Loads TGA bytes with the program's loader. Returns the picture, or the
  // lines that tgahex prints when it refuses the file.
  async function loadTga(name, bytes) {
    const module = await converter;
    const path = modulePath(name);
    module.FS.writeFile(path, bytes);
    consoleLines = [];
    const loaded = module.ccall('workbench_load', 'number', ['string'], [path]);
    module.FS.unlink(path);
    if (!loaded) {
      const reason = module.ccall('workbench_error', 'string', [], []);
      return {name, refusal: [...consoleLines, `couldn't load TGA ${name}`, ...(reason ? [reason] : [])]};
    }
    const width = module.ccall('workbench_width', 'number', [], []);
    const height = module.ccall('workbench_height', 'number', [], []);
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    if (width > 0 && height > 0) {
      const start = module.ccall('workbench_pixels', 'number', [], []);
      const bgra = module.HEAPU8.subarray(start, start + width * height * 4);
      const image = new ImageData(width, height);
      for (let i = 0; i < bgra.length; i += 4) {
        image.data[i] = bgra[i + 2];
        image.data[i + 1] = bgra[i + 1];
        image.data[i + 2] = bgra[i];
        // tgahex ignores a TGA's alpha, and so does the page.
        image.data[i + 3] = 255;
      }
      canvas.getContext('2d').putImageData(image, 0, 0);
    }
    return {name, drawable: canvas, width, height};
  }

  // Decodes a picture as the browser shows it, EXIF orientation applied.
  // Null when the browser cannot read it.
  async function decodeInBrowser(file) {
    const url = URL.createObjectURL(file);
    const image = new Image();
    image.src = url;
    try {
      await image.decode();
    } catch {
      URL.revokeObjectURL(url);
      return null;
    }
    const sized = image.naturalWidth > 0 && image.naturalHeight > 0;
    return {
      name: file.name,
      drawable: image,
      width: sized ? image.naturalWidth : kUnsizedPictureWidth,
      height: sized ? image.naturalHeight : kUnsizedPictureHeight,
      url,
    };
  }

  async function readPicture(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (kTgaName.test(file.name)) return loadTga(file.name, bytes);
    return (await decodeInBrowser(file)) ?? loadTga(file.name, bytes);
  }

  function fieldValue(field) {
    const value = Number.parseInt(field.value, 10);
    return Number.isFinite(value) && value > 0 ? value : 0;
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

  // The channel levels of the 256 colours, as memory shows them, from the
  // program's own widening: 8 of red and blue, 4 of green, and for each
  // 8-bit value the nearest level. The palette is every combination of the
  // levels, so the nearest colour is the nearest level in each channel.
  function channelLevels(module) {
    const widen = (packed) => module.ccall('workbench_widen', 'number', ['number'], [packed]);
    const levels = [
      Array.from({length: 8}, (_, v) => (widen(v << 5) >> 16) & 0xff),
      Array.from({length: 4}, (_, v) => (widen(v << 3) >> 8) & 0xff),
      Array.from({length: 8}, (_, v) => widen(v) & 0xff),
    ];
    return levels.map((channel) => {
      const nearest = new Uint8Array(256);
      for (let value = 0; value < 256; ++value) {
        let best = channel[0];
        for (const level of channel) if (Math.abs(level - value) < Math.abs(best - value)) best = level;
        nearest[value] = best;
      }
      return nearest;
    });
  }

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

  function encodeTga(rgba, width, height) {
    const bytes = new Uint8Array(kTgaHeaderBytes + width * height * 3);
    bytes[2] = kTgaTrueColour;
    bytes[12] = width & 0xff;
    bytes[13] = width >> 8;
    bytes[14] = height & 0xff;
    bytes[15] = height >> 8;
    bytes[16] = 24;
    bytes[17] = kTgaTopRowFirst;
    for (let i = 0, o = kTgaHeaderBytes; i < rgba.length; i += 4, o += 3) {
      bytes[o] = rgba[i + 2];
      bytes[o + 1] = rgba[i + 1];
      bytes[o + 2] = rgba[i];
    }
    return bytes;
  }

  // The memory's bytes, read back from the records.
  function recordBytes(hex) {
    const count = (hex.length / kRecordLineLength) * kRecordBytes;
    const bytes = new Uint8Array(count);
    const digit = (code) => (code <= 0x39 ? code - 0x30 : code - 0x37);
    for (let n = 0; n < count; ++n) {
      const at = Math.floor(n / kRecordBytes) * kRecordLineLength + kFirstDataDigit + 3 * (n % kRecordBytes);
      bytes[n] = (digit(hex[at]) << 4) | digit(hex[at + 1]);
    }
    return bytes;
  }

  function drawPreview(bytes, width, height, module) {
    preview.width = width;
    preview.height = height;
    if (width > 0 && height > 0) {
      const palette = Array.from({length: 256}, (_, v) => module.ccall('workbench_widen', 'number', ['number'], [v]));
      const image = new ImageData(width, height);
      for (let n = 0; n < bytes.length; ++n) {
        const colour = palette[bytes[n]];
        image.data[n * 4] = colour >> 16;
        image.data[n * 4 + 1] = (colour >> 8) & 0xff;
        image.data[n * 4 + 2] = colour & 0xff;
        image.data[n * 4 + 3] = 255;
      }
      preview.getContext('2d').putImageData(image, 0, 0);
    }
    applyZoom();
  }

  function applyZoom() {
    const zoom = Number(zoomChoice.value);
    preview.style.width = `${preview.width * zoom}px`;
    preview.style.height = `${preview.height * zoom}px`;
  }

  function offerDownloads(name, hex, tga) {
    for (const url of downloadUrls) URL.revokeObjectURL(url);
    downloadUrls = [];
    const offer = (link, fileName, bytes) => {
      if (!bytes) {
        link.removeAttribute('href');
        link.removeAttribute('download');
        link.setAttribute('aria-disabled', 'true');
        link.textContent = `Download ${link.id === 'download-hex' ? 'NAME.hex' : 'NAME.tga'}`;
        return;
      }
      const url = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
      downloadUrls.push(url);
      link.href = url;
      link.download = fileName;
      link.setAttribute('aria-disabled', 'false');
      link.textContent = `Download ${fileName}`;
    };
    offer(downloadHex, `${name}.hex`, hex);
    offer(downloadTga, `${name}.tga`, tga);
  }

  function report(lines, refused, details) {
    statusLine.textContent = lines.join('\n');
    statusLine.classList.toggle('refused', refused);
    summary.textContent = details;
    // For the tests: which picture was converted last, and how many times
    // the page has converted.
    document.body.dataset.picture = source.name;
    document.body.dataset.conversions = String(++conversions);
  }

  function refuse(lines) {
    offerDownloads('', null, null);
    drawPreview(new Uint8Array(0), 0, 0, null);
    report(lines, true, '');
  }

  // The picture on the display: the background under everything
  // (transparency, the fit's margins, the padding to whole records), the
  // picture placed by the fit. Returns its RGBA pixels.
  function prepare(displayWidth, displayHeight, width, height) {
    if (width === 0 || height === 0) return new Uint8ClampedArray(0);
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d', {willReadFrequently: true});
    context.fillStyle = backgroundChoice.value;
    context.fillRect(0, 0, width, height);
    if (source.width > 0 && source.height > 0) {
      const place = placement(fitChoice.value, source.width, source.height, displayWidth, displayHeight);
      // At its own size a picture is copied pixel for pixel.
      context.imageSmoothingEnabled = place.width !== source.width || place.height !== source.height;
      context.imageSmoothingQuality = 'high';
      context.beginPath();
      context.rect(0, 0, displayWidth, displayHeight);
      context.clip();
      context.drawImage(source.drawable, place.x, place.y, place.width, place.height);
    }
    return context.getImageData(0, 0, width, height).data;
  }

  async function convert() {
    if (source === null) return;
    if (source.refusal) {
      refuse(source.refusal);
      return;
    }
    const module = await converter;
    const name = baseName(source.name);
    const [displayWidth, displayHeight] = displaySize(source.width, source.height, fieldValue(widthField), fieldValue(heightField));
    const width = Math.ceil(displayWidth / kWidthUnit) * kWidthUnit;
    const height = displayHeight;
    if (width > kTgaMaxSide || height > kTgaMaxSide) {
      refuse([`the picture would be ${width} × ${height}: a TGA holds at most ${kTgaMaxSide} × ${kTgaMaxSide}; give a smaller width and height`]);
      return;
    }
    let rgba;
    try {
      rgba = prepare(displayWidth, displayHeight, width, height);
    } catch {
      // A canvas larger than the browser allows, or memory it cannot have.
      refuse([`this browser cannot hold a picture of ${width} × ${height}: give a smaller width and height`]);
      return;
    }
    const nearest = channelLevels(module);
    if (ditherChoice.value === 'nearest') ditherNearest(rgba, nearest);
    if (ditherChoice.value === 'floyd-steinberg') ditherFloydSteinberg(rgba, width, height, nearest);
    const tga = encodeTga(rgba, width, height);

    // The prepared picture goes through tgahex's own code, as the file.
    const tgaPath = modulePath(`${name}.tga`);
    const hexPath = modulePath(`${name}.hex`);
    module.FS.writeFile(tgaPath, tga);
    consoleLines = [];
    const loaded = module.ccall('workbench_load', 'number', ['string'], [tgaPath]);
    module.FS.unlink(tgaPath);
    if (!loaded) {
      const reason = module.ccall('workbench_error', 'string', [], []);
      refuse([...consoleLines, `couldn't load TGA ${name}.tga`, ...(reason ? [reason] : [])]);
      return;
    }
    const lines = consoleLines;
    const failure = module.ccall('workbench_write_hex', 'string', ['string'], [hexPath]);
    if (failure) {
      refuse([...lines, `couldn't write ${name}.hex: ${failure}`]);
      return;
    }
    const hex = module.FS.readFile(hexPath);
    module.FS.unlink(hexPath);

    drawPreview(recordBytes(hex), width, height, module);
    offerDownloads(name, hex, tga);
    const records = hex.length / kRecordLineLength;
    const padded = width !== displayWidth ? `, padded from ${displayWidth} columns` : '';
    report(lines, false, `${source.name}: ${width} × ${height} pixels${padded}, ${width * height} bytes in ${records} records`);
  }

  async function takeFile(file) {
    if (!file) return;
    if (source && source.url) URL.revokeObjectURL(source.url);
    source = await readPicture(file);
    await convert();
  }

  converter.then(
    (module) => module.FS.mkdir('/work'),
    () => {
      statusLine.textContent = 'this browser cannot run the converter (it needs WebAssembly)';
      statusLine.classList.add('refused');
    });
  picture.addEventListener('change', () => {
    const file = picture.files[0];
    // Emptied, so that choosing the same file again (changed, say) reads it
    // again.
    picture.value = '';
    takeFile(file);
  });
  for (const control of [widthField, heightField]) control.addEventListener('input', convert);
  for (const control of [fitChoice, backgroundChoice, ditherChoice]) control.addEventListener('change', convert);
  backgroundChoice.addEventListener('input', convert);
  zoomChoice.addEventListener('change', applyZoom);
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  document.addEventListener('dragleave', () => drop.classList.remove('over'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    takeFile(event.dataTransfer.files[0]);
  });
})();

// The workbench page: takes the user's picture, prepares it for the display
// (size, fit, background, width padded to whole records, dithering) on a
// canvas, and hands the prepared picture to tgahex's own code, compiled to
// WebAssembly in tgahex-wasm.js: that writes it as a TGA, loads the TGA,
// writes its records, and reads them back for the preview, which is drawn
// from the records themselves. The pure functions are workbench_pure.js.
'use strict';

(() => {
  const pure = globalThis.workbenchPure;
  // ccall, with each argument's type (string or number) taken from the argument.
  const call = (module, name, returns, ...args) => module.ccall(name, returns, args.map((arg) => typeof arg), args);
  // An SVG without a size of its own is drawn at the size that browsers give
  // such an image by default.
  const kUnsizedPictureWidth = 300;
  const kUnsizedPictureHeight = 150;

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
  const original = element('original');
  const downloadHex = element('download-hex');
  const downloadTga = element('download-tga');

  // The module's console lines, as tgahex prints them, since the last load.
  let consoleLines = [];
  // What the program knows, asked of it once the module is there: the
  // pixels in a record, the largest side of a TGA, and the 256 colours as
  // memory shows them (red, green, blue, a pad), with each channel's nearest
  // level for dithering.
  let formats = null;
  const converter = createTgahexModule({
    print: (line) => consoleLines.push(line),
    printErr: (line) => console.warn(line),
  }).then((module) => {
    module.FS.mkdir('/work');
    const start = call(module, 'workbench_widened_colours', 'number');
    const colours = module.HEAPU8.slice(start, start + 256 * 4);
    formats = {
      recordBytes: call(module, 'workbench_record_bytes', 'number'),
      tgaMaxSide: call(module, 'workbench_tga_max_side', 'number'),
      colours,
      nearest: pure.nearestLevels(colours),
    };
    return module;
  });

  // The picture being worked on: {name, drawable, width, height, url}, or
  // {name, refusal: [lines]} when it could not be read.
  let source = null;
  let downloadUrls = [];
  let conversions = 0;

  // Loads the TGA at path in the module's files with the program's loader.
  // Returns true, or the lines that tgahex prints when it refuses the file.
  function loadInModule(module, path, name) {
    consoleLines = [];
    const loaded = call(module, 'workbench_load', 'number', path);
    module.FS.unlink(path);
    if (loaded) return true;
    const reason = call(module, 'workbench_error', 'string');
    return [...consoleLines, `couldn't load TGA ${name}`, ...(reason ? [reason] : [])];
  }

  // Loads TGA bytes with the program's loader. Returns the picture, or the
  // lines that tgahex prints when it refuses the file.
  async function loadTga(name, bytes) {
    const module = await converter;
    const path = pure.modulePath(name);
    module.FS.writeFile(path, bytes);
    const loaded = loadInModule(module, path, name);
    if (loaded !== true) return {name, refusal: loaded};
    const width = call(module, 'workbench_width', 'number');
    const height = call(module, 'workbench_height', 'number');
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    if (width > 0 && height > 0) {
      const start = call(module, 'workbench_pixels', 'number');
      const image = new ImageData(width, height);
      pure.rgbaFromBgra(module.HEAPU8.subarray(start, start + width * height * 4), image.data);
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
    if (pure.readsAsTga(file.name)) return loadTga(file.name, bytes);
    return (await decodeInBrowser(file)) ?? loadTga(file.name, bytes);
  }

  function drawPreview(bytes, width, height) {
    preview.width = width;
    preview.height = height;
    if (width > 0 && height > 0) {
      const image = new ImageData(width, height);
      pure.widenMemory(bytes, formats.colours, image.data);
      preview.getContext('2d').putImageData(image, 0, 0);
    }
    applyZoom();
  }

  function drawOriginal(rgba, width, height) {
    original.width = width;
    original.height = height;
    if (width > 0 && height > 0) original.getContext('2d').putImageData(new ImageData(rgba, width, height), 0, 0);
    applyZoom();
  }

  // Both pictures at the zoom: a whole number of screen pixels a pixel, or
  // fit: as large as the frame shows whole.
  function applyZoom() {
    for (const canvas of [original, preview]) {
      const frame = canvas.parentElement;
      let zoom = Number(zoomChoice.value);
      if (zoomChoice.value === 'fit') {
        const room = frame.parentElement.clientWidth - 2;
        const tall = Number.parseFloat(getComputedStyle(frame).maxHeight) - 2;
        zoom = canvas.width > 0 && canvas.height > 0 ? Math.min(room / canvas.width, tall / canvas.height) : 1;
      }
      canvas.style.width = `${canvas.width * zoom}px`;
      canvas.style.height = `${canvas.height * zoom}px`;
    }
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
    drawPreview(new Uint8Array(0), 0, 0);
    drawOriginal(new Uint8ClampedArray(0), 0, 0);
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
      const place = pure.placement(fitChoice.value, source.width, source.height, displayWidth, displayHeight);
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
    const name = pure.baseName(source.name);
    const [displayWidth, displayHeight] = pure.displaySize(source.width, source.height,
      pure.fieldValue(widthField.value), pure.fieldValue(heightField.value));
    const width = pure.paddedWidth(displayWidth, formats.recordBytes);
    const height = displayHeight;
    const most = formats.tgaMaxSide;
    if (width > most || height > most) {
      refuse([`the picture would be ${width} × ${height}: a TGA holds at most ${most} × ${most}; give a smaller width and height`]);
      return;
    }
    const tooLarge = [`this browser cannot hold a picture of ${width} × ${height}: give a smaller width and height`];
    let rgba;
    try {
      rgba = prepare(displayWidth, displayHeight, width, height);
    } catch {
      // A canvas larger than the browser allows, or memory it cannot have.
      refuse(tooLarge);
      return;
    }
    const undithered = new Uint8ClampedArray(rgba);
    if (ditherChoice.value === 'nearest') pure.ditherNearest(rgba, formats.nearest);
    if (ditherChoice.value === 'floyd-steinberg') pure.ditherFloydSteinberg(rgba, width, height, formats.nearest);

    // The prepared picture goes through tgahex's own code, as the file: the
    // module writes it as a TGA, loads that, and writes its records.
    const tgaPath = pure.modulePath(`${name}.tga`);
    const hexPath = pure.modulePath(`${name}.hex`);
    const room = call(module, 'workbench_prepared_pixels', 'number', width, height);
    if (!room) {
      refuse(tooLarge);
      return;
    }
    module.HEAPU8.set(rgba, room);
    const unwritten = call(module, 'workbench_write_tga', 'string', tgaPath);
    if (unwritten) {
      refuse([`couldn't write ${name}.tga: ${unwritten}`]);
      return;
    }
    const tga = module.FS.readFile(tgaPath);
    const loaded = loadInModule(module, tgaPath, `${name}.tga`);
    if (loaded !== true) {
      refuse(loaded);
      return;
    }
    const lines = consoleLines;
    const failure = call(module, 'workbench_write_hex', 'string', hexPath);
    if (failure) {
      refuse([...lines, `couldn't write ${name}.hex: ${failure}`]);
      return;
    }
    const hex = module.FS.readFile(hexPath);
    const unread = call(module, 'workbench_read_hex', 'string', hexPath);
    module.FS.unlink(hexPath);
    if (unread) {
      refuse([...lines, `couldn't read ${name}.hex: ${unread}`]);
      return;
    }
    // The memory's bytes, used at once: the module keeps them until the next
    // read.
    const start = call(module, 'workbench_memory', 'number');
    const memorySize = call(module, 'workbench_memory_size', 'number');
    const memory = module.HEAPU8.subarray(start, start + memorySize);

    drawPreview(memory, width, height);
    drawOriginal(undithered, width, height);
    offerDownloads(name, hex, tga);
    const padded = width !== displayWidth ? `, padded from ${displayWidth} columns` : '';
    const records = memorySize / formats.recordBytes;
    report(lines, false, `${source.name}: ${width} × ${height} pixels${padded}, ${width * height} bytes in ${records} records`);
  }

  async function takeFile(file) {
    if (!file) return;
    if (source && source.url) URL.revokeObjectURL(source.url);
    source = await readPicture(file);
    await convert();
    // On a narrow screen the controls come first: what came out is brought
    // into view.
    if (matchMedia('(max-width: 48rem)').matches) statusLine.scrollIntoView({block: 'start'});
  }

  converter.catch(() => {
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
  window.addEventListener('resize', () => {
    if (zoomChoice.value === 'fit') applyZoom();
  });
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

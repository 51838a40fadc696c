// The workbench's worker: reads each picture, prepares it for the display
// and converts it with tgahex's own code (the module above it in
// tgahex-wasm.js), away from the page, so that the page never waits. The
// build puts this script, workbench_pure.js and the module in one function,
// tgahexWorker, whose text the page starts as a worker: a page opened from
// file:// may start a worker only from a Blob URL of what it already holds.
//
// The page sends {type: 'convert', job, pictures, settings, confirmed}; the
// worker answers with 'progress', a 'result' for each picture and 'done'.
// A newer job replaces the worker: nothing here is ever interrupted.
'use strict';

(() => {
  const pure = globalThis.workbenchPure;
  const call = (module, name, returns, ...args) => module.ccall(name, returns, args.map((arg) => typeof arg), args);
  const kLargePixels = pure.kLargePixels;

  let consoleLines = [];
  let formats = null;
  // A device that keeps what the module writes to it in one array of the
  // size that the file will have (the module's own files grow by an eighth
  // at a time, copying themselves each time, which for a large hex file
  // takes seconds), given to collect(bytes) before the writing.
  const kCollected = '/work/collected';
  let collecting = new Uint8Array(0);
  let collected = 0;
  const collect = (bytes) => {
    collecting = new Uint8Array(bytes);
    collected = 0;
  };
  // What the device holds: all of the array when the file had its size.
  const taken = () => {
    const whole = collected === collecting.length ? collecting : collecting.slice(0, collected);
    collecting = new Uint8Array(0);
    return whole;
  };

  const converter = createTgahexModule({
    print: (line) => consoleLines.push(line),
    printErr: () => {},
  }).then((module) => {
    module.FS.mkdir('/work');
    const device = module.FS.makedev(99, 0);
    module.FS.registerDevice(device, {
      open: () => {},
      close: () => {},
      read: () => 0,
      write: (stream, buffer, offset, length) => {
        // A file longer than foretold has no room: an error of the device.
        if (collected + length > collecting.length) throw new module.FS.ErrnoError(28);
        collecting.set(buffer.subarray(offset, offset + length), collected);
        collected += length;
        return length;
      },
    });
    module.FS.mkdev(kCollected, device);
    const start = call(module, 'workbench_widened_colours', 'number');
    const colours = module.HEAPU8.slice(start, start + 256 * 4);
    formats = {
      recordBytes: call(module, 'workbench_record_bytes', 'number'),
      recordLineBytes: call(module, 'workbench_record_line_bytes', 'number'),
      tgaMaxSide: call(module, 'workbench_tga_max_side', 'number'),
      colours,
      nearest: pure.nearestLevels(colours),
    };
    return module;
  });

  // The bytes of the hex file of a width x height picture: a line a record.
  const hexBytes = (width, height) => (width * height / formats.recordBytes) * formats.recordLineBytes;

  // The pictures read so far, by the page's key: {width, height, drawable,
  // warning} or {refusal: {words, lines}}.
  const pictures = new Map();

  // Loads the TGA at path with the program's loader: true, or the lines
  // that tgahex prints when it refuses the file.
  function loadInModule(module, path, name) {
    consoleLines = [];
    const loaded = call(module, 'workbench_load', 'number', path);
    module.FS.unlink(path);
    if (loaded) return true;
    const reason = call(module, 'workbench_error', 'string');
    return [...consoleLines, `couldn't load TGA ${name}`, ...(reason ? [reason] : [])];
  }

  // TGA bytes through the program's loader: the picture, or the loader's
  // refusal lines.
  function loadTga(module, name, bytes) {
    const path = pure.modulePath(name);
    // The file system takes the bytes as they are, with no copy.
    module.FS.writeFile(path, bytes, {canOwn: true});
    const loaded = loadInModule(module, path, name);
    if (loaded !== true) return {lines: loaded};
    const width = call(module, 'workbench_width', 'number');
    const height = call(module, 'workbench_height', 'number');
    const canvas = new OffscreenCanvas(Math.max(1, width), Math.max(1, height));
    if (width > 0 && height > 0) {
      const start = call(module, 'workbench_pixels', 'number');
      const image = new ImageData(width, height);
      pure.rgbaFromBgra(module.HEAPU8.subarray(start, start + width * height * 4), image.data);
      canvas.getContext('2d').putImageData(image, 0, 0);
    }
    return {width, height, drawable: canvas};
  }

  function signatureName(module, name, bytes) {
    const path = pure.modulePath(name);
    module.FS.writeFile(path, bytes.subarray(0, 1024));
    const shown = call(module, 'workbench_signature', 'string', path);
    module.FS.unlink(path);
    return shown;
  }

  // A file's first and last bytes, which are all that show whether it ends
  // as its format says: the whole file when it is small, or when its end
  // holds nothing but zeros (a JPEG's padding, which may be longer).
  async function endsOf(file) {
    const kEndBytes = 64 << 10;
    const read = async (blob) => new Uint8Array(await blob.arrayBuffer());
    if (file.size <= 2 * kEndBytes) return read(file);
    const [head, tail] = await Promise.all([read(file.slice(0, kEndBytes)), read(file.slice(-kEndBytes))]);
    if (tail.every((byte) => byte === 0)) return read(file);
    const ends = new Uint8Array(2 * kEndBytes);
    ends.set(head);
    ends.set(tail, kEndBytes);
    return ends;
  }

  async function readPicture(module, picture) {
    const {name, file, bitmap} = picture;
    const whole = async () => new Uint8Array(await file.arrayBuffer());
    if (file.size === 0) {
      const lines = pure.readsAsTga(name) ? loadTga(module, name, new Uint8Array(0)).lines : [];
      return {refusal: {words: `${name}: the file is empty`, lines}};
    }
    if (pure.readsAsTga(name)) {
      const loaded = loadTga(module, name, await whole());
      return loaded.lines ? {refusal: {words: `${name}: tgahex cannot read this TGA`, lines: loaded.lines}} : loaded;
    }
    // The ends are read while the browser decodes; a read that fails is
    // seen where they are needed.
    const ends = endsOf(file);
    ends.catch(() => {});
    let drawable = bitmap ?? null;
    if (!drawable) {
      try {
        drawable = await createImageBitmap(file);
      } catch {
        drawable = null;
      }
    }
    if (drawable) return {width: drawable.width, height: drawable.height, drawable, warning: pure.cutShortWarning(await ends)};
    // Not a picture the browser reads here: a TGA under another name, one
    // that the page may read still (a worker's decoder takes no file cut
    // short), or a file named by what its first bytes show.
    const bytes = await whole();
    const loaded = loadTga(module, name, bytes);
    if (!loaded.lines) return loaded;
    if (!picture.triedOnPage) return {retryOnPage: true};
    const shown = signatureName(module, name, bytes);
    const words = shown && shown !== 'a hex load file' ? `it is ${shown}, but one that this browser cannot read (it may be damaged)` :
      shown ? `it is ${shown}, not a picture` : 'it is not a picture this browser can read';
    return {refusal: {words: `${name}: ${words}`, lines: loaded.lines}};
  }

  // The picture turned and flipped, as the settings say (after the
  // orientation that the browser has applied): turned by whole pixels, with
  // no smoothing.
  function oriented(source, settings) {
    if ((settings.rotate === 0 && settings.flip === 'none') || source.width === 0 || source.height === 0) return source;
    const turn = pure.orientation(settings.rotate, settings.flip, source.width, source.height);
    const canvas = new OffscreenCanvas(turn.width, turn.height);
    const context = canvas.getContext('2d');
    context.imageSmoothingEnabled = false;
    context.setTransform(...turn.matrix);
    context.drawImage(source.drawable, 0, 0);
    return {width: turn.width, height: turn.height, drawable: canvas};
  }

  const rgbOf = (colour) => [1, 3, 5].map((at) => Number.parseInt(colour.slice(at, at + 2), 16));

  // The picture on the display: placed by the fit, scaled smooth or by the
  // nearest pixel, its tone changed, and over the background, which fills
  // every margin and the padding. Returns its RGBA pixels, and the canvas
  // that holds them when there is one.
  function prepare(source, settings, displayWidth, displayHeight, width, height) {
    if (width === 0 || height === 0) return {rgba: new Uint8ClampedArray(0)};
    const place = source.width > 0 && source.height > 0 ?
      pure.placement(settings.fit, source.width, source.height, displayWidth, displayHeight, settings.enlarge) : null;
    const tone = pure.toneTable(settings);
    const byNearest = settings.scaling === 'nearest';
    // With neither, the canvas draws the picture straight over the
    // background.
    const overBackground = !tone && !byNearest;
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext('2d', {willReadFrequently: true});
    if (overBackground) {
      context.fillStyle = settings.background;
      context.fillRect(0, 0, width, height);
    }
    let layer = null;
    if (place && byNearest) {
      // The picture's own pixels, sampled here.
      const whole = new OffscreenCanvas(source.width, source.height);
      const wholeContext = whole.getContext('2d', {willReadFrequently: true});
      wholeContext.drawImage(source.drawable, 0, 0);
      const pixels = wholeContext.getImageData(0, 0, source.width, source.height).data;
      layer = pure.placeNearest(pixels, source.width, source.height, place, width, height, displayWidth, displayHeight);
    } else if (place) {
      // At its own size a picture is copied pixel for pixel.
      context.imageSmoothingEnabled = place.width !== source.width || place.height !== source.height;
      context.imageSmoothingQuality = 'high';
      context.beginPath();
      context.rect(0, 0, displayWidth, displayHeight);
      context.clip();
      context.drawImage(source.drawable, place.x, place.y, place.width, place.height);
    }
    if (overBackground) return {rgba: context.getImageData(0, 0, width, height).data, canvas};
    // The picture alone, on a transparent layer: the tone changes it and
    // not the background, which goes under it last.
    layer ??= context.getImageData(0, 0, width, height).data;
    if (tone) pure.applyTone(layer, tone);
    pure.flatten(layer, rgbOf(settings.background));
    return {rgba: layer};
  }

  // A canvas of width x height that holds the pixels rgba: canvas, when one
  // is given, with its pixels replaced.
  function holding(rgba, width, height, canvas = new OffscreenCanvas(width, height)) {
    canvas.getContext('2d').putImageData(new ImageData(rgba, width, height), 0, 0);
    return canvas;
  }

  // A bitmap of the canvas's pixels as the page shows them: whole, or, for
  // a picture of more pixels than the page paints at once without a pause,
  // smoothly reduced by the whole factor of pure.shownScale (the page
  // enlarges it again and says so).
  function bitmapOf(canvas) {
    const scale = pure.shownScale(canvas.width, canvas.height);
    if (scale === 1) return canvas.transferToImageBitmap();
    const reduced = new OffscreenCanvas(Math.ceil(canvas.width / scale), Math.ceil(canvas.height / scale));
    const context = reduced.getContext('2d');
    context.imageSmoothingQuality = 'high';
    context.drawImage(canvas, 0, 0, reduced.width * scale, reduced.height * scale);
    return reduced.transferToImageBitmap();
  }

  // One picture, prepared and converted: what the page shows of it.
  function convertPicture(module, source, picture, settings, confirmed, progress) {
    const names = pure.outputNames(picture.name);
    const turned = oriented(source, settings);
    const [displayWidth, displayHeight] = pure.displaySize(turned.width, turned.height, settings.width, settings.height);
    const width = pure.paddedWidth(displayWidth, formats.recordBytes);
    const height = displayHeight;
    const refusal = (words, lines = []) => ({refusal: {words, lines}});
    const most = formats.tgaMaxSide;
    if (width > most || height > most) {
      return refusal(`the picture would be ${width} × ${height}: a TGA holds at most ${most} × ${most}; give a smaller width and height`);
    }
    if (width * height > kLargePixels && !confirmed) {
      return {large: {width, height, hexBytes: hexBytes(width, height)}};
    }
    const tooLarge = `this browser cannot hold a picture of ${width} × ${height}: give a smaller width and height`;
    progress(0.2);
    let rgba;
    let original = null;
    // The canvas of the prepared picture, which the preview's pixels then
    // take over: a picture's worth of memory is had once.
    let canvas = null;
    try {
      const prepared = prepare(turned, settings, displayWidth, displayHeight, width, height);
      rgba = prepared.rgba;
      if (width > 0 && height > 0) {
        canvas = prepared.canvas ?? holding(rgba, width, height);
        original = bitmapOf(canvas);
      }
    } catch {
      return refusal(tooLarge);
    }
    progress(0.35);
    if (settings.dither === 'nearest') pure.ditherNearest(rgba, formats.nearest);
    if (settings.dither === 'floyd-steinberg') pure.ditherFloydSteinberg(rgba, width, height, formats.nearest);
    if (settings.dither === 'bayer4') pure.ditherBayer(rgba, width, height, formats.nearest, 4);
    if (settings.dither === 'bayer8') pure.ditherBayer(rgba, width, height, formats.nearest, 8);
    progress(0.5);

    // The prepared picture goes through tgahex's own code: the module writes
    // it as a TGA, which the download copies from the module's memory, then
    // takes its pixels over, as the loader would give them from that TGA,
    // and writes their records to the collecting device, foretold their size.
    const room = call(module, 'workbench_prepared_pixels', 'number', width, height);
    if (!room) return refusal(tooLarge);
    module.HEAPU8.set(rgba, room);
    rgba = null;
    const unwritten = call(module, 'workbench_write_tga', 'string');
    if (unwritten) return refusal(`couldn't write ${names.tga}: ${unwritten}`);
    const tgaStart = call(module, 'workbench_tga', 'number');
    const tgaSize = call(module, 'workbench_tga_size', 'number');
    const tga = new Blob([module.HEAPU8.subarray(tgaStart, tgaStart + tgaSize)], {type: 'application/octet-stream'});
    call(module, 'workbench_release_tga', null);
    consoleLines = [];
    const untaken = call(module, 'workbench_take_prepared', 'string');
    if (untaken) return refusal(`tgahex cannot read the prepared ${names.tga}: ${untaken}`);
    const lines = consoleLines;
    progress(0.6);
    collect(hexBytes(width, height));
    const failure = call(module, 'workbench_write_hex', 'string', kCollected);
    if (failure) return refusal(`couldn't write ${names.hex}: ${failure}`, lines);
    const records = taken();
    const hex = new Blob([records], {type: 'application/octet-stream'});
    progress(0.8);
    // Read back as hexpreview reads a file, from one that the module's file
    // system takes as it is, with no copy.
    const hexPath = pure.modulePath(names.hex);
    module.FS.writeFile(hexPath, records, {canOwn: true});
    const unread = call(module, 'workbench_read_hex', 'string', hexPath);
    module.FS.unlink(hexPath);
    if (unread) return refusal(`couldn't read ${names.hex}: ${unread}`, lines);
    // Widened in the module's memory, where the last picture's widening
    // was: a new array of this size would take longer to have than to fill.
    const start = call(module, 'workbench_memory', 'number');
    const memorySize = call(module, 'workbench_memory_size', 'number');
    let preview = null;
    if (memorySize > 0) {
      const shownStart = call(module, 'workbench_shown_room', 'number');
      if (!shownStart) return refusal(tooLarge, lines);
      const shown = new Uint8ClampedArray(module.HEAPU8.buffer, shownStart, memorySize * 4);
      pure.widenMemory(module.HEAPU8.subarray(start, start + memorySize), formats.colours, shown);
      progress(0.95);
      preview = bitmapOf(holding(shown, width, height, canvas));
      call(module, 'workbench_release_shown', null);
    }
    return {
      names,
      width,
      height,
      displayWidth,
      records: memorySize / formats.recordBytes,
      lines,
      hex,
      tga,
      original,
      preview,
      shownScale: pure.shownScale(width, height),
    };
  }

  async function convertAll({job, pictures: chosen, settings, confirmed}) {
    const module = await converter;
    for (let index = 0; index < chosen.length; ++index) {
      const picture = chosen[index];
      const progress = (fraction) => postMessage({type: 'progress', job, index, count: chosen.length, fraction});
      progress(0);
      let result;
      try {
        if (!pictures.has(picture.key)) pictures.set(picture.key, await readPicture(module, picture));
        const source = pictures.get(picture.key);
        if (source.retryOnPage) pictures.delete(picture.key);
        result = source.retryOnPage ? source : source.refusal ? {refusal: source.refusal} : convertPicture(module, source, picture, settings, confirmed, progress);
        if (source.warning) result.warning = `${picture.name}: ${source.warning}`;
      } catch (error) {
        // Memory that the browser would not give, most likely.
        result = {refusal: {words: `${picture.name}: this browser could not convert it (${error.message})`, lines: []}};
      }
      const transfer = [result.original, result.preview].filter(Boolean);
      postMessage({type: 'result', job, key: picture.key, result}, transfer);
    }
    postMessage({type: 'done', job});
  }

  globalThis.onmessage = (event) => {
    if (event.data.type === 'forget') {
      for (const key of event.data.keys) pictures.delete(key);
    }
    if (event.data.type === 'convert') convertAll(event.data);
  };
})();

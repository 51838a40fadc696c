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

  const converter = createTgahexModule({
    print: (line) => consoleLines.push(line),
    printErr: () => {},
  }).then((module) => {
    module.FS.mkdir('/work');
    // The module's WorkbenchFormats: 4 words.
    const [recordBytes, recordLineBytes, tgaMaxSide, coloursAt] = new Uint32Array(module.HEAPU8.buffer, call(module, 'workbench_formats', 'number'), 4);
    const colours = module.HEAPU8.slice(coloursAt, coloursAt + 256 * 4);
    formats = {recordBytes, recordLineBytes, tgaMaxSide, colours, nearest: pure.nearestLevels(colours)};
    return module;
  });

  // The module's WorkbenchResult (workbench_module.cpp): 4-byte words in
  // this order, those in kResultTexts the addresses of texts.
  const kResultFields = ['failedStep', 'reason', 'signature', 'width', 'height', 'pixels', 'tga', 'tgaBytes', 'hex', 'hexBytes', 'memory',
    'memoryBytes', 'shown'];
  const kResultTexts = new Set(['reason', 'signature']);
  // Its failedStep: the steps of a call, by the number there.
  const kFailed = {nothing: 0, loading: 1, writingTga: 2, writingHex: 3, readingHex: 4, showing: 5};

  // The result at address, read at once: its words stay only until the
  // module's next call.
  function resultAt(module, address) {
    const words = new Uint32Array(module.HEAPU8.buffer, address, kResultFields.length);
    return Object.fromEntries(kResultFields.map((field, index) =>
      [field, kResultTexts.has(field) ? module.UTF8ToString(words[index]) : words[index]]));
  }

  // The bytes of the hex file of a width x height picture: a line a record.
  const hexBytes = (width, height) => (width * height / formats.recordBytes) * formats.recordLineBytes;

  // The pictures read so far, by the page's key: {width, height, drawable,
  // warning} or {refusal: {words, lines}}.
  const pictures = new Map();

  // TGA bytes through the program's loader: the picture, or the lines that
  // tgahex prints when it refuses the file and what its first bytes show.
  function loadTga(module, name, bytes) {
    const path = pure.modulePath(name);
    // The file system takes the bytes as they are, with no copy.
    module.FS.writeFile(path, bytes, {canOwn: true});
    consoleLines = [];
    const loaded = resultAt(module, call(module, 'workbench_load', 'number', path));
    module.FS.unlink(path);
    if (loaded.failedStep !== kFailed.nothing) {
      call(module, 'workbench_release', null);
      return {lines: [...consoleLines, `couldn't load TGA ${name}`, ...(loaded.reason ? [loaded.reason] : [])], signature: loaded.signature};
    }
    const {width, height} = loaded;
    const canvas = new OffscreenCanvas(Math.max(1, width), Math.max(1, height));
    if (width > 0 && height > 0) {
      const image = new ImageData(width, height);
      pure.rgbaFromBgra(module.HEAPU8.subarray(loaded.pixels, loaded.pixels + width * height * 4), image.data);
      canvas.getContext('2d').putImageData(image, 0, 0);
    }
    call(module, 'workbench_release', null);
    return {width, height, drawable: canvas};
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
    const loaded = loadTga(module, name, await whole());
    if (!loaded.lines) return loaded;
    if (!picture.triedOnPage) return {retryOnPage: true};
    const shown = loaded.signature;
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

  const refusal = (words, lines = []) => ({refusal: {words, lines}});
  const tooLarge = (width, height) => `this browser cannot hold a picture of ${width} × ${height}: give a smaller width and height`;

  // The display's size for the picture, and the prepared picture's: its
  // width padded to whole records.
  function sizesFor(turned, settings) {
    const [displayWidth, displayHeight] = pure.displaySize(turned.width, turned.height, settings.width, settings.height);
    return {displayWidth, displayHeight, width: pure.paddedWidth(displayWidth, formats.recordBytes), height: displayHeight};
  }

  // A size refused before any work, or one to be confirmed first; null for
  // one to convert.
  function refusedSize({width, height}, confirmed) {
    const most = formats.tgaMaxSide;
    if (width > most || height > most) {
      return refusal(`the picture would be ${width} × ${height}: a TGA holds at most ${most} × ${most}; give a smaller width and height`);
    }
    if (width * height > kLargePixels && !confirmed) return {large: {width, height, hexBytes: hexBytes(width, height)}};
    return null;
  }

  // The prepared picture: its RGBA pixels, the canvas that holds them (which
  // the preview's pixels then take over, so that a picture's worth of memory
  // is had once) and the bitmap that the page shows of it; null when the
  // browser cannot hold it.
  function preparedPicture(turned, settings, {displayWidth, displayHeight, width, height}) {
    try {
      const {rgba, canvas} = prepare(turned, settings, displayWidth, displayHeight, width, height);
      if (width === 0 || height === 0) return {rgba, canvas: null, original: null};
      const holder = canvas ?? holding(rgba, width, height);
      return {rgba, canvas: holder, original: bitmapOf(holder)};
    } catch {
      return null;
    }
  }

  // The dithering of each setting but none, which leaves the low bits for
  // tgahex to drop.
  const kDithers = new Map([
    ['nearest', (rgba) => pure.ditherNearest(rgba, formats.nearest)],
    ['floyd-steinberg', (rgba, width, height) => pure.ditherFloydSteinberg(rgba, width, height, formats.nearest)],
    ['bayer4', (rgba, width, height) => pure.ditherBayer(rgba, width, height, formats.nearest, 4)],
    ['bayer8', (rgba, width, height) => pure.ditherBayer(rgba, width, height, formats.nearest, 8)],
  ]);

  // The prepared picture through tgahex's own code, in one call of the
  // module: written as a TGA, loaded again by the loader (which prints its
  // line), its records written and read back. Returns the downloads, made
  // from the module's memory, the lines and the module's result, which the
  // caller gives back with workbench_release; or a refusal. The prepared
  // pixels are the module's from here on.
  function throughTgahex(module, prepared, width, height, names) {
    const room = call(module, 'workbench_prepared_room', 'number', width, height);
    if (!room) return refusal(tooLarge(width, height));
    module.HEAPU8.set(prepared.rgba, room);
    prepared.rgba = null;
    consoleLines = [];
    const result = resultAt(module, call(module, 'workbench_convert', 'number', width, height));
    const lines = consoleLines;
    const failure = new Map([
      [kFailed.writingTga, `couldn't write ${names.tga}: ${result.reason}`],
      [kFailed.loading, `tgahex cannot read the prepared ${names.tga}: ${result.reason}`],
      [kFailed.writingHex, `couldn't write ${names.hex}: ${result.reason}`],
      [kFailed.readingHex, `couldn't read ${names.hex}: ${result.reason}`],
      [kFailed.showing, tooLarge(width, height)],
    ]).get(result.failedStep);
    if (failure) {
      call(module, 'workbench_release', null);
      return refusal(failure, lines);
    }
    const download = (start, bytes) => new Blob([module.HEAPU8.subarray(start, start + bytes)], {type: 'application/octet-stream'});
    return {tga: download(result.tga, result.tgaBytes), hex: download(result.hex, result.hexBytes), lines, result};
  }

  // What memory shows, each byte widened in the room beside it in the
  // module's memory, drawn on the prepared picture's canvas; null for an
  // empty picture.
  function previewOf(module, result, width, height, canvas) {
    if (result.memoryBytes === 0) return null;
    const shown = new Uint8ClampedArray(module.HEAPU8.buffer, result.shown, result.memoryBytes * 4);
    pure.widenMemory(module.HEAPU8.subarray(result.memory, result.memory + result.memoryBytes), formats.colours, shown);
    return bitmapOf(holding(shown, width, height, canvas));
  }

  // One picture, prepared and converted: what the page shows of it.
  function convertPicture(module, source, picture, settings, confirmed, progress) {
    const names = pure.outputNames(picture.name);
    const turned = oriented(source, settings);
    const size = sizesFor(turned, settings);
    const {width, height} = size;
    const refused = refusedSize(size, confirmed);
    if (refused) return refused;
    progress(0.2);
    const prepared = preparedPicture(turned, settings, size);
    if (!prepared) return refusal(tooLarge(width, height));
    progress(0.35);
    kDithers.get(settings.dither)?.(prepared.rgba, width, height);
    progress(0.5);
    const converted = throughTgahex(module, prepared, width, height, names);
    if (converted.refusal) return converted;
    progress(0.85);
    const {result, lines, hex, tga} = converted;
    const preview = previewOf(module, result, width, height, prepared.canvas);
    call(module, 'workbench_release', null);
    const records = result.memoryBytes / formats.recordBytes;
    return {names, width, height, displayWidth: size.displayWidth, records, lines, hex, tga, original: prepared.original, preview,
      shownScale: pure.shownScale(width, height)};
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

// The workbench's worker: reads each picture, and has it prepared for the
// display, dithered and converted by tgaprepare's engine and tgahex's own
// code (the module above it in tgahex-wasm.js), away from the page, so that
// the page never waits. The
// build puts this script, workbench_pure.js and the module in one function,
// tgahexWorker, whose text the page starts as a worker: a page opened from
// file:// may start a worker only from a Blob URL of what it already holds.
//
// The page sends {type: 'convert', job, pictures}, each picture with its
// settings and whether a very large result of it is confirmed; the worker
// answers with 'progress', a 'result' for each picture and 'done' (with
// the size of its WebAssembly memory).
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
    formats = {recordBytes, recordLineBytes, tgaMaxSide, colours};
    return module;
  });

  // The module's WorkbenchResult (workbench_module.cpp): 4-byte words in
  // this order, those in kResultTexts the addresses of texts.
  const kResultFields = ['failedStep', 'reason', 'signature', 'width', 'height', 'pixels', 'tga', 'tgaBytes', 'hex', 'hexBytes', 'memory',
    'memoryBytes', 'shown', 'displayWidth', 'prepared'];
  const kResultTexts = new Set(['reason', 'signature']);
  // Its failedStep: the steps of a call, by the number there.
  const kFailed = {nothing: 0, loading: 1, writingTga: 2, writingHex: 3, readingHex: 4, showing: 5, preparing: 6};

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

  // The first bytes of a file that the browser cannot read, where its
  // format keeps the picture's size (a JPEG's frame header may follow a
  // long EXIF block).
  const kHeadBytes = 256 << 10;

  async function readPicture(module, picture) {
    const {name, file, bitmap} = picture;
    // The file's bytes, read once: the decoder of a picture cut short and
    // the TGA loader after it read the same.
    let bytes = null;
    const whole = async () => (bytes ??= new Uint8Array(await file.arrayBuffer()));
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
    if (!drawable) drawable = await decodedCut(await whole());
    if (drawable) return {width: drawable.width, height: drawable.height, drawable, warning: pure.cutShortWarning(await ends)};
    // Not a picture the browser reads here: a TGA under another name, one
    // that the page may read still (where this browser has no ImageDecoder
    // in a worker, or it found no rows), or a file said in the user's words,
    // by what its first bytes show: the loader's lines belong to files named
    // as TGAs.
    const loaded = loadTga(module, name, await whole());
    if (!loaded.lines) return loaded;
    if (!picture.triedOnPage) return {retryOnPage: true};
    const head = (await whole()).subarray(0, kHeadBytes);
    return {refusal: {words: `${name}: ${pure.unreadWords(loaded.signature, pure.declaredSize(head))}`, lines: []}};
  }

  // The longest wait for ImageDecoder's first rows of a picture cut short
  // once it has every byte: it waits on for rows that never come when the
  // bytes hold none it can decode (then the page's decoder has its say).
  const kCutDecodeMs = 10000;

  // A picture that createImageBitmap refuses, a PNG or JPEG cut short
  // most likely, as far as its bytes go, on a canvas; null when it is none
  // that the browser's ImageDecoder reads here. The decoder is given the
  // bytes as a stream that never ends: told that they end, it refuses a
  // picture cut short as createImageBitmap does, while waiting for more it
  // decodes what has come, the same pixels as the page's decoder shows. The
  // stream's second pull says that the decoder has taken every byte.
  async function decodedCut(bytes) {
    const type = pure.pictureType(bytes);
    if (typeof ImageDecoder === 'undefined' || !pure.holdsRows(bytes) || !(await ImageDecoder.isTypeSupported(type))) return null;
    let taken = null;
    const allTaken = new Promise((resolve) => {
      taken = resolve;
    });
    let pulls = 0;
    const data = new ReadableStream({
      pull(controller) {
        if (pulls++ === 0) controller.enqueue(bytes);
        else taken();
      },
    }, {highWaterMark: 0});
    const decoder = new ImageDecoder({data, type, completeFramesOnly: false});
    let timer = 0;
    try {
      await Promise.race([allTaken, decoder.tracks.ready.then(() => allTaken)]);
      const late = new Promise((resolve) => {
        timer = setTimeout(resolve, kCutDecodeMs, null);
      });
      const decoded = await Promise.race([decoder.decode({frameIndex: 0, completeFramesOnly: false}), late]);
      if (!decoded) return null;
      const {image} = decoded;
      const canvas = new OffscreenCanvas(image.displayWidth, image.displayHeight);
      canvas.getContext('2d').drawImage(image, 0, 0);
      image.close();
      return canvas;
    } catch {
      return null;
    } finally {
      clearTimeout(timer);
      decoder.close();
    }
  }

  // The picture's pixels as the browser has decoded them, at its own size
  // and the right way up: red, green, blue and straight alpha, 8-bit sRGB.
  function pixelsOf(source) {
    const canvas = new OffscreenCanvas(source.width, source.height);
    const context = canvas.getContext('2d', {willReadFrequently: true});
    context.drawImage(source.drawable, 0, 0);
    return context.getImageData(0, 0, source.width, source.height).data;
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
    // The whole picture, each pixel of the reduced one standing for scale x
    // scale of its own, as the page reads the pointer over it.
    context.drawImage(canvas, 0, 0, canvas.width / scale, canvas.height / scale);
    return reduced.transferToImageBitmap();
  }

  const refusal = (words, lines = []) => ({refusal: {words, lines}});
  const tooLarge = (width, height) => `this browser cannot hold a picture of ${width} × ${height}: give a smaller width and height`;

  // The display's size for the picture once turned and cropped, and the
  // prepared picture's: its width padded to whole records (as the engine
  // works them out, so that a size is refused or confirmed before any
  // work); null sides when the crop reaches past the picture, whose size
  // once turned is given.
  function sizesFor(source, settings) {
    const sideways = settings.rotate === 90 || settings.rotate === 270;
    const [turnedWidth, turnedHeight] = sideways ? [source.height, source.width] : [source.width, source.height];
    const placed = pure.croppedSize(turnedWidth, turnedHeight, settings.crop);
    if (!placed) return {turnedWidth, turnedHeight, width: null, height: null};
    const [displayWidth, displayHeight] = pure.displaySize(...placed, settings.width, settings.height);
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

  // The picture through tgaprepare's engine and tgahex's own code, in one
  // call of the module: read with tgaprepare's options, prepared and
  // dithered, written as tgaprepare writes its TGA, loaded again by the
  // loader (which prints its line), its records written and read back.
  // Returns the downloads, made from the module's memory, the lines and the
  // module's result, which the caller gives back with workbench_release; or
  // a refusal.
  function throughTgahex(module, source, settings, {width, height}, names) {
    const room = call(module, 'workbench_picture_room', 'number', source.width, source.height);
    if (!room) return refusal(tooLarge(source.width, source.height));
    if (source.width > 0 && source.height > 0) module.HEAPU8.set(pixelsOf(source), room);
    consoleLines = [];
    const result = resultAt(module, call(module, 'workbench_convert', 'number', pure.prepareOptions(settings).join('\n')));
    const lines = consoleLines;
    const failure = new Map([
      [kFailed.preparing, `couldn't prepare ${names.tga}: ${result.reason}`],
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

  // The prepared picture before its colours are packed, as the module
  // keeps it, on a canvas of its own; null for an empty picture.
  function preparedOf(module, result) {
    const {width, height} = result;
    if (width === 0 || height === 0) return null;
    const rgba = new Uint8ClampedArray(module.HEAPU8.buffer, result.prepared, width * height * 4);
    return holding(rgba, width, height);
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
  function convertPicture(module, source, {name, settings, confirmed}, progress) {
    const names = pure.outputNames(name);
    const size = sizesFor(source, settings);
    if (size.width === null) return refusal(pure.cropPastWords(name, settings.crop, size.turnedWidth, size.turnedHeight));
    const refused = refusedSize(size, confirmed);
    if (refused) return refused;
    progress(0.2);
    const converted = throughTgahex(module, source, settings, size, names);
    if (converted.refusal) return converted;
    progress(0.85);
    const {result, lines, hex, tga} = converted;
    const {width, height} = result;
    const canvas = preparedOf(module, result);
    const original = canvas ? bitmapOf(canvas) : null;
    const preview = previewOf(module, result, width, height, canvas ?? undefined);
    call(module, 'workbench_release', null);
    const records = result.memoryBytes / formats.recordBytes;
    return {names, width, height, displayWidth: result.displayWidth, records, lines, hex, tga, original, preview,
      shownScale: pure.shownScale(width, height)};
  }

  // A read picture's pixels given back as it is forgotten or read again:
  // a bitmap closed, a canvas emptied, rather than held until a collection.
  function release(source) {
    const drawable = source?.drawable;
    if (typeof ImageBitmap !== 'undefined' && drawable instanceof ImageBitmap) drawable.close();
    else if (drawable) [drawable.width, drawable.height] = [0, 0];
  }

  async function convertAll({job, pictures: chosen}) {
    const module = await converter;
    for (let index = 0; index < chosen.length; ++index) {
      const picture = chosen[index];
      const progress = (fraction) => postMessage({type: 'progress', job, index, count: chosen.length, fraction});
      progress(0);
      let result;
      try {
        // A picture drawn on the page (an SVG, at the size these settings
        // place it at) is read again each time.
        if (!pictures.has(picture.key) || picture.bitmap) {
          const read = await readPicture(module, picture);
          release(pictures.get(picture.key));
          pictures.set(picture.key, read);
        }
        const source = pictures.get(picture.key);
        if (source.retryOnPage) pictures.delete(picture.key);
        result = source.retryOnPage ? source : source.refusal ? {refusal: source.refusal} : convertPicture(module, source, picture, progress);
        if (source.warning) result.warning = `${picture.name}: ${source.warning}`;
      } catch (error) {
        // Memory that the browser would not give, most likely.
        result = {refusal: {words: `${picture.name}: this browser could not convert it (${error.message})`, lines: []}};
      }
      const transfer = [result.original, result.preview].filter(Boolean);
      postMessage({type: 'result', job, key: picture.key, result}, transfer);
    }
    // The memory that the module has taken, which it never gives back.
    postMessage({type: 'done', job, memoryBytes: module.HEAPU8.byteLength});
  }

  globalThis.onmessage = (event) => {
    if (event.data.type === 'forget') {
      for (const key of event.data.keys) {
        release(pictures.get(key));
        pictures.delete(key);
      }
    }
    if (event.data.type === 'convert') convertAll(event.data);
  };
})();

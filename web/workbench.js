// The workbench page: takes the user's pictures and the display's settings,
// and shows what the worker makes of them. The worker (workbench_worker.js,
// inside tgahex-wasm.js with tgaprepare's engine and tgahex's own code
// compiled to WebAssembly) reads each picture, and the module prepares it
// for the display (turn and flip, size, fit, scaling, tone, background,
// width padded to whole records, dithering), writes it as a TGA, writes the
// records of its pixels and reads them back for the preview, which is drawn
// from the records themselves. The page only
// asks and draws, so it never waits on a conversion. The pure functions are
// workbench_pure.js.
'use strict';

(() => {
  const pure = globalThis.workbenchPure;
  const memory = globalThis.workbenchMemory;
  // A size field's value waits this long for the next key before it counts.
  const kTypingPauseMs = 400;
  // What a cancelled conversion leaves said.
  const kCancelledWords = 'cancelled: change a setting or choose a picture to convert again';

  const element = (id) => document.getElementById(id);
  const picture = element('picture');
  const drop = element('drop');
  const widthField = element('width');
  const heightField = element('height');
  const ownSizeLabel = element('own-size-label');
  const ownSizeChoice = element('own-size');
  const sizeMessage = element('size-message');
  const fitChoice = element('fit');
  const backgroundChoice = element('background');
  const ditherChoice = element('dither');
  const presetChoice = element('preset');
  const enlargeChoice = element('enlarge');
  const scalingChoice = element('scaling');
  const rotateChoice = element('rotate');
  const flipChoice = element('flip');
  const cropFields = pure.kCropFields.map((field) => element(`crop-${field}`));
  const cropMessage = element('crop-message');
  const invertChoice = element('invert');
  const brightnessChoice = element('brightness');
  const contrastChoice = element('contrast');
  const resetButton = element('reset');
  const zoomChoice = element('zoom');
  const statusLine = element('status');
  const summary = element('summary');
  const warning = element('warning');
  const reduced = element('reduced');
  const busy = element('busy');
  const progress = element('progress');
  const confirmLarge = element('confirm-large');
  const preview = element('preview');
  const original = element('original');
  const downloadHex = element('download-hex');
  const downloadTga = element('download-tga');
  const several = element('several');
  const pictureList = element('pictures');
  const downloadZip = element('download-zip');
  const cancelButton = element('cancel');
  const controls = element('controls');
  const memoryFrame = preview.parentElement;

  // The worker, started from the text of tgahexWorker (tgahex-wasm.js): a
  // page opened from file:// may not start one from a file.
  const workerUrl = URL.createObjectURL(new Blob([`(${globalThis.tgahexWorker.toString()})();`], {type: 'text/javascript'}));
  let worker = null;
  // Whether the worker's memory has grown past kHeavyWorkerBytes: a fresh
  // worker starts with a few megabytes, and one that has converted a
  // 4000 x 3000 picture holds some 300.
  const kHeavyWorkerBytes = 128 << 20;
  let workerHeavy = false;
  // The zip worker, started from the text of tgahexZipWorker (fflate.js), a
  // new one for each zip: the zip being made, null when none.
  const zipWorkerUrl = URL.createObjectURL(new Blob([`(${globalThis.tgahexZipWorker.toString()})();`], {type: 'text/javascript'}));
  let zipper = null;
  // The job the page waits for, and whether the worker is at work on one.
  let job = 0;
  let working = false;
  // Whether the user cancelled the last job: nothing comes of it until a
  // setting or a picture is changed.
  let stopped = false;

  // The chosen pictures: {key, name, file, svg (an SVG's decoded image,
  // drawn here for each request), bitmap (a picture drawn here)}; the
  // worker's results by key; the picture shown.
  let chosen = [];
  let results = new Map();
  let shownKey = null;
  let nextKey = 0;
  let downloadUrls = [];
  let zipUrl = null;
  let conversions = 0;
  let typingTimer = 0;

  function startWorker() {
    workerHeavy = false;
    worker = new Worker(workerUrl);
    worker.onmessage = (event) => received(event.data);
    worker.onerror = (event) => {
      event.preventDefault();
      working = false;
      busy.hidden = true;
      statusLine.textContent = 'this browser cannot run the converter (it needs WebAssembly and Web Workers)';
      statusLine.classList.add('refused');
    };
  }

  // The size fields' texts that every picture follows unless it has a size
  // of its own (item.ownSize), which the fields show and change while "only
  // for this picture" is ticked. Either is kept only once both fields take
  // it, so that it always converts.
  let commonSize = {width: '', height: ''};

  // The chosen picture of key, or undefined.
  const pictureOf = (key) => chosen.find((item) => item.key === key);

  // The largest number each size field takes.
  const kSizeFieldLargest = new Map([[widthField, pure.kLargestWidth], [heightField, pure.kLargestSide]]);

  // The shown picture when the size fields are its own, or null.
  function sizeOwner() {
    return ownSizeChoice.checked ? pictureOf(shownKey) ?? null : null;
  }

  // The size fields' numbers, each marked, null when either holds what it
  // does not take (it is said, and nothing changes).
  function typedSize() {
    let valid = true;
    const sides = [...kSizeFieldLargest].map(([field, largest]) => {
      // A number field holding what is no number has the value ''.
      const value = field.validity.badInput ? null : pure.fieldValue(field.value, largest);
      field.setAttribute('aria-invalid', String(value === null));
      if (value === null) valid = false;
      return value;
    });
    sizeMessage.textContent = valid ? '' : `A width is a whole number from 1 to ${pure.kLargestWidth} (padded to whole records, a TGA holds no wider), ` +
      `a height one from 1 to ${pure.kLargestSide}; either may be empty to follow the picture.`;
    return valid ? sides : null;
  }

  // What the size fields hold, kept for the picture whose they are.
  function keepSize() {
    if (typedSize() === null) return;
    const texts = {width: widthField.value.trim(), height: heightField.value.trim()};
    const owner = sizeOwner();
    if (owner) owner.ownSize = texts;
    else commonSize = texts;
  }

  // The size fields show the size of the picture of key: its own or the
  // common one.
  function showSizeOf(key) {
    const item = pictureOf(key);
    ownSizeLabel.hidden = chosen.length < 2;
    ownSizeChoice.checked = Boolean(item?.ownSize) && chosen.length > 1;
    const texts = (ownSizeChoice.checked && item.ownSize) || commonSize;
    [widthField.value, heightField.value] = [texts.width, texts.height];
    typedSize();
    matchPreset();
  }

  // The settings for a picture: the display's, with its own size if it has
  // one.
  function settingsFor(item, wanted) {
    const texts = item.ownSize ?? commonSize;
    return {...wanted, width: pure.fieldValue(texts.width, kSizeFieldLargest.get(widthField)),
      height: pure.fieldValue(texts.height, kSizeFieldLargest.get(heightField))};
  }

  // The crop fields' crop: null for the whole picture, undefined when a
  // field holds what it does not take (each such field marked, and said).
  function typedCrop() {
    const texts = Object.fromEntries(pure.kCropFields.map((field, index) =>
      // A number field holding what is no number has the value ''.
      [field, cropFields[index].validity.badInput ? '-' : cropFields[index].value]));
    const value = pure.cropValue(texts);
    const invalid = value?.invalid ?? [];
    pure.kCropFields.forEach((field, index) => cropFields[index].setAttribute('aria-invalid', String(invalid.includes(field))));
    cropMessage.textContent = invalid.length === 0 ? '' : `A crop's left and top are whole numbers from 0, its width and height ones ` +
      `from 1 (both needed once any crop field is filled), each at most ${pure.kLargestCrop}; all four empty for the whole picture.`;
    return invalid.length > 0 ? undefined : value?.crop ?? null;
  }

  // The display's settings, or null when a size or crop field holds what it
  // does not take.
  function settings() {
    const sides = typedSize();
    const crop = typedCrop();
    if (sides === null || crop === undefined) return null;
    return {
      width: sides[0],
      height: sides[1],
      fit: fitChoice.value,
      enlarge: enlargeChoice.checked,
      scaling: scalingChoice.value,
      rotate: Number(rotateChoice.value),
      flip: flipChoice.value,
      crop,
      invert: invertChoice.checked,
      brightness: Number(brightnessChoice.value),
      contrast: Number(contrastChoice.value),
      background: backgroundChoice.value,
      dither: ditherChoice.value,
    };
  }

  // The settings are kept in localStorage (which a page from file:// has
  // too) whenever one changes, and put back when the page opens.
  const kStoredSettings = 'tgahex-workbench-settings';
  const remembered = [widthField, heightField, presetChoice, fitChoice, enlargeChoice, scalingChoice, backgroundChoice,
    ditherChoice, rotateChoice, flipChoice, ...cropFields, invertChoice, brightnessChoice, contrastChoice, zoomChoice];

  // The numbers beside the ranges, and the enlarge choice open only to
  // contain, the one fit that it changes.
  function showTone() {
    element('brightness-value').textContent = brightnessChoice.value;
    element('contrast-value').textContent = contrastChoice.value;
    enlargeChoice.disabled = fitChoice.value !== 'contain';
  }

  function remember() {
    const kept = Object.fromEntries(remembered.map((control) => [control.id, control.type === 'checkbox' ? control.checked : control.value]));
    // The size kept is the one that pictures follow, never a picture's own.
    Object.assign(kept, commonSize);
    try {
      localStorage.setItem(kStoredSettings, JSON.stringify(kept));
    } catch {
      // A browser that keeps nothing: the settings last as long as the page.
    }
  }

  function recall() {
    let kept = null;
    try {
      kept = JSON.parse(localStorage.getItem(kStoredSettings) ?? 'null');
    } catch {
      kept = null;
    }
    if (kept && typeof kept === 'object') {
      for (const control of remembered) recallInto(control, kept[control.id]);
    }
    // A kept crop comes back whole, or not at all.
    if (typedCrop() === undefined) {
      for (const field of cropFields) field.value = '';
      typedCrop();
    }
    keepSize();
    showTone();
  }

  // A kept value is put back only where the control takes it as the user
  // could have typed it: a list's own value, a whole number of the size a
  // size field takes, a colour or number that the control keeps as it is.
  function recallInto(control, value) {
    if (control.type === 'checkbox') {
      if (typeof value === 'boolean') control.checked = value;
      return;
    }
    if (typeof value !== 'string') return;
    const largest = kSizeFieldLargest.get(control);
    if (largest && pure.fieldValue(value, largest) === null) return;
    const before = control.value;
    control.value = value;
    if (control.value !== value) control.value = before;
  }

  // Every setting as the page first had it, and nothing kept.
  function resetSettings() {
    for (const control of remembered) {
      if (control.type === 'checkbox') control.checked = control.defaultChecked;
      else if (control.tagName === 'SELECT') control.value = ([...control.options].find((option) => option.defaultSelected) ?? control.options[0]).value;
      else control.value = control.defaultValue;
    }
    ownSizeChoice.checked = false;
    for (const item of chosen) delete item.ownSize;
    keepSize();
    typedCrop();
    try {
      localStorage.removeItem(kStoredSettings);
    } catch {
      // Nothing was kept.
    }
    showTone();
    applyZoom();
    request();
  }

  // A common display fills the size fields; sizes typed in pick the display
  // they are, or none.
  function presetChosen() {
    const size = pure.presetSize(presetChoice.value);
    if (size) [widthField.value, heightField.value] = size.map(String);
    keepSize();
    request();
  }

  function matchPreset() {
    const typed = `${widthField.value.trim()}x${heightField.value.trim()}`;
    presetChoice.value = pure.kDisplaySizes.some(([size]) => size === typed) ? typed : '';
  }

  // The job that the page waits for is over: a worker still at it is
  // replaced (an idle one too if replaceIdle), its results are closed and
  // forgotten, and neither their downloads nor the zip is offered.
  function dropJob({replaceIdle}) {
    if (working || replaceIdle) {
      worker?.terminate();
      startWorker();
    }
    ++job;
    for (const result of results.values()) {
      result.preview?.close();
      result.original?.close();
    }
    results = new Map();
    offerDownloads(null, null, null);
    dropZip();
    offerZip(null);
  }

  // Asks the worker for every chosen picture at the current settings; a job
  // still running is dropped with its worker.
  function request() {
    clearTimeout(typingTimer);
    keepSize();
    const wanted = settings();
    if (wanted === null || chosen.length === 0) return;
    // What is on the screen is of the settings before: nothing of it is
    // offered until this job's result is shown.
    dropJob({replaceIdle: worker === null});
    working = true;
    stopped = false;
    hideConfirm();
    memory.show(null);
    listPictures();
    showBusy(0);
    sendPictures(job, wanted);
  }

  // The chosen pictures to the worker for the job, each with its settings
  // and whether a very large result of it is confirmed, each SVG drawn
  // first at the size that its settings place it at (that bitmap handed
  // over, a picture drawn here once copied, to be sent again).
  async function sendPictures(forJob, wanted) {
    const drawings = [];
    const pictures = await Promise.all(chosen.map(async (item) => {
      const {key, name, file, svg, bitmap, triedOnPage, confirmed} = item;
      const own = settingsFor(item, wanted);
      const drawn = svg ? await drawnAt(svg, ...pure.svgDrawSize(svg.width, svg.height, own)) : bitmap;
      if (svg && drawn) drawings.push(drawn);
      return {key, name, file, bitmap: drawn, triedOnPage, settings: own, confirmed: Boolean(confirmed)};
    }));
    if (forJob === job) worker.postMessage({type: 'convert', job, pictures}, drawings);
    else for (const drawn of drawings) drawn.close();
  }

  function requestAfterTyping() {
    clearTimeout(typingTimer);
    if (settings() === null) return;
    typingTimer = setTimeout(request, kTypingPauseMs);
  }

  // The busy sign, saying what is being made.
  function showBusy(fraction, words = 'converting…') {
    const said = [...busy.childNodes].find((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim() !== '');
    if (said) said.textContent = `${words} `;
    busy.hidden = false;
    progress.value = fraction;
    progress.textContent = `${Math.round(fraction * 100)} %`;
  }

  function received(message) {
    if (message.job !== job) return;
    if (message.type === 'progress') showBusy((message.index + message.fraction) / message.count);
    if (message.type === 'result' && message.result.retryOnPage) {
      retryOnPage(message.key);
      return;
    }
    if (message.type === 'result') {
      results.set(message.key, message.result);
      listPictures();
      if (shownKey === message.key) show(message.key);
    }
    if (message.type === 'done') {
      working = false;
      workerHeavy = message.memoryBytes > kHeavyWorkerBytes;
      busy.hidden = true;
      if (chosen.length > 1) makeZip(message.job);
    }
  }

  // The canvas takes a copy of the worker's bitmap as it is, with no
  // drawing here: the bitmap itself stays with its result, to be shown
  // again when the user goes back to its picture (a canvas that takes a
  // bitmap detaches it). A large picture's bitmap is reduced by scale, and
  // shown enlarged again. Resolves to false, drawing nothing, when by the
  // time the copy is made the result is no longer the one to show.
  async function draw(canvas, bitmap, scale, stillShown) {
    let copy = null;
    try {
      copy = bitmap ? await createImageBitmap(bitmap) : null;
    } catch {
      // Closed with its job, which a newer one replaced.
      return false;
    }
    if (!stillShown()) {
      copy?.close();
      return false;
    }
    canvas.width = copy ? copy.width : 0;
    canvas.height = copy ? copy.height : 0;
    canvas.dataset.scale = String(scale);
    canvas.getContext('bitmaprenderer').transferFromImageBitmap(copy);
    return true;
  }

  function clearViews() {
    for (const canvas of [preview, original]) {
      canvas.width = 0;
      canvas.height = 0;
      canvas.dataset.scale = '1';
      canvas.getContext('bitmaprenderer').transferFromImageBitmap(null);
    }
    nameViews(null);
    applyZoom();
  }

  // Each view is named by what it shows (its frame by its caption), so
  // that a screen reader does not say the caption twice.
  function nameViews(shown) {
    const of = shown ? `${shown.name}, ${shown.width} × ${shown.height} pixels` : 'no picture yet';
    original.setAttribute('aria-label', shown ? `${of}, placed before its colours are reduced` : of);
    preview.setAttribute('aria-label', shown ? `${of}, as memory will show it` : of);
  }

  // Both pictures at the zoom: a whole number of screen pixels a pixel, or
  // fit: as large as the frame shows whole.
  function applyZoom() {
    for (const canvas of [original, preview]) {
      const frame = canvas.parentElement;
      const scale = Number(canvas.dataset.scale ?? 1);
      const [width, height] = [canvas.width * scale, canvas.height * scale];
      let zoom = Number(zoomChoice.value);
      if (zoomChoice.value === 'fit') {
        const room = frame.parentElement.clientWidth - 2;
        const tall = Number.parseFloat(getComputedStyle(frame).maxHeight) - 2;
        zoom = width > 0 && height > 0 ? Math.min(room / width, tall / height) : 1;
      }
      canvas.style.width = `${width * zoom}px`;
      canvas.style.height = `${height * zoom}px`;
    }
  }

  function offerDownloads(names, hex, tga) {
    for (const url of downloadUrls) URL.revokeObjectURL(url);
    downloadUrls = [];
    const offer = (link, fileName, blob, placeholder) => {
      if (!blob) {
        link.removeAttribute('href');
        link.removeAttribute('download');
        link.setAttribute('aria-disabled', 'true');
        link.textContent = `Download ${placeholder}`;
        return;
      }
      const url = URL.createObjectURL(blob);
      downloadUrls.push(url);
      link.href = url;
      link.download = fileName;
      link.setAttribute('aria-disabled', 'false');
      link.textContent = `Download ${fileName}`;
    };
    offer(downloadHex, names?.hex, hex, 'NAME.hex');
    offer(downloadTga, names?.tga, tga, 'NAME.tga');
  }

  function report(name, words, lines, refused) {
    statusLine.textContent = [words, ...lines].join('\n');
    statusLine.classList.toggle('refused', refused);
    // For the tests: which picture was shown last, and how many times the
    // page has shown a result.
    document.body.dataset.picture = name;
    document.body.dataset.conversions = String(++conversions);
  }

  // The question for a very large picture goes; if the user was on its
  // button, the focus goes where the answer will be shown.
  function hideConfirm() {
    if (confirmLarge.contains(document.activeElement)) memoryFrame.focus({preventScroll: true});
    confirmLarge.hidden = true;
  }

  // The entry of the picture of key in the list takes the focus.
  function focusEntry(key) {
    pictureList.querySelector(`button[data-key="${key}"]`)?.focus({preventScroll: true});
  }

  // The list of several pictures, each with what came of it; choosing one
  // shows it. The list is made anew each time: the entry that had the focus
  // gives it to the new entry of its picture, or of the picture shown if
  // its own is no longer chosen; a list gone gives it to memory's view,
  // where the new pictures are shown.
  function listPictures() {
    const focusedKey = pictureList.contains(document.activeElement) ? document.activeElement.dataset.key : null;
    const hadFocus = several.contains(document.activeElement);
    several.hidden = chosen.length < 2;
    if (several.hidden) {
      if (hadFocus) memoryFrame.focus({preventScroll: true});
      return;
    }
    pictureList.replaceChildren(...chosen.map((item) => {
      const result = results.get(item.key);
      const button = document.createElement('button');
      button.type = 'button';
      button.dataset.key = String(item.key);
      button.setAttribute('aria-current', String(item.key === shownKey));
      let words = stopped ? 'cancelled' : 'converting…';
      if (result?.large) words = 'waiting: larger than 16 million pixels';
      if (result?.refusal) words = result.refusal.words.replace(`${item.name}: `, '');
      if (result?.names) words = pure.resultWords(result.width, result.height, result.displayWidth, result.records);
      button.textContent = `${item.name}: ${words}`;
      if (result?.refusal) button.classList.add('refused');
      button.addEventListener('click', () => {
        shownKey = item.key;
        showSizeOf(item.key);
        listPictures();
        // A click that did not focus the entry (as some browsers' do not)
        // leaves the user there all the same.
        focusEntry(item.key);
        show(item.key);
      });
      const entry = document.createElement('li');
      entry.append(button);
      return entry;
    }));
    if (focusedKey !== null) focusEntry(chosen.some((item) => String(item.key) === focusedKey) ? focusedKey : shownKey);
  }

  // The zip offered, with the pictures that it is without named.
  function offerZip(blob, without = [], note = '') {
    if (zipUrl) URL.revokeObjectURL(zipUrl);
    zipUrl = blob ? URL.createObjectURL(blob) : null;
    if (zipUrl) {
      downloadZip.href = zipUrl;
      downloadZip.download = 'tgahex-pictures.zip';
    } else {
      downloadZip.removeAttribute('href');
      downloadZip.removeAttribute('download');
    }
    downloadZip.setAttribute('aria-disabled', String(!zipUrl));
    const missing = without.length > 0 ? ` (without ${without.join(', ')}: see ${note} in it)` : '';
    downloadZip.textContent = zipUrl ? `Download all as tgahex-pictures.zip${missing}` : 'Download all as one .zip';
  }

  function dropZip() {
    zipper?.terminate();
    zipper = null;
  }

  // Why a picture's files are not in the zip.
  function missingWords(item, result) {
    if (result?.large) return 'waiting for its yes: show it and convert it anyway, or give a smaller width and height';
    if (result?.refusal) return result.refusal.words.replace(`${item.name}: `, '');
    return 'not converted';
  }

  // Every picture's hex file and prepared TGA in one zip, written in the
  // zip worker while the busy sign says so; a picture with none is named,
  // with why, in a text of the zip's own.
  function makeZip(forJob) {
    const names = pure.zipNames(chosen.map((item) => item.name));
    const members = [];
    const without = [];
    const reasons = [];
    chosen.forEach((item, index) => {
      const result = results.get(item.key);
      if (result?.names) {
        members.push({name: names.pairs[index].hex, blob: result.hex}, {name: names.pairs[index].tga, blob: result.tga});
      } else {
        without.push(item.name);
        reasons.push(`${item.name}: ${missingWords(item, result)}\n`);
      }
    });
    if (members.length === 0) return;
    if (reasons.length > 0) members.push({name: names.note, blob: new Blob(reasons, {type: 'text/plain'})});
    dropZip();
    const made = new Worker(zipWorkerUrl);
    zipper = made;
    const ended = () => {
      if (zipper === made) dropZip();
      busy.hidden = true;
    };
    made.onmessage = ({data}) => {
      if (zipper !== made || forJob !== job) return;
      if (data.type === 'progress') {
        showBusy(data.fraction, 'making the zip…');
        return;
      }
      ended();
      if (data.type === 'zip') offerZip(data.blob, without, names.note);
      else offerZip(null);
    };
    made.onerror = (event) => {
      event.preventDefault();
      if (zipper === made) ended();
    };
    showBusy(0, 'making the zip…');
    made.postMessage({members});
  }

  // The result for the picture of key, as the worker gave it: its views,
  // its words and its own downloads, or, while it is being made, none.
  async function show(key) {
    const picked = pictureOf(key);
    const result = results.get(key);
    if (!picked) return;
    // Another picture of the list may be the one waiting for a yes.
    if (!result?.large) hideConfirm();
    const stillShown = () => results.get(key) === result && shownKey === key;
    if (!result) {
      offerDownloads(null, null, null);
      memory.show(null);
      clearViews();
      warning.hidden = true;
      reduced.hidden = true;
      summary.textContent = '';
      statusLine.textContent = `${picked.name}: ${stopped ? kCancelledWords : 'converting…'}`;
      statusLine.classList.remove('refused');
      return;
    }
    warning.textContent = result.warning ?? '';
    warning.hidden = !result.warning;
    const scale = result.shownScale ?? 1;
    reduced.hidden = scale === 1;
    reduced.textContent = `A picture this large is shown reduced ${scale} × each way, so that the page keeps up; the downloads hold every pixel.`;
    if (!result.original) {
      offerDownloads(null, null, null);
      memory.show(null);
      clearViews();
    }
    if (result.large) {
      const {width, height, hexBytes} = result.large;
      summary.textContent = '';
      const appearing = confirmLarge.hidden;
      confirmLarge.hidden = false;
      confirmLarge.textContent = `Convert it at ${width} × ${height}`;
      // What the page now asks takes the focus as it appears, unless the
      // user is at a setting or the list (a size still being typed, a
      // display chosen by the arrow keys): a key meant for that would
      // answer the question. The status line says it either way.
      const inUse = document.activeElement !== picture && (controls.contains(document.activeElement) || pictureList.contains(document.activeElement));
      if (appearing && !inUse) confirmLarge.focus();
      report(picked.name, `${width} × ${height} is ${pure.counted(width * height, 'pixel', 'pixels')}, more than ${pure.counted(pure.kLargePixels, 'pixel', 'pixels')}: ` +
        `its hex file would be ${pure.counted(hexBytes, 'byte', 'bytes')}. Convert it anyway, or give a smaller width and height.`, [], false);
      return;
    }
    if (result.refusal) {
      summary.textContent = '';
      report(picked.name, result.refusal.words, result.refusal.lines, true);
      return;
    }
    // One picture a frame: a large one takes a while to paint. The
    // downloads and the words come with the preview, never before it.
    if (!await draw(preview, result.preview, scale, stillShown)) return;
    await draw(original, null, scale, stillShown);
    nameViews({name: picked.name, width: result.width, height: result.height});
    applyZoom();
    requestAnimationFrame(() => setTimeout(async () => {
      if (await draw(original, result.original, scale, stillShown)) applyZoom();
    }));
    offerDownloads(result.names, result.hex, result.tga);
    memory.show(result);
    summary.textContent = `${picked.name} gives ${result.names.hex} and the prepared ${result.names.tga}.`;
    report(picked.name, pure.resultWords(result.width, result.height, result.displayWidth, result.records), result.lines, false);
  }

  // A picture that the worker's decoder refused, a file cut short say, is
  // drawn here at its own size (null when the page cannot either), and
  // every picture is asked for again.
  async function retryOnPage(key) {
    const item = pictureOf(key);
    if (!item || item.triedOnPage) return;
    item.triedOnPage = true;
    const decoded = await decodedOnPage(item.file);
    item.bitmap?.close();
    item.bitmap = decoded ? await drawnAt(decoded, decoded.width, decoded.height) : null;
    // A job cancelled meanwhile stays so.
    if (chosen.includes(item) && !stopped) request();
  }

  // A picture decoded here, with its own size (a browser's default,
  // 300 x 150, when it has none, as an SVG may): {image, width, height}, or
  // null. A worker draws no SVG.
  async function decodedOnPage(file) {
    const url = URL.createObjectURL(file);
    const image = new Image();
    image.src = url;
    try {
      await image.decode();
      const sized = image.naturalWidth > 0 && image.naturalHeight > 0;
      return {image, width: sized ? image.naturalWidth : 300, height: sized ? image.naturalHeight : 150};
    } catch {
      return null;
    } finally {
      // The decoded image keeps what it has read, and is drawn from that.
      URL.revokeObjectURL(url);
    }
  }

  // A decoded picture drawn at width x height, as a bitmap for the worker;
  // null for none.
  async function drawnAt(decoded, width, height) {
    if (!decoded) return null;
    try {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      canvas.getContext('2d').drawImage(decoded.image, 0, 0, width, height);
      return await createImageBitmap(canvas);
    } catch {
      return null;
    }
  }

  // The job stopped where it is: its worker is replaced, as a newer job
  // replaces it, so that nothing more of it arrives, and nothing of it is
  // offered or shown.
  function cancel() {
    clearTimeout(typingTimer);
    dropJob({replaceIdle: true});
    working = false;
    stopped = true;
    memory.show(null);
    clearViews();
    busy.hidden = true;
    hideConfirm();
    warning.hidden = true;
    reduced.hidden = true;
    summary.textContent = '';
    listPictures();
    statusLine.textContent = kCancelledWords;
    statusLine.classList.remove('refused');
    // The button is gone with the busy sign: the focus goes where a picture
    // is chosen again.
    if (document.activeElement === cancelButton) picture.focus();
  }

  // The text fields, where a paste is the user's text.
  const kTextInputTypes = new Set(['text', 'number', 'search', 'email', 'url', 'tel', 'password']);

  function takesText(target) {
    if (target instanceof HTMLTextAreaElement) return true;
    if (target instanceof HTMLInputElement) return kTextInputTypes.has(target.type);
    return target instanceof HTMLElement && target.isContentEditable;
  }

  // The files of a paste (a picture copied in another program comes as an
  // item of kind 'file'), each named as pure.pastedName names it.
  function pastedFiles(data) {
    let files = [...(data?.files ?? [])];
    if (files.length === 0) files = [...(data?.items ?? [])].filter((item) => item.kind === 'file').map((item) => item.getAsFile()).filter(Boolean);
    return files.map((file, index) => {
      const name = pure.pastedName(file.name, file.type, index, files.length);
      return name === file.name ? file : new File([file], name, {type: file.type, lastModified: file.lastModified});
    });
  }

  // The files chosen last, which the file field shows whichever way they
  // came (chosen, dropped or pasted).
  let chosenFiles = new DataTransfer();

  function showChosen(files) {
    const shown = new DataTransfer();
    for (const file of files) shown.items.add(file);
    chosenFiles = shown;
    picture.files = shown.files;
  }

  async function takeFiles(files) {
    if (files.length === 0) return;
    // A worker whose WebAssembly memory has grown large, which it never
    // gives back, is replaced; any other forgets the pictures it has read.
    if (workerHeavy) {
      worker?.terminate();
      worker = null;
      workerHeavy = false;
    } else {
      worker?.postMessage({type: 'forget', keys: chosen.map((item) => item.key)});
    }
    const replaced = chosen;
    const taken = [];
    for (const file of files) {
      const svg = /\.svgz?$/i.test(file.name) || file.type === 'image/svg+xml';
      taken.push({key: ++nextKey, name: file.name, file, svg: svg ? await decodedOnPage(file) : null, bitmap: null, triedOnPage: svg});
    }
    chosen = taken;
    shownKey = chosen[0].key;
    showChosen(files);
    showSizeOf(shownKey);
    request();
    // Closed once no request of them can send them any more.
    for (const item of replaced) item.bitmap?.close();
    // On a narrow screen the controls come first: what comes out is brought
    // into view.
    if (matchMedia('(max-width: 48rem)').matches) statusLine.scrollIntoView({block: 'start'});
  }

  for (const [size, what] of pure.kDisplaySizes) {
    const [width, height] = pure.presetSize(size);
    presetChoice.append(new Option(`${width} × ${height}: ${what}`, size));
  }
  recall();
  startWorker();
  picture.addEventListener('change', () => {
    if (picture.files.length === 0) showChosen(chosenFiles.files);
    else takeFiles([...picture.files]);
  });
  // Emptied as the dialog opens, so that choosing the same file again
  // (changed, say) reads it again; what was chosen comes back if the dialog
  // is cancelled.
  picture.addEventListener('click', () => {
    picture.value = '';
  });
  picture.addEventListener('cancel', () => showChosen(chosenFiles.files));
  for (const control of [widthField, heightField]) {
    control.addEventListener('input', () => {
      keepSize();
      matchPreset();
      requestAfterTyping();
    });
  }
  for (const control of cropFields) {
    control.addEventListener('input', () => {
      typedCrop();
      requestAfterTyping();
    });
  }
  ownSizeChoice.addEventListener('change', () => {
    const owner = pictureOf(shownKey);
    if (ownSizeChoice.checked && owner) owner.ownSize = {...commonSize};
    if (!ownSizeChoice.checked && owner) delete owner.ownSize;
    showSizeOf(shownKey);
    request();
  });
  presetChoice.addEventListener('change', presetChosen);
  for (const control of [fitChoice, backgroundChoice, ditherChoice, enlargeChoice, scalingChoice, rotateChoice, flipChoice, invertChoice,
    brightnessChoice, contrastChoice]) {
    control.addEventListener('change', () => request());
  }
  for (const control of [backgroundChoice, brightnessChoice, contrastChoice]) control.addEventListener('input', requestAfterTyping);
  for (const control of [brightnessChoice, contrastChoice, fitChoice]) control.addEventListener('input', showTone);
  // Any change is kept, the zoom's too.
  for (const control of remembered) {
    control.addEventListener('input', remember);
    control.addEventListener('change', remember);
  }
  resetButton.addEventListener('click', resetSettings);
  // A picture confirmed once stays so, whatever the settings become.
  confirmLarge.addEventListener('click', () => {
    const item = pictureOf(shownKey);
    if (item) item.confirmed = true;
    request();
  });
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
    takeFiles([...event.dataTransfer.files]);
  });
  // A picture pasted anywhere but into a text field converts as one
  // dropped; a paste of text, or into a field, is left to the browser.
  document.addEventListener('paste', (event) => {
    if (takesText(event.target)) return;
    const files = pastedFiles(event.clipboardData);
    if (files.length === 0) return;
    event.preventDefault();
    takeFiles(files);
  });
  cancelButton.addEventListener('click', cancel);
  // Escape stops the work as the button does, wherever the focus is (an
  // open list takes its own Escape first).
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !busy.hidden && !event.defaultPrevented) cancel();
  });
  // The busy sign is shown and hidden wherever work starts and ends; the
  // button that stops it goes with it.
  new MutationObserver(() => {
    cancelButton.hidden = busy.hidden;
  }).observe(busy, {attributes: true, attributeFilter: ['hidden']});
})();

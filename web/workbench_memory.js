// The workbench's text of memory: the first records of the shown result's
// hex file, as tgahex writes them, with a button that copies them, and the
// address and byte under the pointer in memory's view. The page
// (workbench.js) hands it each result it shows, or null.
'use strict';

(() => {
  const pure = globalThis.workbenchPure;
  // The records shown as text: a screenful, enough to see the addresses
  // count up and the first row's bytes.
  const kShownRecords = 16;

  const element = (id) => document.getElementById(id);
  const preview = element('preview');
  const firstRecordsPart = element('first-records');
  const recordsText = element('records');
  const recordsMore = element('records-more');
  const copyRecordsButton = element('copy-records');
  const copySaid = element('copy-said');
  const pointed = element('pointed');

  // What memory's view and the records are read from: the shown result's
  // hex file, its picture's size and its records' layout; null while none
  // is shown. Only the first records are read to show them, and only the
  // record under the pointer to say its byte, so that the page never holds
  // the file's text.
  let memoryShown = null;

  async function show(result) {
    memoryShown = null;
    pointed.textContent = '';
    copySaid.textContent = '';
    copyRecordsButton.disabled = true;
    recordsText.textContent = '';
    recordsMore.textContent = '';
    firstRecordsPart.hidden = true;
    if (!result?.hex || !(result.records > 0)) return;
    // Every record is a line of the same length, and holds the same number
    // of pixels.
    const shown = {hex: result.hex, width: result.width, height: result.height, lineBytes: result.hex.size / result.records,
      recordPixels: (result.width * result.height) / result.records, lastLine: null, saidAt: 0};
    memoryShown = shown;
    const head = await result.hex.slice(0, kShownRecords * shown.lineBytes).text();
    if (memoryShown !== shown) return;
    const first = pure.firstRecords(head, result.records, kShownRecords);
    recordsText.textContent = first.text;
    recordsMore.textContent = first.more;
    copyRecordsButton.disabled = false;
    firstRecordsPart.hidden = false;
  }

  // The records shown, on the clipboard; where the browser will not let the
  // page write it (a page from file:// may not), the text selected and
  // copied as a selection is, or left selected for the user's Ctrl+C.
  async function copyRecords() {
    const text = recordsText.textContent;
    try {
      await navigator.clipboard.writeText(text);
      copySaid.textContent = 'copied';
      return;
    } catch {
      // No clipboard here, or one that the page may not write: below.
    }
    const range = document.createRange();
    range.selectNodeContents(recordsText);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    let copied = false;
    try {
      copied = document.execCommand('copy');
    } catch {
      copied = false;
    }
    copySaid.textContent = copied ? 'copied' : 'selected: copy them with Ctrl+C';
  }

  // The record line of the shown hex file that holds the byte at address,
  // read once for the pixels beside it, which the pointer crosses next.
  function recordLineAt(shown, address) {
    const line = Math.floor(address / shown.recordPixels);
    if (shown.lastLine?.line !== line) {
      const start = line * shown.lineBytes;
      shown.lastLine = {line, text: shown.hex.slice(start, start + shown.lineBytes).text()};
    }
    return shown.lastLine.text;
  }

  // The address and byte of the pixel under the pointer in memory's view:
  // the view may be reduced (dataset.scale) and zoomed, and it stands for
  // the whole prepared picture, whose width is the padded one.
  async function pointAt(event) {
    const shown = memoryShown;
    if (!shown) return;
    const box = preview.getBoundingClientRect();
    const scale = Number(preview.dataset.scale ?? 1);
    const pixel = pure.pointedPixel(event.clientX - box.left, event.clientY - box.top, box, {width: preview.width * scale, height: preview.height * scale},
      shown.width, shown.height);
    if (!pixel) {
      shown.saidAt = event.timeStamp;
      pointed.textContent = '';
      return;
    }
    const [x, y] = pixel;
    const address = y * shown.width + x;
    const record = pure.recordOf(await recordLineAt(shown, address));
    // A newer result, or a newer move of the pointer (its record read
    // sooner), has been said meanwhile.
    if (memoryShown !== shown || shown.saidAt > event.timeStamp) return;
    shown.saidAt = event.timeStamp;
    const byte = record?.bytes[address - record.address];
    pointed.textContent = byte === undefined ? '' : pure.pointedWords(x, y, address, byte);
  }

  copyRecordsButton.addEventListener('click', copyRecords);
  preview.addEventListener('pointermove', pointAt);
  preview.addEventListener('pointerdown', pointAt);
  preview.addEventListener('pointerleave', (event) => {
    // A finger leaves as it lifts: what it tapped stays said.
    if (event.pointerType === 'touch') return;
    if (memoryShown) memoryShown.saidAt = event.timeStamp;
    pointed.textContent = '';
  });
  globalThis.workbenchMemory = {show};
})();

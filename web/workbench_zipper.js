// The workbench's zip worker: writes the zip of several pictures' files
// with fflate (above it in fflate.js), away from the page, one member at a
// time and each a slice at a time, so that no more than a slice of a
// member and what it deflates to is held here at once.
//
// The page sends {members}, each {name, blob}; the worker answers with
// 'progress' and then {type: 'zip', blob} or {type: 'failed', reason}. A
// newer zip, or none, replaces the worker.
'use strict';

(() => {
  const {Zip, ZipDeflate} = globalThis.fflate;
  // The bytes read and deflated at a time: enough that the deflater works
  // in long runs, few enough to hold beside the rest.
  const kSliceBytes = 4 << 20;

  async function zipped(members) {
    const total = members.reduce((sum, member) => sum + member.blob.size, 0);
    let read = 0;
    let failure = null;
    // The zip as written so far: each member's output goes into a Blob as
    // soon as it is written, which the browser keeps outside this worker.
    const written = [];
    let chunks = [];
    const zip = new Zip((error, chunk) => {
      if (error) failure = error;
      else chunks.push(chunk);
    });
    for (const {name, blob} of members) {
      const member = new ZipDeflate(name, {level: 6});
      zip.add(member);
      for (let at = 0; at === 0 || at < blob.size; at += kSliceBytes) {
        const slice = new Uint8Array(await blob.slice(at, at + kSliceBytes).arrayBuffer());
        member.push(slice, at + kSliceBytes >= blob.size);
        read += slice.length;
        postMessage({type: 'progress', fraction: total > 0 ? read / total : 1});
      }
      written.push(new Blob(chunks));
      chunks = [];
      if (failure) return {type: 'failed', reason: failure.message};
    }
    zip.end();
    written.push(new Blob(chunks));
    return failure ? {type: 'failed', reason: failure.message} : {type: 'zip', blob: new Blob(written, {type: 'application/zip'})};
  }

  globalThis.onmessage = async (event) => {
    try {
      postMessage(await zipped(event.data.members));
    } catch (error) {
      // A member that could not be read, or memory that the browser would
      // not give.
      postMessage({type: 'failed', reason: error.message});
    }
  };
})();

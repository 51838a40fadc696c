// The workbench's zip worker: writes the zip of several pictures' files
// with fflate (above it in fflate.js), away from the page, a few members at
// a time and each a slice at a time, so that a member's bytes are let go of
// as they are deflated.
//
// The page sends {members}, each {name, blob}; the worker answers with
// 'progress' and then {type: 'zip', blob} or {type: 'failed', reason}. A
// newer zip, or none, replaces the worker.
'use strict';

(() => {
  const {Zip, ZipPassThrough, AsyncDeflate} = globalThis.fflate;
  // The bytes read and deflated at a time: enough that the deflater works
  // in long runs, few enough to hold several beside the rest.
  const kSliceBytes = 4 << 20;
  // The bytes of a member given to its deflater and not yet deflated: one
  // slice being deflated while the next is read.
  const kBytesAhead = 2 * kSliceBytes;
  // The members deflated at once, each in a worker of fflate's own, leaving
  // a core for the page and the converter.
  const kMembersAtOnce = Math.max(1, Math.min(4, (globalThis.navigator?.hardwareConcurrency || 2) - 1));

  async function zipped(members) {
    const total = members.reduce((sum, member) => sum + member.blob.size, 0);
    let deflated = 0;
    let failure = null;
    // The zip as written so far: what fflate has written goes into a Blob
    // each time a member is done, which the browser keeps outside this
    // worker.
    const written = [];
    let chunks = [];
    const zip = new Zip((error, chunk) => {
      if (error) failure = error;
      else chunks.push(chunk);
    });

    // One member, deflated in fflate's worker a slice at a time, never more
    // than kBytesAhead ahead of it: fflate's ZipPassThrough, which keeps
    // the member's size and CRC, with its output deflated (as fflate's
    // AsyncZipDeflate does, but with the deflater's drain to wait on).
    async function add({name, blob}) {
      let wake = () => {};
      const waited = () => new Promise((resolve) => (wake = resolve));
      const deflater = new AsyncDeflate({level: 6});
      const member = new ZipPassThrough(name);
      member.compression = 8;
      member.process = (chunk, final) => deflater.push(chunk, final);
      member.terminate = () => deflater.terminate();
      let done = false;
      deflater.ondata = (error, data, final) => {
        member.ondata(error, data, final);
        if (error) failure = error;
        done = final || Boolean(error);
        wake();
      };
      deflater.ondrain = (size) => {
        deflated += size;
        postMessage({type: 'progress', fraction: total > 0 ? deflated / total : 1});
        wake();
      };
      zip.add(member);
      for (let at = 0; at === 0 || at < blob.size; at += kSliceBytes) {
        while (deflater.queuedSize >= kBytesAhead && !failure) await waited();
        if (failure) return;
        member.push(new Uint8Array(await blob.slice(at, at + kSliceBytes).arrayBuffer()), at + kSliceBytes >= blob.size);
      }
      while (!done) await waited();
      written.push(new Blob(chunks));
      chunks = [];
    }

    // Members are added to the zip in order, kMembersAtOnce of them at work
    // at a time; fflate writes each one's output in its turn.
    const working = new Set();
    for (const member of members) {
      if (working.size >= kMembersAtOnce) await Promise.race(working);
      if (failure) break;
      const adding = add(member).finally(() => working.delete(adding));
      working.add(adding);
    }
    await Promise.all(working);
    if (failure) return {type: 'failed', reason: failure.message};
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

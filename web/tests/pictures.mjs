// Pictures for the workbench tests that are not TGA files: PNG, written
// here, and the EXIF block that turns a JPEG on its side.
import {deflateSync} from 'node:zlib';

const crcTable = Array.from({length: 256}, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  Buffer.from(data).copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

// A PNG of 8-bit RGBA pixels (colour type 6), top row first. It carries no
// gamma or colour profile, so a browser takes its values as they are.
export function encodePng(width, height, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = Buffer.alloc(height * (1 + width * 4));
  for (let y = 0; y < height; ++y) {
    Buffer.from(rgba.subarray(y * width * 4, (y + 1) * width * 4)).copy(rows, y * (1 + width * 4) + 1);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// A picture filled by colourAt(x, y) -> [r, g, b, a].
export function paint(width, height, colourAt) {
  const rgba = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) rgba.set(colourAt(x, y), (y * width + x) * 4);
  }
  return rgba;
}

// The JPEG with an EXIF block right after its start marker whose one tag,
// Orientation, holds the given value (6: turn 90 degrees clockwise to show).
export function withExifOrientation(jpeg, orientation) {
  const tiff = Buffer.from([
    0x4d, 0x4d, 0x00, 0x2a, 0x00, 0x00, 0x00, 0x08,  // big-endian, first directory at 8
    0x00, 0x01,  // one entry
    0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, orientation, 0x00, 0x00,  // Orientation, SHORT
    0x00, 0x00, 0x00, 0x00,  // no next directory
  ]);
  const body = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const segment = Buffer.alloc(4);
  segment.set([0xff, 0xe1], 0);
  segment.writeUInt16BE(body.length + 2, 2);
  return Buffer.concat([jpeg.subarray(0, 2), segment, body, jpeg.subarray(2)]);
}

// A BMP of the picture's colours, 24 bits a pixel, bottom row first, each
// row padded to 4 bytes; alpha is left out.
export function encodeBmp(width, height, rgba) {
  const rowBytes = Math.ceil((width * 3) / 4) * 4;
  const out = Buffer.alloc(54 + rowBytes * height);
  out.write('BM', 0, 'latin1');
  out.writeUInt32LE(out.length, 2);
  out.writeUInt32LE(54, 10);
  out.writeUInt32LE(40, 14);
  out.writeInt32LE(width, 18);
  out.writeInt32LE(height, 22);
  out.writeUInt16LE(1, 26);
  out.writeUInt16LE(24, 28);
  out.writeUInt32LE(rowBytes * height, 34);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const from = (y * width + x) * 4;
      const to = 54 + (height - 1 - y) * rowBytes + x * 3;
      out.set([rgba[from + 2], rgba[from + 1], rgba[from]], to);
    }
  }
  return out;
}

// A GIF of a picture in at most 4 colours, given as indices into palette
// ([r, g, b] each). The image data is LZW in its plainest form: 3-bit codes,
// one per pixel, with a clear code before every 2 pixels, so that the code
// table never grows and the codes never widen.
export function encodeGif(width, height, indices, palette) {
  const kClear = 4;
  const kEnd = 5;
  const codes = [];
  indices.forEach((index, n) => {
    if (n % 2 === 0) codes.push(kClear);
    codes.push(index);
  });
  codes.push(kEnd);
  const packed = [];
  let bits = 0;
  let count = 0;
  for (const code of codes) {
    bits |= code << count;
    count += 3;
    while (count >= 8) {
      packed.push(bits & 0xff);
      bits >>= 8;
      count -= 8;
    }
  }
  if (count > 0) packed.push(bits & 0xff);
  const blocks = [];
  for (let i = 0; i < packed.length; i += 255) {
    const block = packed.slice(i, i + 255);
    blocks.push(block.length, ...block);
  }
  const table = [0, 1, 2, 3].flatMap((i) => palette[i] ?? [0, 0, 0]);
  const size = (v) => [v & 0xff, v >> 8];
  return Buffer.from([
    ...Buffer.from('GIF89a', 'latin1'),
    ...size(width), ...size(height), 0x81, 0, 0,  // a global table of 4 colours
    ...table,
    0x2c, 0, 0, 0, 0, ...size(width), ...size(height), 0,  // the image, whole
    2, ...blocks, 0,  // 2-bit pixels, the data, its end
    0x3b,
  ]);
}

// Width and height from a TGA's header.
export function tgaSize(tga) {
  return [tga.readInt16LE(12), tga.readInt16LE(14)];
}

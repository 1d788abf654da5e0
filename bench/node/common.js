'use strict';
// What the peer scripts share: the chunk size, the test bytes, the byte count
// of a base64 text, the result line and a bound on every run.

const chunkBytes = 65536;
const timeoutMs = 60000;

// The same bytes as the project's clients use; their value does not matter
// to the measurement, only that they look random.
function pattern(size) {
  const bytes = Buffer.alloc(size);
  let state = 0x9e3779b97f4a7c15n;
  const mask = (1n << 64n) - 1n;
  for (let i = 0; i < size; i += 1) {
    state ^= (state << 13n) & mask;
    state ^= state >> 7n;
    state ^= (state << 17n) & mask;
    bytes[i] = Number((state >> 24n) & 0xffn);
  }
  return bytes;
}

// The bytes a base64 text stands for, from its length and padding.
function decodedLength(text) {
  if (text.length < 4) return 0;
  let padding = 0;
  if (text[text.length - 1] === '=') padding = text[text.length - 2] === '=' ? 2 : 1;
  return (text.length / 4) * 3 - padding;
}

// Prints `amount` per second since `started` and ends the process.
function finish(started, amount) {
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  process.stdout.write(`${amount / seconds}\n`, () => process.exit(0));
}

function fail(reason) {
  process.stderr.write(`node peer: ${reason}\n`, () => process.exit(1));
}

setTimeout(() => fail('timed out'), timeoutMs).unref();

module.exports = { chunkBytes, pattern, decodedLength, finish, fail };

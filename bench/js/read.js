'use strict';
// Reads `amount` bytes from the stream server through the socket module,
// counting each chunk by the bytes its text stands for and acknowledging it
// as it arrives.

// The bytes a base64 text stands for, from its length and padding.
function decodedLength(text) {
  if (text.length < 4) return 0;
  let padding = 0;
  if (text[text.length - 1] === '=') padding = text[text.length - 2] === '=' ? 2 : 1;
  return (text.length / 4) * 3 - padding;
}

function App({ port, amount }) {
  const socket = NativeModules.QuorvaneSocket;
  const probe = NativeModules.BenchProbe;
  let received = 0;
  const listeners = [
    socket.addListener('onData', ({ id, data }) => {
      const size = decodedLength(data);
      socket.ack(id, size);
      received += size;
      if (received >= amount) {
        probe.done(received);
        listeners.forEach((listener) => listener.remove());
      }
    }),
    socket.addListener('onClose', () => {
      if (received < amount) probe.fail('the stream ended early');
    }),
  ];
  probe.begin();
  socket.connect('127.0.0.1', port, 10000).catch((error) => probe.fail(String(error.message)));
}

AppRegistry.registerComponent('main', () => App);

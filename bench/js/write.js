'use strict';
// Writes `amount` bytes to the drain server through the socket module, one
// 64 KiB chunk of base64 text per write with 16 writes in flight, until the
// server's receipt arrives.

const writesInFlight = 16;

function App({ port, amount, chunk, chunkBytes }) {
  const socket = NativeModules.QuorvaneSocket;
  const probe = NativeModules.BenchProbe;
  const chunks = Math.ceil(amount / chunkBytes);
  let issued = 0;
  let connection = 0;
  const listeners = [
    socket.addListener('onData', () => {
      probe.done(chunks * chunkBytes);
      listeners.forEach((listener) => listener.remove());
      socket.close(connection);
    }),
    socket.addListener('onClose', () => probe.fail('closed before the receipt')),
  ];
  const writeNext = () => {
    if (issued >= chunks) return;
    issued += 1;
    socket.write(connection, chunk).then(writeNext);
  };
  probe.begin();
  socket
    .connect('127.0.0.1', port, 10000)
    .then((id) => {
      connection = id;
      for (let i = 0; i < writesInFlight; i += 1) writeNext();
    })
    .catch((error) => probe.fail(String(error.message)));
}

AppRegistry.registerComponent('main', () => App);

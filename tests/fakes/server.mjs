#!/usr/bin/env node
// Loopback server playing every outside service the program calls.
//
//   node tests/fakes/server.mjs [--port N] [--host 127.0.0.1] [--exit-with-stdin]
//                               [--flags local|defaults]
//
// --flags: the feature flags served after start and every reset: "local"
// (the local build's, the default) or "defaults" (none, so the page keeps
// every flag's default, as when the flag service cannot be reached).
//
// Prints one line "listening <port>" once it accepts connections (--port 0
// picks a free port). Ends on SIGTERM or SIGINT, and with --exit-with-stdin
// also when its standard input closes, so a launcher that dies without
// cleaning up does not leave a server holding the port.
import { parseArgs } from 'node:util';
import { startFakeServer } from './lib/app.mjs';

function fail(message) {
  process.stderr.write(`fake services: ${message}\n`);
  process.exit(2);
}

let args;
try {
  args = parseArgs({
    options: {
      port: { type: 'string', default: '4510' },
      host: { type: 'string', default: '127.0.0.1' },
      'exit-with-stdin': { type: 'boolean', default: false },
      flags: { type: 'string', default: 'local' },
    },
  }).values;
} catch (e) {
  fail(e.message);
}
const port = Number(args.port);
if (!/^\d+$/.test(args.port) || port > 65535) fail(`bad --port "${args.port}"`);

if (args.flags !== 'local' && args.flags !== 'defaults') fail(`bad --flags "${args.flags}"`);

let app;
try {
  app = await startFakeServer({ host: args.host, port, flags: args.flags });
} catch (e) {
  process.stderr.write(`fake services: cannot listen on ${args.host}:${port}: ${e.message}\n`);
  process.exit(1);
}

let stopping = false;
async function stop() {
  if (stopping) return;
  stopping = true;
  await app.close();
  process.exit(0);
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
if (args['exit-with-stdin']) {
  process.stdin.on('end', stop);
  process.stdin.on('close', stop);
  process.stdin.on('error', stop);
  process.stdin.resume();
}

// Writes to pipes and files are synchronous on Linux, so the line is out
// before anything else happens.
process.stdout.write(`listening ${app.port}\n`);

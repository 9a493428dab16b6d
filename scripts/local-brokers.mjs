#!/usr/bin/env node
// Runs a program under three MQTT brokers of its own on loopback, so two windows on one
// machine can chat with no internet:
//
//   node scripts/local-brokers.mjs build/velquin [host arguments...]
//
// Three independent Aedes brokers, each a WebSocket listener on a free port of 127.0.0.1,
// stand in for the three public ones. The program starts with VQ_BROKERS naming them and
// VQ_TEST_INJECT setting window.VQ_BROKERS for the page it serves. The brokers live exactly
// as long as the program: when it ends (quit, crash, kill) they close and this process ends
// with its exit code. SIGINT, SIGTERM and SIGHUP are passed on as an orderly quit, and the
// brokers stay up until the program has said goodbye through them.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { constants, homedir } from 'node:os';
import { isAbsolute, join } from 'node:path';
import { startBroker } from './loopback-broker.mjs';

const BROKER_COUNT = 3;
// How long a program asked to quit may take before it is killed.
const QUIT_GRACE_MS = 10000;
const SERVING = /local service on (http:\/\/127\.0\.0\.1:\d+\/)/;

const say = (line) => process.stdout.write(line + '\n');
// A closed terminal or reader must not end the brokers before the program.
process.stdout.on('error', () => {});
process.stderr.on('error', () => {});

// The address of the copy that already runs for this user, read from its configuration
// (the host's data folder: VQ_DATA_DIR, else the user's configuration folder + "Velquin").
function runningAddress(env) {
  try {
    const xdg = env.XDG_CONFIG_HOME;
    const base = xdg && isAbsolute(xdg) ? xdg : join(env.HOME || homedir(), '.config');
    const dir = env.VQ_DATA_DIR || join(base, 'Velquin');
    const { port } = JSON.parse(readFileSync(join(dir, 'config.json'), 'utf8'));
    return port ? `http://127.0.0.1:${port}/` : '';
  } catch {
    return '';
  }
}

async function main() {
  const [program, ...args] = process.argv.slice(2);
  if (!program) {
    process.stderr.write('usage: node scripts/local-brokers.mjs PROGRAM [ARGUMENTS...]\n');
    process.exit(2);
  }

  const brokers = [];
  for (let i = 0; i < BROKER_COUNT; i++) brokers.push(await startBroker());
  const urls = brokers.map((b) => b.url);
  say(`Local brokers: ${urls.join(' ')}`);

  let ending = false;
  const end = async (code) => {
    if (ending) return;
    ending = true;
    await Promise.allSettled(brokers.map((b) => b.close()));
    process.exit(code);
  };

  const inject = `<script>window.VQ_BROKERS=${JSON.stringify(urls)};</script>` + (process.env.VQ_TEST_INJECT || '');
  const env = { ...process.env, VQ_BROKERS: urls.join(','), VQ_TEST_INJECT: inject };
  // stdin and stdout stay the terminal's: the first start may ask its setup question there.
  const child = spawn(program, args, { env, stdio: ['inherit', 'inherit', 'pipe'] });

  let address = '';
  let pending = '';
  child.stderr.on('data', (chunk) => {
    process.stderr.write(chunk);
    if (address) return;
    pending += chunk.toString();
    const lines = pending.split('\n');
    pending = lines.pop();
    for (const line of lines) {
      const m = SERVING.exec(line);
      if (!m) continue;
      address = m[1];
      say('');
      say('Velquin is running with the local brokers. Open this address in a browser, as written');
      say('(the page answers on 127.0.0.1, not on "localhost"):');
      say('');
      say(`    ${address}`);
      say('');
      say('Each browser profile (or private window) is one person: open the address in two of them');
      say('and paste a chat\'s link into "Join a chat" in the other to chat between them. Quitting');
      say(`Velquin (\`${program} --quit\`, or Ctrl-C here) stops the brokers too.`);
      say('');
      break;
    }
  });

  let killer = null;
  const passOn = () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    child.kill('SIGTERM'); // the host's orderly quit; a second one does no harm
    killer ??= setTimeout(() => child.kill('SIGKILL'), QUIT_GRACE_MS);
  };
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, passOn);

  child.on('error', (e) => {
    process.stderr.write(`could not start ${program}: ${e.message}\n`);
    end(127);
  });
  child.on('exit', async (code, signal) => {
    if (killer) clearTimeout(killer);
    if (!address && code === 0 && !signal) await alreadyRunning(program);
    end(signal ? 128 + (constants.signals[signal] || 0) : (code ?? 1));
  });
}

// The host ends at once when a copy already runs for this user, after asking that copy to
// show its window. Says so, with that copy's address when it answers there.
async function alreadyRunning(program) {
  const running = runningAddress(process.env);
  let answers = false;
  if (running) {
    try {
      answers = (await fetch(running, { signal: AbortSignal.timeout(2000) })).ok;
    } catch {
      // not there: the program ended for another reason, already told on stderr
    }
  }
  if (!answers) return;
  say(`Velquin is already running for this user: ${running}`);
  say('Its window was asked to come up. That copy keeps the brokers it was started with; quit it');
  say(`first (\`${program} --quit\`) to start a new one here.`);
}

main().catch((e) => {
  process.stderr.write(`local brokers: ${e.stack || e}\n`);
  process.exit(1);
});

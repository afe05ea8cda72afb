// The window's figures against Chromium, in one run (scripts/bench speed runs it under xvfb-run):
//   round trip  parse_subtitle_native of the 10,000-cue file through the page's channel (the
//               call the page's callCommand makes) until its promise resolves with objects,
//               against the page's own JSON.parse of the same answer's text
//   start-up    launch to first render: ours until the dashboard's first call to the back end,
//               Chromium `--app` on a static page until the page's first console line (logged
//               from its first animation frame)
//   memory      PSS of the whole process tree after 5 s idle: ours on the dashboard, Chromium's
//               on the static page
// Each round measures ours and then Chromium, so both see the same load; medians are printed.
//
//   node tests/speed/window_bench.mjs PROGRAM SRT [--rounds N]
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';

import { createSuite, program, sleep, withProgram } from '../e2e/harness.mjs';

const srtPath = process.argv[3];
const roundsFlag = process.argv.indexOf('--rounds');
const rounds = roundsFlag > 0 ? Math.max(1, Number(process.argv[roundsFlag + 1]) || 1) : 5;
const kIdleMs = 5000;
const kLaunchLimitMs = 60000;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// ---- Process trees -------------------------------------------------------------------

function children() {
  const byParent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!byParent.has(ppid)) byParent.set(ppid, []);
      byParent.get(ppid).push(Number(name));
    } catch {
      /* ended meanwhile */
    }
  }
  return byParent;
}

function tree(root) {
  const byParent = children();
  const out = [];
  const todo = [root];
  while (todo.length) {
    const pid = todo.pop();
    out.push(pid);
    todo.push(...(byParent.get(pid) || []));
  }
  return out;
}

// The proportional set size of the process and all its descendants, in MiB.
function treePssMiB(root) {
  let kib = 0;
  for (const pid of tree(root)) {
    try {
      const match = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (match) kib += Number(match[1]);
    } catch {
      /* ended meanwhile */
    }
  }
  return kib / 1024;
}

// Starts the program in a process group of its own and waits for the first stderr line that
// matches `ready`; answers the milliseconds from the start, every stderr line so far, and a
// function that ends the whole group.
function launch(file, args, env, ready) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const child = spawn(file, args, { env, detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
    const lines = [];
    let pending = '';
    let done = false;
    const stop = async () => {
      try {
        process.kill(-child.pid, 'SIGTERM');
      } catch {
        return;
      }
      for (let i = 0; i < 50 && child.exitCode === null && child.signalCode === null; i++) await sleep(100);
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        /* already gone */
      }
    };
    const timer = setTimeout(() => {
      if (done) return;
      done = true;
      stop();
      reject(new Error(`${file} showed nothing within ${kLaunchLimitMs} ms:\n${lines.slice(-20).join('\n')}`));
    }, kLaunchLimitMs);
    child.stderr.on('data', (bytes) => {
      pending += bytes.toString();
      let end;
      while ((end = pending.indexOf('\n')) >= 0) {
        const line = pending.slice(0, end);
        pending = pending.slice(end + 1);
        lines.push(line);
        if (!done && ready.test(line)) {
          done = true;
          clearTimeout(timer);
          resolve({ ms: performance.now() - started, pid: child.pid, lines, stop });
        }
      }
    });
    child.on('error', (error) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      reject(error);
    });
  });
}

// ---- The measurements ----------------------------------------------------------------

// Alternates the call and the page's JSON.parse of its answer inside the page.
async function roundTrips(suite) {
  return withProgram(
    suite,
    (session) =>
      session.executeAsync(
        `const [path, rounds, done] = arguments;
         (async () => {
           // As the page's transport calls (frontend/shell/bridge/transport.ts): the reply's JSON text read.
           const call = (cmd, args) =>
             window.webkit.messageHandlers.quillora.postMessage({ cmd, args }).then((text) => JSON.parse(text));
           const trips = [], parses = [];
           let cues = 0, bytes = 0;
           for (let i = 0; i < rounds; i++) {
             const t0 = performance.now();
             const value = await call('parse_subtitle_native', { path });
             const t1 = performance.now();
             const text = JSON.stringify(value);
             const t2 = performance.now();
             const parsed = JSON.parse(text);
             const t3 = performance.now();
             trips.push(t1 - t0);
             parses.push(t3 - t2);
             cues = parsed.subtitles.length;
             bytes = text.length;
           }
           return { trips, parses, cues, bytes };
         })().then(done, (e) => done({ error: String(e && e.message ? e.message : e) }));`,
        [srtPath, rounds],
      ),
    { scriptTimeoutMs: 600000 },
  );
}

const kStaticPage = `<!doctype html>
<html><head><meta charset="utf-8"><title>Static page</title>
<style>body { font-family: sans-serif; margin: 2rem; } nav a { margin-right: 1rem; }</style></head>
<body><nav><a href="#">Dashboard</a><a href="#">Subtitles</a><a href="#">Settings</a></nav>
<h1>Welcome</h1><p>A static page with a heading, a few links and this paragraph.</p>
<script>requestAnimationFrame(() => console.log('first-render'));</script>
</body></html>
`;

function chromiumArgs(page, profile) {
  const args = [`--app=file://${page}`, `--user-data-dir=${profile}`, '--no-first-run', '--no-default-browser-check',
    '--enable-logging=stderr', '--v=0', '--password-store=basic'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // Chromium refuses root otherwise
  return args;
}

async function startUpAndMemory(suite, scratch) {
  const page = join(scratch, 'static.html');
  writeFileSync(page, kStaticPage);
  const profile = join(scratch, 'chromium-profile');
  const ours = { ms: [], pss: [], phases: new Map() };
  const chromium = { ms: [], pss: [] };
  for (let round = 0; round < rounds; round++) {
    const run = await launch(program, [], suite.env, /\[start-up\] first call from the page at /);
    ours.ms.push(run.ms);
    for (const line of run.lines) {
      const phase = /^\[start-up\] (.+) at (\d+) ms$/.exec(line);
      if (!phase) continue;
      if (!ours.phases.has(phase[1])) ours.phases.set(phase[1], []);
      ours.phases.get(phase[1]).push(Number(phase[2]));
    }
    await sleep(kIdleMs);
    ours.pss.push(treePssMiB(run.pid));
    await run.stop();

    const peer = await launch('chromium', chromiumArgs(page, profile), process.env, /CONSOLE.*"first-render"/);
    chromium.ms.push(peer.ms);
    await sleep(kIdleMs);
    chromium.pss.push(treePssMiB(peer.pid));
    await peer.stop();
  }
  return { ours, chromium };
}

function chromiumInstalled() {
  return spawnSync('chromium', ['--version'], { stdio: 'ignore' }).status === 0;
}

// ---- Run -----------------------------------------------------------------------------

const row = (name, ours, peerName, peer, unit, wanted) => {
  const ratio = ours / peer;
  console.log(
    `${name.padEnd(12)} ${ours.toFixed(1).padStart(10)}   ${peerName.padEnd(12)} ${peer.toFixed(1).padStart(10)}` +
      ` ${ratio.toFixed(2).padStart(8)}   ${unit}; wanted ${wanted}`,
  );
};

const suite = createSuite('window-bench');
const scratch = mkdtempSync(join(tmpdir(), 'quillora-window-bench-'));
let status = 0;
try {
  const trips = await roundTrips(suite);
  if (trips.error) throw new Error(`the round trip failed: ${trips.error}`);
  const haveChromium = chromiumInstalled();
  const launches = haveChromium ? await startUpAndMemory(suite, scratch) : null;

  console.log(`\nThe window: medians of ${rounds} rounds; ratio = our figure / the peer's (lower is better for us)`);
  console.log(`${'case'.padEnd(12)} ${'ours'.padStart(10)}   ${'peer'.padEnd(12)} ${'peer'.padStart(10)} ${'ratio'.padStart(8)}`);
  row('round-trip', median(trips.trips), 'JSON.parse', median(trips.parses), `ms, ${trips.cues} cues, ${trips.bytes} bytes of JSON`, '<= 4');
  if (launches) {
    row('start-up', median(launches.ours.ms), 'chromium', median(launches.chromium.ms), 'ms from launch to first render', '<= 0.75');
    row('idle-pss', median(launches.ours.pss), 'chromium', median(launches.chromium.pss), `MiB, process tree after ${kIdleMs / 1000} s idle`, '<= 0.75');
    console.log('our start-up phases (medians, ms from the process start):');
    for (const [phase, times] of launches.ours.phases) console.log(`  ${phase.padEnd(30)} ${median(times).toFixed(0).padStart(6)}`);
  } else {
    console.log('start-up and idle-pss: not measured: chromium is not installed');
  }
  console.log(`load average at the end: ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
} catch (error) {
  console.log(`[window bench] ${error && error.stack ? error.stack : error}`);
  console.log(suite.programLog().split('\n').slice(-30).join('\n'));
  status = 1;
} finally {
  rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  rmSync(suite.work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
process.exit(status);

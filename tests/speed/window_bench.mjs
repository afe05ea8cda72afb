// The window's figures against Chromium, in one run (scripts/bench speed runs it under xvfb-run):
//   round trip    parse_subtitle_native of the 10,000-cue file through the page's channel (the
//                 call the page's callCommand makes) until its promise resolves with objects,
//                 against the page's own JSON.parse of the same answer's text
//   window shown  launch until the window's background shows on the screen
//   first screen  launch until the dashboard is drawn: ours as the program starts, Chromium
//                 `--app` on a static copy of the same dashboard (its HTML as the program drew
//                 it, with the same style sheet, icon font and icon); both seen from outside, by
//                 colour_watch, when the active sidebar entry's blue first shows on the screen
//   memory        PSS of the whole process tree after 5 s idle: ours on the dashboard, Chromium's
//                 on the copy
// Each round measures ours and then Chromium, so both see the same load; medians are printed.
//
//   node tests/speed/window_bench.mjs PROGRAM SRT COLOUR_WATCH [--rounds N]
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { createInterface } from 'node:readline';

import { createSuite, program, root, sleep, withProgram } from '../e2e/harness.mjs';

const srtPath = process.argv[3];
const colourWatch = process.argv[4];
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
// matches `ready` (with none, answers at once); answers when it started (performance.now()),
// the milliseconds from the start, every stderr line so far (and later ones as they come),
// and a function that ends the whole group.
function launch(file, args, env, ready) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const child = spawn(file, args, { env, detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
    const lines = [];
    let done = ready === null;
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
    createInterface({ input: child.stderr }).on('line', (line) => {
      lines.push(line);
      if (!done && ready.test(line)) {
        done = true;
        clearTimeout(timer);
        resolve({ started, ms: performance.now() - started, pid: child.pid, lines, stop });
      }
    });
    if (ready === null) {
      clearTimeout(timer);
      resolve({ started, ms: 0, pid: child.pid, lines, stop });
    }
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

// What the watcher looks for in the screen's top left corner: the page's background (the window
// is shown) and the blue of the active sidebar entry (the dashboard is drawn).
const kWatchArea = [400, 300];
const kBackground = 'ffffff';
const kActiveEntry = '2563eb';

// The dashboard as the program drew it, saved as a static page beside copies of the built style
// sheet, icon font and icon: the same screen for Chromium to show, without the page's scripts.
async function dashboardCopy(suite, scratch) {
  const html = await withProgram(suite, async (session) => {
    await session.execute(`localStorage.setItem('darkMode', 'false'); return true;`);
    await session.waitFor(`return document.fonts.status === 'loaded' && !!document.querySelector('[data-testid="figure-card"]');`, {
      what: 'the dashboard',
      timeoutMs: 20000,
    });
    return session.execute(`return '<!doctype html>' + document.documentElement.outerHTML;`);
  });
  const dist = join(root, 'frontend/dist');
  mkdirSync(join(scratch, 'assets'));
  for (const name of readdirSync(join(dist, 'assets'))) {
    if (name.endsWith('.woff2')) copyFileSync(join(dist, 'assets', name), join(scratch, 'assets', name));
    if (name.endsWith('.css')) writeFileSync(join(scratch, 'assets', name), readFileSync(join(dist, 'assets', name), 'utf8').replaceAll('/assets/', ''));
  }
  copyFileSync(join(dist, 'app-icon.png'), join(scratch, 'app-icon.png'));
  const page = join(scratch, 'dashboard.html');
  writeFileSync(
    page,
    html
      .replace(/<script\b[^>]*>[\s\S]*?<\/script>/g, '')
      .replace(/<link rel="modulepreload"[^>]*>/g, '')
      // A file:// page cannot load a style sheet in CORS mode.
      .replace(/ crossorigin(="[^"]*")?/g, '')
      .replaceAll('"/assets/', '"assets/')
      .replaceAll('"/app-icon.png"', '"app-icon.png"'),
  );
  return page;
}

function chromiumArgs(page, profile) {
  const args = [`--app=file://${page}`, `--user-data-dir=${profile}`, '--no-first-run', '--no-default-browser-check',
    '--window-position=0,0', '--window-size=1280,900', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--password-store=basic'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // Chromium refuses root otherwise
  return args;
}

// Starts the watcher and waits until it watches a clear screen; answers a function that resolves
// with the time each colour was first seen, in performance.now() milliseconds.
function watchColours() {
  return new Promise((resolve, reject) => {
    const watcher = spawn(colourWatch, [String(kWatchArea[0]), String(kWatchArea[1]), kBackground, kActiveEntry], { stdio: ['ignore', 'pipe', 'inherit'] });
    const seen = new Map();
    let waiting = null;
    const timer = setTimeout(() => {
      watcher.kill();
      reject(new Error('the screen did not clear within a minute'));
    }, kLaunchLimitMs);
    createInterface({ input: watcher.stdout }).on('line', (line) => {
      if (line === 'ready') {
        clearTimeout(timer);
        resolve(() => {
          if (seen.size === 2) return Promise.resolve(seen);
          return new Promise((done, fail) => {
            waiting = done;
            setTimeout(() => {
              watcher.kill();
              fail(new Error(`the screen showed only ${[...seen.keys()].join(', ') || 'nothing'} within a minute`));
            }, kLaunchLimitMs).unref();
          });
        });
      } else if (line.startsWith('seen ')) {
        seen.set(line.slice(5), performance.now());
        if (seen.size === 2 && waiting) waiting(seen);
      }
    });
    watcher.on('error', reject);
  });
}

// Launches one program while watching the screen: the window shown and the first screen in
// milliseconds from the launch, and the PSS after idling.
async function timedLaunch(file, args, env, ready) {
  const seen = await watchColours();
  const run = await launch(file, args, env, ready);
  const times = await seen();
  const shown = times.get(kBackground) - run.started;
  const drawn = times.get(kActiveEntry) - run.started;
  await sleep(kIdleMs);
  const pss = treePssMiB(run.pid);
  await run.stop();
  return { shown, drawn, pss, lines: run.lines };
}

async function startUpAndMemory(suite, scratch) {
  const page = await dashboardCopy(suite, scratch);
  const profile = join(scratch, 'chromium-profile');
  const ours = { shown: [], drawn: [], pss: [], phases: new Map() };
  const chromium = { shown: [], drawn: [], pss: [] };
  const keep = (into, run) => {
    into.shown.push(run.shown);
    into.drawn.push(run.drawn);
    into.pss.push(run.pss);
  };
  for (let round = 0; round < rounds; round++) {
    const run = await timedLaunch(program, [], suite.env, null);
    keep(ours, run);
    for (const line of run.lines) {
      const phase = /^\[start-up\] (.+) at (\d+) ms$/.exec(line);
      if (!phase) continue;
      if (!ours.phases.has(phase[1])) ours.phases.set(phase[1], []);
      ours.phases.get(phase[1]).push(Number(phase[2]));
    }
    keep(chromium, await timedLaunch('chromium', chromiumArgs(page, profile), process.env, null));
    console.log(`round ${round + 1}: first screen ours ${run.drawn.toFixed(0)} ms, chromium ${chromium.drawn.at(-1).toFixed(0)} ms;` +
      ` idle PSS ours ${run.pss.toFixed(1)} MiB, chromium ${chromium.pss.at(-1).toFixed(1)} MiB; load ${loadavg()[0].toFixed(2)}`);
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
    `${name.padEnd(13)} ${ours.toFixed(1).padStart(10)}   ${peerName.padEnd(12)} ${peer.toFixed(1).padStart(10)}` +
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
  console.log(`${'case'.padEnd(13)} ${'ours'.padStart(10)}   ${'peer'.padEnd(12)} ${'peer'.padStart(10)} ${'ratio'.padStart(8)}`);
  row('round-trip', median(trips.trips), 'JSON.parse', median(trips.parses), `ms, ${trips.cues} cues, ${trips.bytes} bytes of JSON`, '<= 4');
  if (launches) {
    row('window', median(launches.ours.shown), 'chromium', median(launches.chromium.shown), 'ms from launch to the window shown', '<= 1.0');
    row('first-screen', median(launches.ours.drawn), 'chromium', median(launches.chromium.drawn), 'ms from launch to the dashboard drawn', '<= 1.0');
    row('idle-pss', median(launches.ours.pss), 'chromium', median(launches.chromium.pss), `MiB, process tree after ${kIdleMs / 1000} s idle`, '<= 0.6');
    const perPair = (name, ours, peer) => {
      const ratios = ours.map((value, i) => value / peer[i]).sort((a, b) => a - b);
      console.log(`${name} ratio per pair: ${ratios.map((r) => r.toFixed(2)).join(' ')} (min ${ratios[0].toFixed(2)}, median ${median(ratios).toFixed(2)}, max ${ratios.at(-1).toFixed(2)})`);
    };
    perPair('first-screen', launches.ours.drawn, launches.chromium.drawn);
    perPair('idle-pss', launches.ours.pss, launches.chromium.pss);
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

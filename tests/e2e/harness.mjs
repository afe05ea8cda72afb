// What every end-to-end suite shares: the program under test in its own temporary folders,
// WebKitWebDriver sessions on it, screenshots, calls through the page's bridge, and the test
// loop that ends with "e2e: N passed, N failed".
//
// A suite runs as `node tests/e2e/<name>.e2e.mjs <program>` (scripts/e2e runs it under
// xvfb-run); without an argument it takes build/quillora.
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { Session, sleep, startDriver, WAIT_TIMEOUT_MS, waitUntil } from './webdriver.mjs';

export { sleep, WAIT_TIMEOUT_MS, waitUntil };

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const program = resolve(process.argv[2] || join(root, 'build/quillora'));
export const screenshots = join(root, 'test-output/screenshots');
// The test stand-ins built beside the program (fake-whisper, fake-ytdlp, ...).
export const fakes = resolve(process.env.QUILLORA_FAKES || join(dirname(program), 'fakes'));

// Debian's ffmpeg and ffprobe where the tool table looks in an application-data folder.
export function installFfmpeg(appData) {
  const ffmpeg = join(appData, 'binaries', 'ffmpeg');
  mkdirSync(ffmpeg, { recursive: true });
  symlinkSync('/usr/bin/ffmpeg', join(ffmpeg, 'ffmpeg'));
  symlinkSync('/usr/bin/ffprobe', join(ffmpeg, 'ffprobe'));
}
// The transcription tools as the tool table places them in an application-data folder:
// Debian's ffmpeg and ffprobe, the fake whisper.cpp build on the CPU, and a base model file.
export function installTranscriptionTools(appData) {
  installFfmpeg(appData);
  const whisper = join(appData, 'binaries', 'whisper');
  mkdirSync(whisper, { recursive: true });
  copyFileSync(join(fakes, 'fake-whisper'), join(whisper, 'main'));
  chmodSync(join(whisper, 'main'), 0o755);
  writeFileSync(join(whisper, 'variant.txt'), 'cpu\n');
  mkdirSync(join(appData, 'models'), { recursive: true });
  writeFileSync(join(appData, 'models', 'ggml-base.bin'), 'not a real model');
}
// The dubbing runtime as the tool status finds it installed, without gigabytes on disk: its
// Linux interpreter a link to Debian's python3, its version marker, and the eleven voice model
// files as sparse files of the sizes the model table expects. The later dubbing suites reuse it.
export const DUBBING_RUNTIME_VERSION = '2026.10.30';
export const VOICE_MODEL_FILES = [
  ['chatterbox-mtl/ve.pt', 5_698_626],
  ['chatterbox-mtl/t3_mtl23ls_v3.safetensors', 2_143_989_928],
  ['chatterbox-mtl/s3gen.pt', 1_057_165_844],
  ['chatterbox-mtl/grapheme_mtl_merged_expanded_v1.json', 69_989],
  ['chatterbox-mtl/conds.pt', 107_374],
  ['chatterbox-mtl/Cangjie5_TC.json', 1_920_163],
  ['demucs/htdemucs_ft.yaml', 149],
  ['demucs/f7e0c4bc.safetensors', 84_025_440],
  ['demucs/d12395a8.safetensors', 84_025_440],
  ['demucs/92cfc3b6.safetensors', 84_025_440],
  ['demucs/04573f0d.safetensors', 84_025_440],
];
export function installDubbingRuntime(appData, version = DUBBING_RUNTIME_VERSION) {
  const runtime = join(appData, 'binaries', 'dubbing-runtime');
  mkdirSync(join(runtime, 'python', 'bin'), { recursive: true });
  symlinkSync('/usr/bin/python3', join(runtime, 'python', 'bin', 'python3.11'));
  writeFileSync(join(runtime, 'version.txt'), `${version}\n`);
  for (const [path, size] of VOICE_MODEL_FILES) {
    const file = join(appData, 'models', path);
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, '');
    truncateSync(file, size);
  }
}

// A dubbing project file as the program stores it ("dubbing_projects/<id>.json").
export function seedDubbingProject(appData, project) {
  const folder = join(appData, 'dubbing_projects');
  mkdirSync(join(folder, project.id), { recursive: true });
  writeFileSync(join(folder, `${project.id}.json`), JSON.stringify(project, null, 2));
}
export const APP_ID = 'nl.ferrow.QuilloraApp';

export function check(condition, message) {
  if (!condition) throw new Error(message);
}

const describe = (error) => (error && error.message ? error.message : error);

// The frame is up: the sidebar and a page heading are rendered.
export const FRAME_READY = `
  return typeof window.__quilloraEvent === 'function' && !!document.querySelector('nav') &&
    !!document.querySelector('h1');`;

// The page can reach the host.
export const BRIDGE_READY = `
  return !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillora);`;

// A suite: its own folders (instance lock, application data, page storage, program log), its
// results and its summary. `name` names the temporary folder and the failure of the run as a
// whole; `home` gives the program a home folder of its own; `env` adds to the environment.
export function createSuite(name, { home = false, env: extra = {} } = {}) {
  const work = mkdtempSync(join(tmpdir(), `quillora-${name}-e2e-`));
  const runtimeDir = join(work, 'runtime');
  mkdirSync(runtimeDir, { mode: 0o700 });
  const homeDir = home ? join(work, 'home') : undefined;
  if (homeDir) mkdirSync(homeDir);
  const env = {
    ...process.env,
    ...(homeDir ? { HOME: homeDir } : {}),
    XDG_RUNTIME_DIR: runtimeDir,
    XDG_DATA_HOME: join(work, 'data'),
    XDG_CACHE_HOME: join(work, 'cache'),
    XDG_CONFIG_HOME: join(work, 'config'),
    QUILLORA_TEST_CONTROL: '1',
    // Without Mesa's shader cache no web process is left writing into the suite's folder after
    // the program ends, so the folder can be removed.
    MESA_SHADER_CACHE_DISABLE: 'true',
    ...extra,
  };
  const logPath = join(work, 'program.log');
  const results = [];
  const programLog = () => (existsSync(logPath) ? readFileSync(logPath, 'utf8') : '');

  async function test(testName, body) {
    const started = Date.now();
    try {
      await body();
      results.push(true);
      console.log(`ok   ${testName} (${Date.now() - started} ms)`);
    } catch (error) {
      results.push(false);
      console.log(`FAIL ${testName}: ${describe(error)}`);
    }
  }

  // Runs the suite's body, then prints the program's log on a failure (or removes the
  // folders), the summary line, and ends the process with the outcome.
  async function finish(run) {
    try {
      await run();
    } catch (error) {
      results.push(false);
      console.log(`FAIL ${name} end-to-end run: ${describe(error)}`);
    }
    if (results.includes(false)) {
      console.log(`--- program log (${logPath}) ---\n${programLog().split('\n').slice(-40).join('\n')}`);
    } else {
      // The program may still be writing its caches for a moment after the session ends; a
      // folder left behind is said, not counted as a failure of the suite.
      try {
        rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
      } catch (error) {
        console.log(`note: could not remove ${work}: ${describe(error)}`);
      }
    }
    const passed = results.filter(Boolean).length;
    console.log(`e2e: ${passed} passed, ${results.length - passed} failed`);
    process.exit(results.includes(false) ? 1 : 0);
  }

  return {
    work,
    runtimeDir,
    home: homeDir,
    env,
    appData: join(env.XDG_DATA_HOME, APP_ID),
    logPath,
    programLog,
    test,
    finish,
  };
}

// Runs body(base) with WebKitWebDriver started under `env`; the programs it launches write
// their stderr to logPath.
export async function withDriver({ env, logPath }, body) {
  mkdirSync(screenshots, { recursive: true });
  const { child: driver, base } = await startDriver({ logPath, env });
  try {
    return await body(base);
  } finally {
    driver.kill();
  }
}

// How long a start of the program may take before its page is ready: the slowest step on a
// busy machine (the web process starts and the page's script is read), near a minute at a load
// of 60 on 8 processors.
export const START_TIMEOUT_MS = 4 * WAIT_TIMEOUT_MS;

// Starts the program in a new session and waits for `ready` (a page script; null: no wait).
export async function openSession(base, { ready = FRAME_READY, what = 'the front end', scriptTimeoutMs = WAIT_TIMEOUT_MS } = {}) {
  const session = await Session.create(base, { binary: program, args: ['--automation'] });
  try {
    await session.setTimeouts(scriptTimeoutMs);
    if (ready) await session.waitFor(ready, { what, timeoutMs: START_TIMEOUT_MS });
  } catch (error) {
    await session.delete();
    throw error;
  }
  return session;
}

// Runs body(session) against the program started under WebKitWebDriver with `env`.
export function withProgram({ env, logPath }, body, sessionOptions = {}) {
  return withDriver({ env, logPath }, async (base) => {
    const session = await openSession(base, sessionOptions);
    try {
      return await body(session);
    } finally {
      await session.delete();
    }
  });
}

// Starts the program again, as a person opening it a second time would; answers its exit code.
export async function launchAgain(env, args) {
  return (await launchAgainTimed(env, args)).status;
}

// How many times over the machine's processors are asked for now (the last minute's load
// average per processor, at least 1). A bound on how quickly the program does something, meant
// for an idle machine, is multiplied by it: on a machine that other work keeps busy every
// process gets only that share of a processor.
export function busyFactor() {
  return Math.max(1, loadavg()[0] / cpus().length);
}

// launchAgain, timed: answers {status, ms, runningMs}. ms runs from the start to the exit;
// runningMs is the part of it after the program's main function was entered (its start-up note
// "main entered at N ms" counts from the process's start), which leaves out loading the program
// and its libraries: seconds on a busy machine, and not the program's doing.
export function launchAgainTimed(env, args) {
  return new Promise((done) => {
    const started = Date.now();
    const second = spawn(program, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    second.stderr.on('data', (chunk) => (stderr += chunk));
    second.on('close', (status) => {
      const ms = Date.now() - started;
      const entered = /main entered at (\d+) ms/.exec(stderr);
      done({ status, ms, runningMs: entered ? ms - Number(entered[1]) : null });
    });
  });
}

// Calls a command through the page's bridge: {ok: value} (null for no value) or {err: sentence,
// ending}. The bridge answers JSON text, read as the page's transport reads it, or for a failed
// command the object {err, ending}; the host's own refusals reject (ending "failed").
export function call(session, cmd, args = {}) {
  return session.executeAsync(
    `const [cmd, args, done] = arguments;
     window.webkit.messageHandlers.quillora.postMessage({ cmd, args })
       .then((reply) => done(typeof reply === 'string' ? { ok: JSON.parse(reply) } : { err: reply.err, ending: reply.ending }),
             (e) => done({ err: String(e && e.message ? e.message : e), ending: 'failed' }));`,
    [cmd, args],
  );
}

// From now until the page is loaded again, notes each call the page sends through the bridge in
// window.__e2eCalls as {cmd, settled}; settled turns true once its answer (or failure) has
// been handed back to the page. Lets a test wait until the page has had an answer, for example
// to a scripted question box, before it checks that nothing followed from it.
export function recordBridgeCalls(session) {
  return session.execute(`if (!window.__e2eCalls) {
      window.__e2eCalls = [];
      const handler = window.webkit.messageHandlers.quillora;
      const proto = Object.getPrototypeOf(handler);
      const send = proto.postMessage;
      proto.postMessage = function (message) {
        const entry = { cmd: message && message.cmd, settled: false };
        window.__e2eCalls.push(entry);
        const answer = send.call(this, message);
        answer.then(() => { entry.settled = true; }, () => { entry.settled = true; });
        return answer;
      };
    }
    return true;`);
}

// Waits until the page has had the answer to its last call of `cmd` noted by recordBridgeCalls;
// answers the commands of the calls the page sent after that one.
export async function waitForBridgeAnswer(session, cmd, what) {
  return session.waitFor(
    `const calls = window.__e2eCalls || [];
     const last = calls.map((c) => c.cmd).lastIndexOf(arguments[0]);
     return last >= 0 && calls[last].settled && calls.slice(last + 1).map((c) => c.cmd);`,
    { what, args: [cmd] },
  );
}

// A call that has to succeed: answers its value.
export async function ok(session, cmd, args) {
  const answer = await call(session, cmd, args);
  check(!('err' in answer), `${cmd} failed: ${answer.err}`);
  return answer.ok;
}

// How many colours a picture has; a blank one has very few.
export function uniqueColours(png) {
  return Number(execFileSync('convert', [png, '-format', '%k', 'info:']).toString().trim());
}

// Saves the page as it is now in test-output/screenshots; answers the file's path.
// WebKit's automation screenshot waits for the page's next paint. Drawn without GL
// compositing (a machine without a GPU, as here), a page that does not change never paints
// again, so a nearly transparent 1 px mark keeps changing while the screenshot is taken.
export async function screenshot(session, name) {
  const path = join(screenshots, name);
  await session.execute(`const mark = document.createElement('div'); mark.id = 'e2e-paint-mark';
    mark.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;z-index:2147483647;pointer-events:none';
    let odd = false;
    const paint = () => { odd = !odd; mark.style.background = odd ? 'rgba(0,0,0,0.01)' : 'rgba(0,0,0,0.02)'; };
    paint(); mark.dataset.timer = String(setInterval(paint, 50));
    document.body.append(mark); return true;`);
  const image = await session.screenshot();
  await session.execute(`const mark = document.getElementById('e2e-paint-mark');
    if (mark) { clearInterval(Number(mark.dataset.timer)); mark.remove(); } return true;`);
  writeFileSync(path, Buffer.from(image, 'base64'));
  return path;
}

// Lets the icon font and the last render settle, then saves the page.
export async function settledScreenshot(session, name) {
  await session.waitFor(`return document.fonts.status === 'loaded';`, { what: 'the icon font' });
  await sleep(300);
  return screenshot(session, name);
}

// The icons on the page that the icon font did not draw: an icon is one glyph about 1em
// wide, a name the (cut-down) font lacks shows as its letters.
export function spelledOutIcons(session) {
  return session.execute(`return [...document.querySelectorAll('.material-symbols-outlined')]
    .map((el) => ({ name: el.textContent, width: el.offsetWidth, size: parseFloat(getComputedStyle(el).fontSize) }))
    .filter((icon) => icon.width > icon.size * 1.3);`);
}

// A settled screenshot that has to show something, with every icon drawn.
export async function shoot(session, name) {
  const path = await settledScreenshot(session, name);
  check(uniqueColours(path) > 8, `${name} is blank`);
  const spelled = await spelledOutIcons(session);
  check(spelled.length === 0, `${name}: icons spelled out: ${JSON.stringify(spelled)}`);
  return path;
}

// The page's visible text.
export const bodyText = (session) => session.execute('return document.body.innerText;');

// The two window sizes every screen is looked at in.
export const SIZES = [
  [1280, 900],
  [1024, 768],
];

export async function atSize(session, width, height) {
  await session.setWindowRect({ width, height });
  await session.waitFor(`return window.innerWidth === ${width} && window.innerHeight === ${height};`, { what: `a ${width} x ${height} window` });
}

// Shoots the screen at both sizes as "{name}-{width}x{height}.png", checking at each that the
// sentences are on it and nothing runs out of the window sideways; `scrollTo` names an element
// to bring into view first. Ends at 1280 x 900.
export async function shootBothSizes(session, name, sentences, scrollTo = null) {
  for (const [width, height] of SIZES) {
    await atSize(session, width, height);
    if (scrollTo) await session.execute(`document.querySelector(arguments[0]).scrollIntoView({ block: 'end' }); return true;`, [scrollTo]);
    const text = await bodyText(session);
    for (const sentence of sentences) check(text.includes(sentence), `${width} x ${height}: "${sentence}" is not shown:\n${text}`);
    const overflow = await session.execute('return document.documentElement.scrollWidth - window.innerWidth;');
    check(overflow <= 0, `${width} x ${height}: the page is ${overflow} px wider than the window`);
    await shoot(session, `${name}-${width}x${height}.png`);
  }
  await atSize(session, 1280, 900);
}

// Clicks the enabled button whose text ends with `label`; false when there is none.
export function clickButton(session, label) {
  return session.execute(
    `const [label] = arguments;
     const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim().endsWith(label) && !b.disabled);
     if (!button) return false;
     button.click();
     return true;`,
    [label],
  );
}

// Clicks a button the test needs, waiting for it to be there and enabled (a screen may still be
// loading its code, or finishing what made the button available).
export async function clickOrFail(session, label) {
  let clicked = false;
  try {
    await waitUntil(async () => (clicked = await clickButton(session, label)), { what: `an enabled button "${label}"`, timeoutMs: 15000 });
  } catch {
    // said below
  }
  check(clicked, `no enabled button "${label}"`);
}

// Opens the New dubbing dialog from the Dubbing home and chooses `video` through the scripted
// open dialog; answers the spoken and dub languages the dialog then suggests.
export async function newDubbingWithVideo(session, video) {
  await clickOrFail(session, 'New dubbing');
  await session.waitFor(`return !!document.querySelector('[role="dialog"]');`, { what: 'the New dubbing dialog' });
  await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: [video] }] });
  await clickOrFail(session, 'Add videos');
  await session.waitFor(`return !!document.querySelector('#dub-track');`, { what: 'the audio track of the probed video', timeoutMs: 30000 });
  return session.execute(`return [document.querySelector('#dub-source').value, document.querySelector('#dub-target').value];`);
}

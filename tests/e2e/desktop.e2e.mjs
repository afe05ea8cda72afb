// End-to-end tests of the real program: WebKitWebDriver starts build/quillora with
// --automation under Xvfb, and the tests drive the page, the bridge, the menu, a second
// launch, routing, storage across a restart and the quit handshake.
//
//   node tests/e2e/desktop.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import {
  APP_ID, busyFactor, call, check, createSuite, launchAgainTimed, openSession, program, screenshot, screenshots, sleep, uniqueColours, WAIT_TIMEOUT_MS,
  waitUntil, withDriver,
} from './harness.mjs';

// Each run gets its own folders: its own instance lock, application data and page storage.
const suite = createSuite('desktop');
const { env, programLog, runtimeDir, test, work } = suite;
const socketPath = join(runtimeDir, APP_ID, 'instance.sock');

// --- page helpers ----------------------------------------------------------------------

const FRONT_END_READY = `
  const root = document.querySelector('#root');
  return document.readyState === 'complete' && !!root && root.children.length > 0 &&
    typeof window.__quilloraEvent === 'function' &&
    !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillora);`;

// Keeps every event the page receives in window.__e2eEvents, still handing it on.
function recordEvents(session) {
  return session.execute(`
    if (!window.__e2eEvents) {
      window.__e2eEvents = [];
      const deliver = window.__quilloraEvent;
      window.__quilloraEvent = function (name, payload) {
        window.__e2eEvents.push([name, payload]);
        if (typeof deliver === 'function') return deliver.apply(this, arguments);
      };
    }
    return true;`);
}

function waitForEvent(session, name, payload) {
  return session.waitFor(
    `return (window.__e2eEvents || []).some(([n, p]) => n === ${JSON.stringify(name)} &&
       ${payload === undefined ? 'true' : `JSON.stringify(p) === ${JSON.stringify(JSON.stringify(payload))}`});`,
    { what: `event ${name}`, timeoutMs: 5000 },
  );
}

function startProgram(base) {
  return openSession(base, { ready: FRONT_END_READY });
}

// --- the run ---------------------------------------------------------------------------

await suite.finish(() =>
  withDriver(suite, async (base) => {
    let session;
    try {
      await test('the program starts and shows the front end', async () => {
        session = await startProgram(base);
        check(existsSync(socketPath), 'the first instance listens for later launches');
      });
      if (!session) return;
      await recordEvents(session);

      await test('the window opens at 1280 x 900 with the menu bar hidden', async () => {
        const [width, height] = await session.execute('return [window.innerWidth, window.innerHeight];');
        check(width === 1280 && height === 900, `page area is ${width} x ${height}`);
      });

      await test('the window cannot be made smaller than 1024 x 768', async () => {
        const small = await session.setWindowRect({ width: 800, height: 600 });
        const [width, height] = await session.execute('return [window.innerWidth, window.innerHeight];');
        await session.setWindowRect({ width: 1280, height: 900 });
        check(width === 1024 && height === 768, `shrunk to ${width} x ${height} (${JSON.stringify(small)})`);
      });

      await test('get_models_dir answers through the page', async () => {
        const answer = await call(session, 'get_models_dir');
        check(answer.ok === join(env.XDG_DATA_HOME, APP_ID, 'models'), `answer ${JSON.stringify(answer)}`);
      });

      await test('an unknown command is refused with the shell sentence', async () => {
        const answer = await call(session, 'no_such_command');
        check(answer.err === 'command no_such_command not found' && answer.ending === 'failed', `answer ${JSON.stringify(answer)}`);
      });

      await test('a dialog with no scripted answer under test control is refused, not left pending', async () => {
        const answer = await call(session, 'host:dialog.open', {});
        check(answer.err === 'No answer was scripted for a open dialog.', `answer ${JSON.stringify(answer)}`);
      });

      await test('a click on Help > About Quillora sends menu-action "about"', async () => {
        const answer = await call(session, 'host:test.menu', { id: 'about' });
        check('ok' in answer, `control answered ${JSON.stringify(answer)}`);
        await waitForEvent(session, 'menu-action', 'about');
      });

      await test('a second launch with a file hands it over and exits 0 within a second', async () => {
        const clip = join(work, 'clip.mp4');
        writeFileSync(clip, '');
        const launch = await launchAgainTimed(env, [clip]);
        check(launch.status === 0, `exit code ${launch.status}`);
        check(launch.runningMs !== null, 'the second launch printed no start-up note');
        const bound = 1000 * busyFactor();
        check(launch.runningMs < bound, `took ${launch.runningMs} ms once running (${launch.ms} ms with loading the program; bound ${Math.round(bound)} ms)`);
        await waitUntil(() => programLog().includes('[open] Open: 1 file(s)'), {
          what: '"[open] Open: 1 file(s)" in the first instance\'s log',
        });
        await waitForEvent(session, 'open-requests-pending');
      });

      await test('navigation away from the app is refused', async () => {
        await session.execute(`location.href = 'https://example.com/'; return true;`);
        await waitUntil(() => programLog().includes('Refused to leave the app for https://example.com/'), {
          what: 'the host to refuse the navigation',
        });
        const url = await session.currentUrl();
        check(url.startsWith('quillora://app/'), `page went to ${url}`);
      });

      await test('a screenshot shows the front end inside the window', async () => {
        const windowShot = join(screenshots, 'main-window.png');
        // The window's pixels can reach the X screen a moment after the page itself has drawn:
        // the screen is taken again until it shows more than a blank window.
        const takeScreen = () => {
          rmSync(windowShot, { force: true });
          execFileSync('import', ['-window', 'root', windowShot], { env });
          return uniqueColours(windowShot) > 8;
        };
        await waitUntil(takeScreen, { what: 'the window drawn on the X screen' });
        check(statSync(windowShot).size > 2000, 'window screenshot is empty');
        check(uniqueColours(windowShot) > 8, 'window screenshot is blank');
        const pageShot = await screenshot(session, 'page.png');
        check(uniqueColours(pageShot) > 8, 'page screenshot is blank');
      });

      await test('reloading a deep route shows that screen', async () => {
        await session.navigate('quillora://app/settings/general');
        await session.refresh();
        await session.waitFor(FRONT_END_READY, { what: 'the front end after reload' });
        const [path, text] = await session.execute('return [location.pathname, document.body.innerText];');
        check(path === '/settings/general', `path ${path}`);
        check(/general/i.test(text), 'the general settings screen is not shown');
        await screenshot(session, 'settings-general.png');
      });

      const probe = `kept-${Date.now()}`;
      await session.execute(`localStorage.setItem('e2e.restartProbe', arguments[0]); return true;`, [probe]);

      await test('a close request runs the quit handshake and the program ends', async () => {
        await recordEvents(session);
        const answer = await call(session, 'host:test.close-requested');
        check('ok' in answer, `control answered ${JSON.stringify(answer)}`);
        await waitUntil(() => !existsSync(socketPath), { what: 'the program to end' });
        check(!programLog().includes('No response to quit-requested'), 'the page did not answer the quit request');
      });
      await session.delete();
      session = undefined;

      await test('local storage survives a restart', async () => {
        session = await startProgram(base);
        const kept = await session.execute(`return localStorage.getItem('e2e.restartProbe');`);
        check(kept === probe, `after restart: ${JSON.stringify(kept)}`);
      });
      await session.delete();
      session = undefined;

      await test('asked to end by SIGTERM, the program closes its window and exits 0', async () => {
        await waitUntil(() => !existsSync(socketPath), { what: 'the previous run to end' });
        const plain = spawn(program, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
        let stderr = '';
        plain.stderr.on('data', (chunk) => (stderr += chunk));
        const exited = new Promise((done) => plain.on('exit', (code, signal) => done({ code, signal })));
        await waitUntil(() => existsSync(socketPath), { what: 'the program to start' });
        plain.kill('SIGTERM');
        const result = await Promise.race([exited, sleep(WAIT_TIMEOUT_MS).then(() => 'timeout')]);
        if (result === 'timeout') plain.kill('SIGKILL');
        check(result !== 'timeout', 'the program did not end');
        check(result.code === 0, `ended with ${JSON.stringify(result)}`);
        check(stderr.includes('Asked to end'), 'the window was not closed through the host');
        check(!existsSync(socketPath), 'the instance socket was left behind');
      });
    } finally {
      if (session) await session.delete();
    }
  }),
);

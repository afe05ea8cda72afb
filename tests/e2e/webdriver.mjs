// A small WebDriver client over fetch (Node 20): just what the end-to-end tests use.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { openSync } from 'node:fs';

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// How long a wait for the program lasts by default. Generous: on a loaded machine the page and
// its host can take many seconds for what takes a fraction of one on an idle one, and a wait
// that is met returns at once.
export const WAIT_TIMEOUT_MS = 30000;

// Polls check() (sync or async) until it answers a truthy value, which it returns. A check that
// throws counts as not yet met. On time-out the error names what was awaited and what the
// check last answered (or threw), and adds what detail() (sync or async) then says.
export async function waitUntil(check, { timeoutMs = WAIT_TIMEOUT_MS, what, intervalMs = 50, detail } = {}) {
  if (!what) throw new Error('waitUntil needs a description of what it waits for');
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (e) {
      last = e && e.message ? e.message : String(e);
    }
    if (Date.now() >= end) break;
    await sleep(intervalMs);
  }
  let more = '';
  if (detail) {
    try {
      more = `; ${await detail()}`;
    } catch (e) {
      more = `; ${e && e.message ? e.message : e}`;
    }
  }
  throw new Error(`timed out after ${timeoutMs} ms waiting for ${what} (last: ${JSON.stringify(last)})${more}`);
}

// Starts WebKitWebDriver; the program it launches writes its stderr to logPath too.
export async function startDriver({ logPath, env }) {
  const port = await freePort();
  const log = openSync(logPath, 'a');
  const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env,
    stdio: ['ignore', log, log],
  });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      const r = await fetch(`${base}/status`);
      if (r.ok) return { child, base };
    } catch {
      /* not listening yet */
    }
    await sleep(50);
  }
  child.kill();
  throw new Error('WebKitWebDriver did not start');
}

// A command's answer may take long on a busy machine: a new session starts the program, a
// navigation loads the page.
async function request(method, url, body, timeoutMs = 120000) {
  const r = await fetch(url, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const json = await r.json().catch(() => ({}));
  if (!r.ok) {
    const v = json.value || {};
    throw new Error(`${method} ${url}: ${v.error || r.status} ${v.message || ''}`.trim());
  }
  return json.value;
}

export class Session {
  static async create(base, { binary, args }) {
    const value = await request('POST', `${base}/session`, {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    return new Session(base, value.sessionId);
  }

  constructor(base, id) {
    this.url = `${base}/session/${id}`;
    this.scriptTimeoutMs = 30000;  // WebDriver's default
  }

  // A script's request outlasts the script's own time limit, so that the driver's answer (a
  // script time-out, with its message) arrives rather than the client giving up first.
  scriptRequest(kind, script, args) {
    return request('POST', `${this.url}/execute/${kind}`, { script, args }, this.scriptTimeoutMs + 30000);
  }

  execute(script, args = []) {
    return this.scriptRequest('sync', script, args);
  }

  // The script gets a callback as its last argument.
  executeAsync(script, args = []) {
    return this.scriptRequest('async', script, args);
  }

  // Loads the address, then waits until the screen's own code has arrived: until then the
  // frame shows the screen's title over a placeholder marked data-screen-loading.
  async navigate(url) {
    await request('POST', `${this.url}/url`, { url });
    await this.waitFor(`return document.readyState === 'complete' && !!document.querySelector('h1') && !document.querySelector('[data-screen-loading]');`, {
      what: `the screen of ${url} to load its code`,
    });
  }

  currentUrl() {
    return request('GET', `${this.url}/url`);
  }

  refresh() {
    return request('POST', `${this.url}/refresh`, {});
  }

  screenshot() {
    return request('GET', `${this.url}/screenshot`);
  }

  setWindowRect(rect) {
    return request('POST', `${this.url}/window/rect`, rect);
  }

  // The first element matching a CSS selector; answers its WebDriver reference.
  async findElement(selector) {
    const value = await request('POST', `${this.url}/element`, { using: 'css selector', value: selector });
    return Object.values(value)[0];
  }

  clickElement(element) {
    return request('POST', `${this.url}/element/${element}/click`, {});
  }

  // Types into an element as a person would, key by key.
  typeInto(element, text) {
    return request('POST', `${this.url}/element/${element}/value`, { text });
  }

  // Presses a chord on the keyboard: every key down in order, then up in reverse
  // (WebDriver key codes: "\uE009" is Control).
  async pressKeys(keys) {
    const down = keys.map((value) => ({ type: 'keyDown', value }));
    const up = [...keys].reverse().map((value) => ({ type: 'keyUp', value }));
    await request('POST', `${this.url}/actions`, { actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }] });
    await request('DELETE', `${this.url}/actions`);
  }

  async setTimeouts(script) {
    await request('POST', `${this.url}/timeouts`, { script });
    this.scriptTimeoutMs = script;
  }

  async delete() {
    try {
      await request('DELETE', this.url, undefined, 10000);
    } catch {
      /* the program may already have ended */
    }
  }

  // Polls the script (run in the page) until it answers a truthy value, which it returns.
  waitFor(script, { timeoutMs = WAIT_TIMEOUT_MS, what = 'condition', args = [], detail } = {}) {
    return waitUntil(() => this.execute(script, args), { timeoutMs, what, intervalMs: 100, detail });
  }
}

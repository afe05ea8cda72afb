// End-to-end tests of Settings → AI Providers in the real program under Xvfb: a DeepSeek key
// saved on the screen is there again after leaving the screen and coming back, a key that is
// too short is refused and nothing stored, and the key never shows up in the program's log or
// under its application-data folder. In the test configuration the credential store is kept in
// memory; a second part runs the program against a real Secret Service (Debian's
// gnome-keyring on a private D-Bus session, unlocked with a test password) and restarts both
// to show that the key survives. The host hands the page the endpoint override, so the chat
// endpoint is the loopback server's "ai-chat" path. Screenshots go to test-output/screenshots/.
//
//   node tests/e2e/aiProviders.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';

import { call, check, createSuite, ok, shoot, sleep, withProgram } from './harness.mjs';

const suite = createSuite('ai-providers');
const { appData, test, work } = suite;

const KEY_NAME = 'ai_provider_deepseek_api_key';
const TEST_KEY = 'sk-e2e-7f3a9c1d5b8e2f4a6c0d';
const SHORT_KEY = 'sk-e2e-0123456789ab'; // 19 characters

const text = (session) => session.execute('return document.body.innerText;');

// Sets the key field the way typing does (React listens to "input").
function typeKey(session, value) {
  return session.execute(
    `const input = document.getElementById('deepseek-api-key');
     if (!input) return false;
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[0]);
     input.dispatchEvent(new Event('input', { bubbles: true }));
     return true;`,
    [value],
  );
}

function clickButton(session, label) {
  return session.execute(
    `const label = (b) => [...b.childNodes].filter((n) => !(n.getAttribute && n.getAttribute('aria-hidden'))).map((n) => n.textContent).join('').trim();
     const button = [...document.querySelectorAll('button')].find((b) => label(b) === arguments[0]);
     if (!button || button.disabled) return false;
     button.click();
     return true;`,
    [label],
  );
}

function clickLink(session, label) {
  return session.execute(
    `const link = [...document.querySelectorAll('nav a')].find((a) => a.textContent.trim().endsWith(arguments[0]));
     if (!link) return false;
     link.click();
     return true;`,
    [label],
  );
}

async function openScreen(session) {
  await session.navigate('quillora://app/settings/ai-providers');
  await session.waitFor(`return !!document.getElementById('deepseek-api-key');`, { what: 'the AI Providers screen' });
  // The icon font, before a notice that lasts only seconds is photographed.
  await session.executeAsync(`const done = arguments[0]; document.fonts.load('20px "Material Symbols Outlined"').then(() => done(true), () => done(false));`);
}

// The screen reached through the sidebar, as a person would come back to it.
async function comeBack(session) {
  check(await clickLink(session, 'General'), 'no General link in the sidebar');
  await session.waitFor(`return document.querySelector('h1') && document.querySelector('h1').textContent === 'General';`, { what: 'the General screen' });
  check(await clickLink(session, 'AI Providers'), 'no AI Providers link in the sidebar');
  await session.waitFor(`return !!document.getElementById('deepseek-api-key');`, { what: 'the AI Providers screen again' });
}

const fieldState = (session) =>
  session.execute(
    `const input = document.getElementById('deepseek-api-key');
     const footer = document.querySelector('[data-testid="footer-status"]');
     const body = document.body.innerText;
     return { value: input.value, type: input.type, configured: body.includes('Configured') && !body.includes('Not configured'), footer: footer ? footer.textContent : null };`,
  );

// Every file under the folder whose bytes hold the text.
function filesHolding(folder, needle) {
  const found = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      const info = statSync(path, { throwIfNoEntry: false });
      if (!info) continue;
      if (info.isDirectory()) walk(path);
      else if (info.isFile() && readFileSync(path).includes(needle)) found.push(path);
    }
  };
  if (existsSync(folder)) walk(folder);
  return found;
}

// A stand-in chat endpoint that records what reaches it.
function startChatServer() {
  const seen = [];
  const server = createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      seen.push({ method: request.method, url: request.url, authorization: request.headers.authorization, body: Buffer.concat(chunks).toString() });
      response.writeHead(200, { 'content-type': 'application/json' });
      response.end(JSON.stringify({ choices: [{ message: { content: '{"translations": ["Hola"]}' } }] }));
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, seen })));
}

// A private D-Bus session with gnome-keyring's Secret Service, unlocked with a test password.
// Answers null when the programs are missing.
async function startSecretService(env) {
  const has = (program) => spawnSync('sh', ['-c', `command -v ${program}`]).status === 0;
  if (!has('dbus-daemon') || !has('gnome-keyring-daemon')) return null;
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((resolve, reject) => {
    let out = '';
    bus.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) resolve(out.split('\n')[0].trim());
    });
    bus.on('exit', () => reject(new Error('dbus-daemon ended')));
  });
  const busEnv = { ...env, DBUS_SESSION_BUS_ADDRESS: address };
  let keyring = null;
  const startKeyring = async () => {
    keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], { env: busEnv, stdio: ['pipe', 'ignore', 'ignore'] });
    keyring.stdin.end('quillora-test-password');
    for (let i = 0; i < 100; i++) {
      const owner = spawnSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], { env: busEnv });
      if (owner.stdout && owner.stdout.toString().includes('boolean true')) return;
      await sleep(100);
    }
    throw new Error('the Secret Service did not come up');
  };
  const stopKeyring = async () => {
    if (!keyring) return;
    const ended = new Promise((resolve) => keyring.on('exit', resolve));
    keyring.kill();
    await ended;
    keyring = null;
  };
  await startKeyring();
  return {
    env: busEnv,
    restartKeyring: async () => {
      await stopKeyring();
      await startKeyring();
    },
    stop: async () => {
      await stopKeyring();
      bus.kill();
    },
  };
}

await suite.finish(async () => {
  const { server, seen } = await startChatServer();
  const base = `http://127.0.0.1:${server.address().port}`;
  const env = { ...suite.env, QUILLORA_ENDPOINTS_BASE: base };
  try {
    await withProgram({ ...suite, env }, async (session) => {
      await session.execute(`localStorage.setItem('darkMode', 'false'); return true;`);

      await test('the screen shows its texts, with no key stored', async () => {
        await openScreen(session);
        const page = await text(session);
        for (const sentence of [
          'AI Providers',
          'Keys for AI translation services',
          'Your keys stay on this machine',
          'API keys are stored locally and are never sent anywhere except the provider you configured them for.',
          'DeepSeek API',
          "High-quality AI translation powered by DeepSeek's language models. Get a key from platform.deepseek.com.",
          'API key',
          'Stored locally. Never share it with anyone.',
          'Save API key',
          'Support for OpenAI, Anthropic and Google Translate is on the way.',
          'No providers configured',
        ]) {
          check(page.includes(sentence), `"${sentence}" not shown`);
        }
        // Section titles are set in capitals by the style sheet.
        for (const title of ['DeepSeek', 'More providers coming soon']) check(page.toLowerCase().includes(title.toLowerCase()), `section "${title}" not shown`);
        const state = await fieldState(session);
        check(!state.configured && state.value === '' && state.type === 'password', `field ${JSON.stringify(state)}`);
      });

      await test('a 19-character key shows the invalid-key notice and stores nothing', async () => {
        check(await typeKey(session, SHORT_KEY), 'no key field');
        check(await clickButton(session, 'Save API key'), 'no Save API key button');
        await session.waitFor(`return document.body.innerText.includes('That key does not look valid. Check it and try again.');`, { what: 'the invalid-key notice' });
        await shoot(session, 'ai-providers-invalid-key.png');
        check((await ok(session, 'host:credential.get', { name: KEY_NAME })) === null, 'the short key was stored');
        await session.waitFor(`return !document.body.innerText.includes('That key does not look valid.');`, { what: 'the notice to go after 3 s', timeoutMs: 6000 });
      });

      await test('a saved key is there again after leaving the screen and coming back', async () => {
        check(await typeKey(session, TEST_KEY), 'no key field');
        check(await clickButton(session, 'Save API key'), 'no Save API key button');
        await session.waitFor(`return document.body.innerText.includes('API key saved.');`, { what: 'the saved notice' });
        check((await ok(session, 'host:credential.get', { name: KEY_NAME })) === TEST_KEY, 'the key is not in the credential store');
        await comeBack(session);
        await session.waitFor(`return document.getElementById('deepseek-api-key').value.length > 0;`, { what: 'the stored key in the field' });
        const state = await fieldState(session);
        check(state.value === TEST_KEY, `field holds ${JSON.stringify(state.value)}`);
        check(state.type === 'password', 'the key is shown in clear');
        check(state.configured, 'the badge does not read Configured');
        check(state.footer === 'DeepSeek configured', `footer ${JSON.stringify(state.footer)}`);
        await shoot(session, 'ai-providers-screen.png');
      });

      await test('the page is handed the endpoint override and its chat requests reach the "ai-chat" path', async () => {
        const handed = await session.execute('return window.__quilloraEndpointsBase || null;');
        check(handed === base, `the page was handed ${JSON.stringify(handed)}`);
        const answer = await call(session, 'host:http.fetch', {
          url: `${handed}/ai-chat/v1/chat/completions`,
          method: 'POST',
          headers: { 'Content-Type': 'application/json', Authorization: 'Bearer placeholder' },
          body: '{"model":"deepseek-chat"}',
        });
        check(answer.ok && answer.ok.status === 200, `the request failed: ${JSON.stringify(answer)}`);
        // The program's own update check also follows the override (to "/update-manifest/");
        // of the chat path the server saw exactly this one request.
        const chat = seen.filter((request) => request.url.startsWith('/ai-chat/'));
        check(chat.length === 1 && chat[0].method === 'POST' && chat[0].url === '/ai-chat/v1/chat/completions', `the server saw ${JSON.stringify(seen)}`);
      });
    });

    await test('the key is found neither in the program log nor under the application-data folder', async () => {
      const log = suite.programLog();
      check(log.length > 0, 'the program wrote no log at all');
      check(!log.includes(TEST_KEY), 'the key is in the program log');
      const files = filesHolding(appData, TEST_KEY);
      check(files.length === 0, `the key is in ${files.join(', ')}`);
    });

    // The real credential store: the program without the test configuration (its credential
    // store is then the Secret Service), the keyring restarted in between.
    const secrets = await startSecretService(env);
    if (!secrets) {
      console.log('skip the key across a restart with a real Secret Service: dbus-daemon or gnome-keyring-daemon is not installed');
      return;
    }
    try {
      const realEnv = { ...secrets.env, QUILLORA_TEST_CONTROL: '', XDG_DATA_HOME: join(work, 'keyring-data') };
      mkdirSync(realEnv.XDG_DATA_HOME, { recursive: true });
      const realSuite = { ...suite, env: realEnv };
      await test('with a real Secret Service the key is saved on the screen', async () => {
        await withProgram(realSuite, async (session) => {
          await openScreen(session);
          check(await typeKey(session, TEST_KEY), 'no key field');
          check(await clickButton(session, 'Save API key'), 'no Save API key button');
          await session.waitFor(`return document.body.innerText.includes('API key saved.');`, { what: 'the saved notice' });
        });
      });
      await secrets.restartKeyring();
      await test('after restarting the keyring and the program the field shows the key', async () => {
        await withProgram(realSuite, async (session) => {
          await openScreen(session);
          await session.waitFor(`return document.getElementById('deepseek-api-key').value.length > 0;`, { what: 'the stored key in the field' });
          const state = await fieldState(session);
          check(state.value === TEST_KEY && state.configured, `field ${JSON.stringify(state)}`);
          await shoot(session, 'ai-providers-after-restart.png');
        });
        const appFolder = join(realEnv.XDG_DATA_HOME, 'nl.ferrow.QuilloraApp');
        const files = filesHolding(appFolder, TEST_KEY);
        check(files.length === 0, `the key is in ${files.join(', ')}`);
        const keyrings = join(secrets.env.XDG_DATA_HOME, 'keyrings');
        check(existsSync(keyrings) && filesHolding(keyrings, TEST_KEY).length === 0, 'the keyring holds the key in clear');
        check(!suite.programLog().includes(TEST_KEY), 'the key is in the program log');
      });
    } finally {
      await secrets.stop();
    }
  } finally {
    server.closeAllConnections();
    server.close();
  }
});

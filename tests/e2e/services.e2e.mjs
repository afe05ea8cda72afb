// End-to-end tests of the host's page services in the real program under Xvfb, called
// from the page through the bridge: files under the application-data folder, a refused
// read outside the scopes, a scripted question box, a video played and sought through
// the loopback media server, and an HTTP request aborted from the page while a loopback
// server stalls.
//
//   node tests/e2e/services.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { dirname, join } from 'node:path';

import { BRIDGE_READY, busyFactor, call, check, createSuite, ok, waitUntil, withProgram } from './harness.mjs';

const suite = createSuite('services', { home: true });
const { appData, home, test } = suite;

// A 4-second 320x240 H.264/AAC clip with its index at the front.
function makeClip(path) {
  execFileSync('ffmpeg', ['-v', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=4',
    '-f', 'lavfi', '-i', 'sine=frequency=440:duration=4',
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-preset', 'ultrafast', '-g', '25',
    '-c:a', 'aac', '-b:a', '64k', '-shortest', '-movflags', '+faststart', path]);
}

// A loopback server that takes connections and never answers; it notes hang-ups.
async function stallingServer() {
  const state = { accepted: 0, closed: 0 };
  const sockets = new Set();
  const server = createServer((socket) => {
    state.accepted++;
    sockets.add(socket);
    socket.on('close', () => {
      state.closed++;
      sockets.delete(socket);
    });
    socket.on('error', () => {});
    socket.resume();  // read the request, so the client's hang-up is seen
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    port: server.address().port,
    state,
    close: () => {
      for (const s of sockets) s.destroy();
      server.close();
    },
  };
}

await suite.finish(() =>
  withProgram(
    suite,
    async (session) => {
      await test('a file written under the application-data folder reads back', async () => {
        const dir = await ok(session, 'host:path.appData');
        check(dir === appData, `application-data folder ${dir}`);
        await ok(session, 'host:fs.mkdir', { path: `${dir}/e2e/nested`, recursive: true });
        const text = 'Hello from the page \u00e9\n';
        await ok(session, 'host:fs.writeText', { path: `${dir}/e2e/nested/note.txt`, contents: text });
        const back = await ok(session, 'host:fs.readText', { path: `${dir}/e2e/nested/note.txt` });
        check(back === text, `read back ${JSON.stringify(back)}`);
        check(readFileSync(join(appData, 'e2e/nested/note.txt'), 'utf8') === text, 'the file on disk differs');
        const listed = await ok(session, 'host:fs.readDir', { path: `${dir}/e2e/nested` });
        check(listed.length === 1 && listed[0].name === 'note.txt' && listed[0].isFile === true && listed[0].isDirectory === false,
          `listing ${JSON.stringify(listed)}`);
      });

      await test('reading /etc/passwd through the file service is refused', async () => {
        const answer = await call(session, 'host:fs.readText', { path: '/etc/passwd' });
        check(answer.err === 'The path /etc/passwd is outside the folders this program may use.',
          `answer ${JSON.stringify(answer).slice(0, 200)}`);
        const escape = await call(session, 'host:fs.readText', { path: `${appData}/../../../../../../etc/passwd` });
        check(escape.err && escape.err.includes('outside the folders'), `".." escape answered ${JSON.stringify(escape).slice(0, 200)}`);
      });

      await test('a scripted question box answers false and the page sees false', async () => {
        await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'ask', answer: false }, { kind: 'ask', answer: true }] });
        const first = await ok(session, 'host:dialog.ask', { text: 'Remove the file?', title: 'Remove', kind: 'warning', okLabel: 'Remove' });
        check(first === false, `first answer ${JSON.stringify(first)}`);
        const second = await ok(session, 'host:dialog.ask', { text: 'Sure?' });
        check(second === true, `second answer ${JSON.stringify(second)}`);
        const unscripted = await call(session, 'host:dialog.ask', { text: 'Again?' });
        check(unscripted.err === 'No answer was scripted for a ask dialog.', `unscripted ${JSON.stringify(unscripted)}`);
      });

      await test('a picked file outside the scopes may be read', async () => {
        // Outside every scope: not under the temporary folder, the home folder or the program's.
        const outsideDir = mkdtempSync('/var/tmp/quillora-services-e2e-');
        const outside = join(outsideDir, 'outside.srt');
        writeFileSync(outside, '1\n');
        const refused = await call(session, 'host:fs.readText', { path: outside });
        check(refused.err, 'read before picking was allowed');
        await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: [outside] }] });
        const picked = await ok(session, 'host:dialog.open', { filters: [{ name: 'Subtitles', extensions: ['srt'] }] });
        check(JSON.stringify(picked) === JSON.stringify([outside]), `picked ${JSON.stringify(picked)}`);
        try {
          check((await ok(session, 'host:fs.readText', { path: outside })) === '1\n', 'the picked file did not read');
        } finally {
          rmSync(outsideDir, { recursive: true, force: true });
        }
      });

      await test('a <video> plays and seeks an H.264/AAC clip through the media server', async () => {
        const clip = join(home, 'Videos', 'test clip #1.mp4');
        mkdirSync(dirname(clip), { recursive: true });
        makeClip(clip);
        const mediaBase = await session.execute('return window.__quilloraMediaBase || null;');
        check(/^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}$/.test(mediaBase || ''), `media base ${mediaBase}`);
        const url = mediaBase + clip.split('/').map(encodeURIComponent).join('/');

        // The server answers a byte range with 206.
        const ranged = await fetch(url, { headers: { Range: 'bytes=100-199' } });
        check(ranged.status === 206, `range status ${ranged.status}`);
        check(ranged.headers.get('content-range') === `bytes 100-199/${readFileSync(clip).length}`,
          `content-range ${ranged.headers.get('content-range')}`);
        check((await ranged.arrayBuffer()).byteLength === 100, 'range length');

        const played = await session.executeAsync(
          `const [src, done] = arguments;
           const video = document.createElement('video');
           video.muted = true;
           video.playsInline = true;
           video.preload = 'auto';
           video.id = 'e2e-video';
           document.body.appendChild(video);
           const seen = { errors: [] };
           video.addEventListener('error', () => { seen.errors.push(video.error && video.error.code); done(seen); });
           video.addEventListener('loadedmetadata', () => {
             seen.width = video.videoWidth;
             seen.duration = video.duration;
             video.play().catch((e) => seen.errors.push(String(e)));
           });
           const started = Date.now();
           const watch = setInterval(() => {
             if (video.currentTime > 0.3 && seen.playedTo === undefined) {
               seen.playedTo = video.currentTime;
               video.addEventListener('seeked', () => {
                 seen.seekedTo = video.currentTime;
                 clearInterval(watch);
                 done(seen);
               }, { once: true });
               video.currentTime = 3.0;
             }
             if (Date.now() - started > 60000) { clearInterval(watch); seen.timedOut = true; seen.state = video.readyState; done(seen); }
           }, 50);
           video.src = src;`,
          [url],
        );
        check(played.errors.length === 0, `media errors ${JSON.stringify(played)}`);
        check(!played.timedOut, `playback did not advance ${JSON.stringify(played)}`);
        check(played.width === 320, `picture width ${played.width}`);
        check(Math.abs(played.duration - 4) < 0.2, `duration ${played.duration}`);
        check(played.playedTo > 0.3, `played to ${played.playedTo}`);
        check(Math.abs(played.seekedTo - 3) < 0.3, `sought to ${played.seekedTo}`);
        await session.execute(`const v = document.getElementById('e2e-video'); v.pause(); v.removeAttribute('src'); v.load(); v.remove(); return true;`);
      });

      await test('media requests without the token or outside the scopes are refused', async () => {
        const mediaBase = await session.execute('return window.__quilloraMediaBase;');
        const origin = mediaBase.slice(0, mediaBase.lastIndexOf('/'));
        const clip = join(home, 'Videos', 'test clip #1.mp4');
        const encoded = clip.split('/').map(encodeURIComponent).join('/');
        const cases = [
          ['no token', `${origin}${encoded}`, 403],
          ['wrong token', `${origin}/${'0'.repeat(32)}${encoded}`, 403],
          ['outside the scopes', `${mediaBase}/etc/passwd`, 403],
          ['encoded escape', `${mediaBase}${home.split('/').map(encodeURIComponent).join('/')}/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd`, 403],
          ['inside, with the token', `${mediaBase}${encoded}`, 200],
        ];
        for (const [name, url, status] of cases) {
          const response = await fetch(url);
          const body = Buffer.from(await response.arrayBuffer()).toString('latin1');
          check(response.status === status, `${name}: status ${response.status}`);
          check(!body.includes('root:x:0:0'), `${name}: /etc/passwd was served`);
        }
      });

      await test('an HTTP request is aborted from the page within 200 ms while a loopback server stalls', async () => {
        const server = await stallingServer();
        try {
          // The request is sent, and aborted only once the server holds its connection.
          await session.execute(
            `const [url] = arguments;
             const result = {};
             window.__e2eStall = result;
             result.ended = window.webkit.messageHandlers.quillora
               .postMessage({ cmd: 'host:http.fetch', args: { url, method: 'GET', headers: {}, requestId: 'e2e-stall', timeoutMs: 20000 } })
               .then((v) => { if (typeof v === 'string') result.answer = v; else result.error = v.err; },
                     (e) => { result.error = String(e && e.message ? e.message : e); })
               .finally(() => { result.elapsed = performance.now() - result.abortedAt; });
             return true;`,
            [`http://127.0.0.1:${server.port}/stall`],
          );
          await waitUntil(() => server.state.accepted > 0, { what: 'the stalling server to take the request' });
          const outcome = await session.executeAsync(
            `const [done] = arguments;
             const result = window.__e2eStall;
             result.abortedAt = performance.now();
             window.webkit.messageHandlers.quillora.postMessage({ cmd: 'host:http.abort', args: { requestId: 'e2e-stall' } })
               .then((v) => { result.abortAnswer = v; });
             result.ended.then(() => done({ answer: result.answer, error: result.error, elapsed: result.elapsed, abortAnswer: result.abortAnswer }));`,
          );
          check(server.state.accepted === 1, `the stalling server saw ${server.state.accepted} connections`);
          check(outcome.error === 'The request was aborted.', `outcome ${JSON.stringify(outcome)}`);
          const bound = 200 * busyFactor();
          check(outcome.elapsed < bound, `ended ${Math.round(outcome.elapsed)} ms after the abort (bound ${Math.round(bound)} ms)`);
          await waitUntil(() => server.state.closed === 1, { what: 'the connection to the stalling server closed' });
        } finally {
          server.close();
        }
        const plain = await call(session, 'host:http.fetch', { url: 'http://example.com/', method: 'GET', headers: {} });
        check(plain.err && plain.err.includes('only https addresses are allowed'), `plain http answered ${JSON.stringify(plain)}`);
      });

      await test('a file saved to a picked path outside the scopes goes through its ".tmp" sibling', async () => {
        const outsideDir = mkdtempSync('/var/tmp/quillora-services-e2e-');
        try {
          const target = join(outsideDir, 'export.srt');
          await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'save', answer: target }] });
          check((await ok(session, 'host:dialog.save', { defaultPath: 'export.srt' })) === target, 'save answer');
          await ok(session, 'host:fs.writeText', { path: `${target}.tmp`, contents: 'saved' });
          await ok(session, 'host:fs.rename', { from: `${target}.tmp`, to: target });
          check(readFileSync(target, 'utf8') === 'saved', 'the saved file differs');
          const other = await call(session, 'host:fs.writeText', { path: join(outsideDir, 'other.srt'), contents: 'x' });
          check(other.err && other.err.includes('outside the folders'), `a neighbour of the picked file was writable: ${JSON.stringify(other)}`);
        } finally {
          rmSync(outsideDir, { recursive: true, force: true });
        }
      });

      await test('clipboard text round-trips and only allowed addresses are opened', async () => {
        await ok(session, 'host:clipboard.writeText', { text: 'copied \u00e9 text' });
        check((await ok(session, 'host:clipboard.readText')) === 'copied \u00e9 text', 'clipboard text differs');
        for (const url of ['javascript:alert(1)', 'file:///etc/passwd', 'https://']) {
          const answer = await call(session, 'host:open.url', { url });
          check(answer.err === `The address ${url} may not be opened.`, `${url} answered ${JSON.stringify(answer)}`);
        }
        const outside = await call(session, 'host:open.path', { path: '/etc/passwd' });
        check(outside.err && outside.err.includes('outside the folders'), `open.path answered ${JSON.stringify(outside)}`);
      });

      await test('credentials (in memory under test control) and the platform name', async () => {
        const name = 'ai_provider_deepseek_api_key';
        check((await ok(session, 'host:credential.get', { name })) === null, 'a key was stored already');
        await ok(session, 'host:credential.set', { name, secret: 'sk-e2e-0123456789abcdef' });
        check((await ok(session, 'host:credential.get', { name })) === 'sk-e2e-0123456789abcdef', 'the key did not read back');
        await ok(session, 'host:credential.delete', { name });
        await ok(session, 'host:credential.delete', { name });
        check((await ok(session, 'host:credential.get', { name })) === null, 'the key was not deleted');
        check((await ok(session, 'host:platform')) === 'linux', 'platform name');
      });
    },
    { ready: BRIDGE_READY, what: 'the bridge', scriptTimeoutMs: 90000 },
  ),
);
